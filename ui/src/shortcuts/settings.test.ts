import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import { DEFAULT_SHORTCUTS } from './catalogue'
import { loadShortcuts, resetShortcutsForTest, saveShortcuts, setShortcutRecording, shortcutBindings, shortcutErrors } from './settings'

const desktop = window as Window & { qt?: unknown }

beforeEach(() => {
  resetShortcutsForTest()
  localStorage.clear()
})

afterEach(() => {
  delete desktop.qt
  setPageBridge(undefined)
})

function withDesktop(answer: Parameters<typeof createFakeBridge>[1]): FakeBridge {
  const bridge = createFakeBridge('settings', answer)
  setPageBridge(bridge)
  desktop.qt = { webChannelTransport: {} }
  return bridge
}

describe('in a plain browser', () => {
  it.each([
    ['nothing stored', null, DEFAULT_SHORTCUTS],
    ['unreadable JSON', '{', DEFAULT_SHORTCUTS],
    ['a re-bound search', JSON.stringify({ search: 'Ctrl+J' }), { ...DEFAULT_SHORTCUTS, search: 'Ctrl+J' }],
    ['an invalid whole', JSON.stringify({ save: 'Ctrl+Z' }), DEFAULT_SHORTCUTS],
  ])('loads %s', async (_name, stored, expected) => {
    if (stored != null) localStorage.setItem('tivelark-shortcuts', stored)
    await loadShortcuts(window)
    expect(shortcutBindings.value).toEqual(expected)
  })

  it('saves the canonical bindings under "tivelark-shortcuts" and refuses a broken rule', async () => {
    await saveShortcuts({ ...DEFAULT_SHORTCUTS, search: 'Shift+Ctrl+J' }, window)
    expect(JSON.parse(localStorage.getItem('tivelark-shortcuts')!).search).toBe('Ctrl+Shift+J')
    expect(shortcutBindings.value.search).toBe('Ctrl+Shift+J')
    await expect(saveShortcuts({ ...DEFAULT_SHORTCUTS, save: 'Ctrl+Z' }, window)).rejects.toBe(
      '与“撤销最近一次可恢复操作（非输入区）”的快捷键冲突',
    )
    expect(JSON.parse(localStorage.getItem('tivelark-shortcuts')!).save).toBe('Ctrl+S')
  })

  it('has no recording pause to ask for', async () => {
    await expect(setShortcutRecording(true, window)).resolves.toBeUndefined()
  })
})

describe('in the program', () => {
  it('loads once from the native side, errors included', async () => {
    const bridge = withDesktop(() => ({ bindings: { quickAdd: 'Ctrl+Alt+Shift+R' }, errors: { quickAdd: '占用' } }))
    await Promise.all([loadShortcuts(window), loadShortcuts(window)])
    expect(bridge.commands()).toEqual(['get_shortcut_settings'])
    expect(shortcutBindings.value.quickRecording).toBe('Ctrl+Alt+Shift+F9')
    expect(shortcutErrors.value).toEqual({ quickAdd: '占用' })
  })

  it('lets the next caller try again after a failed load', async () => {
    let fail = true
    withDesktop(() => {
      if (fail) throw '快捷键设置暂时不可用'
      return { bindings: { search: 'Ctrl+J' }, errors: {} }
    })
    await expect(loadShortcuts(window)).rejects.toBe('快捷键设置暂时不可用')
    fail = false
    await loadShortcuts(window)
    expect(shortcutBindings.value.search).toBe('Ctrl+J')
  })

  it('on a refused save takes the native state and rethrows the refusal', async () => {
    const refusal = '快捷键被系统或其他应用占用，请更换组合（held）'
    const bridge = withDesktop((command) => {
      if (command === 'set_shortcut_settings') throw refusal
      return { bindings: DEFAULT_SHORTCUTS, errors: { quickAdd: '快捷键未能恢复，请重新设置组合' } }
    })
    await expect(saveShortcuts({ ...DEFAULT_SHORTCUTS, quickAdd: 'Shift+Alt+Ctrl+Q' }, window)).rejects.toBe(refusal)
    expect(bridge.calls[0]).toEqual({
      command: 'set_shortcut_settings',
      args: { bindings: { ...DEFAULT_SHORTCUTS, quickAdd: 'Ctrl+Alt+Shift+Q' } },
    })
    expect(bridge.commands()).toEqual(['set_shortcut_settings', 'get_shortcut_settings'])
    expect(shortcutErrors.value).toEqual({ quickAdd: '快捷键未能恢复，请重新设置组合' })
  })

  it('asks the native side to pause and resume', async () => {
    const bridge = withDesktop(() => null)
    await setShortcutRecording(true, window)
    await setShortcutRecording(false, window)
    expect(bridge.calls).toEqual([
      { command: 'set_shortcut_recording', args: { active: true } },
      { command: 'set_shortcut_recording', args: { active: false } },
    ])
  })
})
