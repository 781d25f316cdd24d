import { afterEach, describe, expect, it, vi } from 'vitest'
import { feedPageSuspension } from './program'
import type { DockingSession } from './session'

function recordingSession() {
  const inputs: Record<string, boolean> = {}
  const session = { setSuspension: vi.fn((input: string, active: boolean) => (inputs[input] = active)) } as unknown as DockingSession
  return { session, inputs }
}

afterEach(() => {
  document.body.innerHTML = ''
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
})
