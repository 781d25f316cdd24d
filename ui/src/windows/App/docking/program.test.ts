import { afterEach, describe, expect, it, vi } from 'vitest'
import { withNativeDialog } from '../../../shell/native-dialogs'
import { feedPageSuspension, measureRailOffset } from './program'
import type { DockingSession } from './session'

function recordingSession() {
  const inputs: Record<string, boolean> = {}
  const session = { setSuspension: vi.fn((input: string, active: boolean) => (inputs[input] = active)) } as unknown as DockingSession
  return { session, inputs }
}

afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('the rail offset the controller stores', () => {
  // The strip hangs at the rail offset (its padding); the note tabs' list starts one tab lower.
  function rail(tops: Record<string, number>) {
    document.body.innerHTML = '<nav data-rail><div class="side-rail__strip"><button data-rail-tab="todo"></button><div data-rail-tabs><button data-rail-tab="note:a"></button></div></div></nav>'
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = tops[this.dataset.railTab ?? (this.hasAttribute('data-rail-tabs') ? 'tabs' : '')] ?? 0
      return { left: 0, top, width: 56, height: 36, right: 56, bottom: top + 36, x: 0, y: top, toJSON: () => ({}) } as DOMRect
    })
  }

  it('is the top of the first tab, so that storing it leaves the strip where it is', () => {
    rail({ todo: 61, tabs: 103, 'note:a': 103 })
    expect(measureRailOffset()).toBe(61)
  })

  it('is not measured without a rail', () => {
    expect(measureRailOffset()).toBeNull()
  })
})

describe('the suspension the page feeds', () => {
  it('blocks editing while a text field has the focus, not a checkbox', async () => {
    document.body.innerHTML = '<input id="text"><input id="box" type="checkbox"><div id="rich" contenteditable="true"></div>'
    const { session, inputs } = recordingSession()
    const stop = feedPageSuspension(session)
    const cases: [string, boolean][] = [['text', true], ['box', false], ['rich', true]]
    for (const [id, blocked] of cases) {
      document.getElementById(id)!.focus()
      await Promise.resolve()
      expect([id, inputs.textFieldFocused]).toEqual([id, blocked])
    }
    ;(document.activeElement as HTMLElement).blur()
    await Promise.resolve()
    expect(inputs.textFieldFocused).toBe(false)
    stop()
  })

  it('ends the editing block when the focused field leaves the page', async () => {
    document.body.innerHTML = '<form><input id="code"></form>'
    const { session, inputs } = recordingSession()
    const stop = feedPageSuspension(session)
    document.getElementById('code')!.focus()
    await Promise.resolve()
    expect(inputs.textFieldFocused).toBe(true)
    document.querySelector('form')!.remove()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(inputs.textFieldFocused).toBe(false)
    stop()
  })

  it('blocks the interface while a modal dialog is open', async () => {
    const { session, inputs } = recordingSession()
    const stop = feedPageSuspension(session)
    expect(inputs.modalOpen).toBe(false)
    const dialog = document.createElement('div')
    dialog.setAttribute('aria-modal', 'true')
    document.body.append(dialog)
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(inputs.modalOpen).toBe(true)
    dialog.remove()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(inputs.modalOpen).toBe(false)
    stop()
  })

  it('blocks the interface while one of the program\'s file dialogs is open', async () => {
    const { session, inputs } = recordingSession()
    const stop = feedPageSuspension(session)
    let answer!: (value: boolean) => void
    const pick = withNativeDialog(() => new Promise<boolean>((resolve) => (answer = resolve)))
    expect(inputs.modalOpen).toBe(true)
    answer(true)
    await pick
    expect(inputs.modalOpen).toBe(false)
    // A dialog that fails ends the block too.
    await expect(withNativeDialog(() => Promise.reject(new Error('对话框打开失败')))).rejects.toThrow('对话框打开失败')
    expect(inputs.modalOpen).toBe(false)
    stop()
    let close!: () => void
    const after = withNativeDialog(() => new Promise<void>((resolve) => (close = resolve)))
    expect(inputs.modalOpen).toBe(false)
    close()
    await after
  })

  it('follows a dialog inside a larger subtree and one that stops being modal', async () => {
    const { session, inputs } = recordingSession()
    const stop = feedPageSuspension(session)
    const tick = () => new Promise((resolve) => setTimeout(resolve, 0))
    const wrapper = document.createElement('section')
    wrapper.innerHTML = '<div><div role="dialog" aria-modal="true"></div></div>'
    document.body.append(wrapper)
    await tick()
    expect(inputs.modalOpen).toBe(true)
    // Other changes of the page leave the answer as it is.
    document.body.append(document.createElement('p'))
    await tick()
    expect(inputs.modalOpen).toBe(true)
    wrapper.querySelector('[role="dialog"]')!.setAttribute('aria-modal', 'false')
    await tick()
    expect(inputs.modalOpen).toBe(false)
    wrapper.querySelector('[role="dialog"]')!.setAttribute('aria-modal', 'true')
    await tick()
    expect(inputs.modalOpen).toBe(true)
    wrapper.remove()
    await tick()
    expect(inputs.modalOpen).toBe(false)
    stop()
  })
})
