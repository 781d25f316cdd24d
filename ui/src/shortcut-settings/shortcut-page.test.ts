// The shortcut page's recording: the global shortcuts pause while a combination is typed and resume on
// every way out; conflicts save nothing; late answers of an older recording are dropped.
import { describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { DEFAULT_SHORTCUTS, type ShortcutBindings } from '../shortcuts/catalogue'
import { createShortcutPage, SHORTCUT_PAGE_TEXTS } from './shortcut-page'

function page(options: { resume?: () => Promise<void> } = {}) {
  let bindings: ShortcutBindings = { ...DEFAULT_SHORTCUTS }
  const recording: boolean[] = []
  const deps = {
    load: vi.fn(async () => {}),
    bindings: () => bindings,
    save: vi.fn(async (next: ShortcutBindings) => void (bindings = next)),
    setRecording: vi.fn(async (active: boolean) => {
      recording.push(active)
      if (!active && options.resume) await options.resume()
    }),
  }
  const shortcuts = createShortcutPage(deps)
  return { shortcuts, deps, recording, bindings: () => bindings }
}

const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', init)

describe('recording a shortcut', () => {
  it.each([
    ['Escape', (p: ReturnType<typeof page>) => p.shortcuts.key('showPanel', key({ key: 'Escape' }))],
    ['Tab', (p: ReturnType<typeof page>) => p.shortcuts.key('showPanel', key({ key: 'Tab' }))],
    ['the window losing focus', (p: ReturnType<typeof page>) => p.shortcuts.end()],
    ['leaving the page', (p: ReturnType<typeof page>) => p.shortcuts.leave()],
  ])('%s stops recording, keeps the combination and resumes the global shortcuts', async (_name, act) => {
    const p = page()
    await p.shortcuts.mount()
    await p.shortcuts.start('showPanel')
    expect(p.shortcuts.state.recordingId).toBe('showPanel')
    act(p)
    await flushPromises()
    expect(p.shortcuts.state.recordingId).toBeNull()
    expect(p.recording).toEqual([true, false])
    expect(p.bindings().showPanel).toBe(DEFAULT_SHORTCUTS.showPanel)
    expect(p.deps.save).not.toHaveBeenCalled()
  })

  it('a combination is saved, recording ends and the success shows; repeats and composition are ignored', async () => {
    const p = page()
    await p.shortcuts.mount()
    await p.shortcuts.start('showPanel')
    expect(p.shortcuts.key('showPanel', key({ key: 'p', code: 'KeyP', ctrlKey: true, altKey: true, repeat: true }))).toBe(true)
    expect(p.shortcuts.key('showPanel', key({ key: 'p', code: 'KeyP', ctrlKey: true, altKey: true, isComposing: true }))).toBe(true)
    expect(p.deps.save).not.toHaveBeenCalled()
    p.shortcuts.key('showPanel', key({ key: 'p', code: 'KeyP', ctrlKey: true, altKey: true }))
    await flushPromises()
    expect(p.bindings().showPanel).toBe('Ctrl+Alt+P')
    expect([p.shortcuts.state.recordingId, p.shortcuts.state.success, p.recording]).toEqual([null, SHORTCUT_PAGE_TEXTS.saved, [true, false]])
  })

  it('a conflicting combination shows the catalogue message and saves nothing', async () => {
    const p = page()
    await p.shortcuts.mount()
    await p.shortcuts.start('showPanel')
    p.shortcuts.key('showPanel', key({ key: 'Enter', code: 'Enter', ctrlKey: true, shiftKey: true }))
    await flushPromises()
    expect(p.shortcuts.state.error).toBe('与“打开快速添加”的快捷键冲突')
    expect(p.deps.save).not.toHaveBeenCalled()
    expect(p.shortcuts.state.recordingId).toBe('showPanel')
  })

  it('a failing resume says so while the page shows', async () => {
    const p = page({ resume: async () => Promise.reject(new Error('busy')) })
    await p.shortcuts.mount()
    await p.shortcuts.start('showPanel')
    p.shortcuts.key('showPanel', key({ key: 'Escape' }))
    await flushPromises()
    expect(p.shortcuts.state.error).toBe(SHORTCUT_PAGE_TEXTS.resumeFailed)
  })

  it('a pause answered after recording was stopped is dropped and resumed at once', async () => {
    const p = page()
    await p.shortcuts.mount()
    let answer: () => void = () => {}
    p.deps.setRecording.mockImplementationOnce(async (active: boolean) => {
      p.recording.push(active)
      await new Promise<void>((resolve) => (answer = resolve))
    })
    const starting = p.shortcuts.start('showPanel')
    p.shortcuts.end()
    answer()
    await starting
    await flushPromises()
    expect(p.shortcuts.state.recordingId).toBeNull()
    expect(p.recording).toEqual([true, false])
  })

  it('a failed load says so and nothing can be recorded; "恢复" saves the default of its row', async () => {
    const failing = page()
    failing.deps.load.mockRejectedValueOnce(new Error('x'))
    await failing.shortcuts.mount()
    await failing.shortcuts.start('showPanel')
    expect([failing.shortcuts.state.error, failing.recording]).toEqual([SHORTCUT_PAGE_TEXTS.loadFailed, []])

    const p = page()
    await p.shortcuts.mount()
    await p.shortcuts.saveBindings({ ...DEFAULT_SHORTCUTS, search: 'Ctrl+Alt+K' })
    await p.shortcuts.restore('search', DEFAULT_SHORTCUTS.search!)
    expect(p.bindings().search).toBe(DEFAULT_SHORTCUTS.search)
  })
})
