import { describe, expect, it } from 'vitest'
import {
  canonicalShortcut,
  DEFAULT_SHORTCUTS,
  normalizeShortcuts,
  scopesConflict,
  SHORTCUT_CATALOGUE,
  shortcutFromEvent,
  validateShortcuts,
  type ShortcutScope,
} from './catalogue'

const rebind = (changes: Record<string, string>) => ({ ...DEFAULT_SHORTCUTS, ...changes })

describe('the shortcut catalogue', () => {
  it('holds thirty entries with their labels, scopes and defaults in order', () => {
    expect(SHORTCUT_CATALOGUE).toHaveLength(30)
    expect(SHORTCUT_CATALOGUE.map((e) => e.id).slice(0, 3)).toEqual(['showPanel', 'quickAdd', 'quickRecording'])
    expect(SHORTCUT_CATALOGUE.find((e) => e.id === 'heading4')).toEqual({
      id: 'heading4',
      label: '标题 4',
      scope: 'rich',
      defaultKeys: 'Ctrl+Alt+4',
    })
    expect(SHORTCUT_CATALOGUE.at(-1)!.id).toBe('richUndo')
    expect(validateShortcuts({ ...DEFAULT_SHORTCUTS })).toBe('')
  })
})

describe('canonicalShortcut', () => {
  it.each([
    ['Ctrl+K', 'Ctrl+K'],
    ['Shift+Ctrl+K', 'Ctrl+Shift+K'],
    ['Shift+Alt+Ctrl+F12', 'Ctrl+Alt+Shift+F12'],
    ['Alt+ArrowUp', 'Alt+ArrowUp'],
    ['Delete', 'Delete'],
    ['ctrl+k', null],
    ['Ctrl+k', null],
    ['Ctrl+Ctrl+K', null],
    ['Ctrl+F13', null],
    ['Ctrl+F0', null],
    ['Meta+K', null],
    ['Ctrl+', null],
    ['', null],
    ['Ctrl+Esc', null],
  ])('%s → %s', (text, canonical) => {
    expect(canonicalShortcut(text)).toBe(canonical)
  })
})

describe('shortcutFromEvent', () => {
  const event = (init: KeyboardEventInit & { isComposing?: boolean }) => new KeyboardEvent('keydown', init)
  it.each([
    [{ key: 'k', code: 'KeyK', ctrlKey: true }, 'Ctrl+K'],
    // The physical key names letters and digits whatever the layout and Shift give.
    [{ key: '*', code: 'Digit8', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+8'],
    [{ key: 'л', code: 'KeyK', altKey: true }, 'Alt+K'],
    [{ key: ' ', code: 'Space', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+Space'],
    [{ key: 'F5', code: 'F5' }, 'F5'],
    [{ key: 'Enter', code: 'Enter', ctrlKey: true }, 'Ctrl+Enter'],
    [{ key: 'k', code: 'KeyK', ctrlKey: true, metaKey: true }, null],
    [{ key: 'Process', code: 'KeyK' }, null],
    [{ key: 'k', code: 'KeyK', ctrlKey: true, isComposing: true }, null],
    [{ key: 'Escape', code: 'Escape' }, null],
  ])('%o → %s', (init, keys) => {
    expect(shortcutFromEvent(event(init))).toBe(keys)
  })
})

describe('validateShortcuts', () => {
  it.each([
    [{ save: 'Ctrl+Z' }, '与“撤销最近一次可恢复操作（非输入区）”的快捷键冲突'],
    [{ bold: 'Ctrl+Enter' }, ''],
    [{ renameTodo: 'F5' }, ''],
    [{ save: 'K' }, '请使用 Ctrl 或 Alt 组合键，或 F1–F12 功能键'],
    [{ save: 'Shift+K' }, '请使用 Ctrl 或 Alt 组合键，或 F1–F12 功能键'],
    [{ save: 'Delete' }, '请使用 Ctrl 或 Alt 组合键，或 F1–F12 功能键'],
    [{ renameTodo: 'Delete', deleteTodo: 'F3' }, ''],
    [{ save: 'Ctrl+C' }, '该组合为系统或基础文字操作保留，请换一个快捷键'],
    [{ quickAdd: 'Ctrl+Alt+Delete' }, '该组合为系统或基础文字操作保留，请换一个快捷键'],
    [{ find: 'ctrl+f' }, '当前便签内查找 / 其他页面打开检索：快捷键格式不正确'],
    [{ search: 'Ctrl+S' }, '与“打开检索与导出”的快捷键冲突'],
    [{ bold: 'Ctrl+Shift+Space' }, '与“加粗”的快捷键冲突'],
  ])('%o → "%s"', (changes, error) => {
    expect(validateShortcuts(rebind(changes))).toBe(error)
  })

  it('stops at a missing entry with its label', () => {
    const { undo: _dropped, ...rest } = DEFAULT_SHORTCUTS
    expect(validateShortcuts(rest)).toBe('撤销最近一次可恢复操作（非输入区）：快捷键格式不正确')
  })
})

describe('scopesConflict', () => {
  const scopes: ShortcutScope[] = ['global', 'app', 'undo', 'todo', 'order', 'timeline', 'quick', 'rich']
  // Rows and columns in the order of `scopes`; 1: the two cannot share a combination.
  const table = [
    [1, 1, 1, 1, 1, 1, 1, 1],
    [1, 1, 1, 1, 1, 1, 0, 1],
    [1, 1, 1, 1, 0, 0, 0, 0],
    [1, 1, 1, 1, 0, 0, 0, 0],
    [1, 1, 0, 0, 1, 0, 0, 0],
    [1, 1, 0, 0, 0, 1, 0, 0],
    [1, 0, 0, 0, 0, 0, 1, 0],
    [1, 1, 0, 0, 0, 0, 0, 1],
  ]
  it.each(scopes.flatMap((a, i) => scopes.map((b, j) => [a, b, table[i]![j] === 1] as const)))(
    '%s against %s: %s',
    (a, b, conflict) => {
      expect(scopesConflict(a, b)).toBe(conflict)
    },
  )
})

describe('normalizeShortcuts', () => {
  it.each([
    ['not an object', 'Ctrl+K', DEFAULT_SHORTCUTS],
    ['a list', [{ search: 'Ctrl+J' }], DEFAULT_SHORTCUTS],
    ['null', null, DEFAULT_SHORTCUTS],
    ['a malformed value kept at its default', { search: 'ctrl+j', find: 'Shift+Ctrl+G' }, rebind({ find: 'Ctrl+Shift+G' })],
    [
      'quickAdd on the recording default without quickRecording',
      { quickAdd: 'Ctrl+Alt+Shift+R' },
      rebind({ quickAdd: 'Ctrl+Alt+Shift+R', quickRecording: 'Ctrl+Alt+Shift+F9' }),
    ],
    [
      'the first two fallbacks taken too',
      { quickAdd: 'Ctrl+Alt+Shift+R', showPanel: 'Ctrl+Alt+Shift+F9', search: 'Ctrl+Alt+Shift+F10' },
      rebind({
        quickAdd: 'Ctrl+Alt+Shift+R',
        showPanel: 'Ctrl+Alt+Shift+F9',
        search: 'Ctrl+Alt+Shift+F10',
        quickRecording: 'Ctrl+Alt+Shift+A',
      }),
    ],
    ['a whole that breaks a rule', { save: 'Ctrl+K' }, DEFAULT_SHORTCUTS],
    ['a stated quickRecording on a taken one', { quickAdd: 'Ctrl+Alt+Shift+R', quickRecording: 'Ctrl+Alt+Shift+R' }, DEFAULT_SHORTCUTS],
  ])('%s', (_name, input, expected) => {
    expect(normalizeShortcuts(input)).toEqual(expected)
  })
})
