import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge } from '../testing/fake-bridge'
import { DEFAULT_SHORTCUTS } from './catalogue'
import { activeScopes, installShortcutKeys, syntheticKeyInit } from './key-handler'
import { applyShortcutSettings, resetShortcutsForTest, shortcutBindings } from './settings'

interface Seen {
  key: string
  code: string
  keyCode: number
  ctrlKey: boolean
  altKey: boolean
  shiftKey: boolean
  repeat: boolean
}

let remove: (() => void) | null = null
let seen: Seen[] = []
const record = (event: KeyboardEvent) =>
  seen.push({
    key: event.key,
    code: event.code,
    keyCode: event.keyCode,
    ctrlKey: event.ctrlKey,
    altKey: event.altKey,
    shiftKey: event.shiftKey,
    repeat: event.repeat,
  })

beforeEach(() => {
  resetShortcutsForTest()
  localStorage.clear()
  document.body.innerHTML = '<main class="panel"><button id="target">x</button></main>'
  seen = []
  document.addEventListener('keydown', record)
  remove = installShortcutKeys(window)
})

afterEach(() => {
  remove?.()
  document.removeEventListener('keydown', record)
})

function press(init: KeyboardEventInit, target: Element = document.querySelector('#target')!): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(event)
  return event
}

describe('the key handler', () => {
  it('turns a re-bound combination into its default and swallows the moved default', () => {
    applyShortcutSettings({ bindings: { ...DEFAULT_SHORTCUTS, search: 'Ctrl+J' }, errors: {} })
    const rebound = press({ key: 'j', code: 'KeyJ', ctrlKey: true })
    expect(rebound.defaultPrevented).toBe(true)
    expect(seen).toEqual([{ key: 'k', code: 'KeyK', keyCode: 75, ctrlKey: true, altKey: false, shiftKey: false, repeat: false }])

    seen = []
    const moved = press({ key: 'k', code: 'KeyK', ctrlKey: true })
    expect(moved.defaultPrevented).toBe(true)
    expect(seen).toEqual([])
  })

  it('lets default combinations and unknown keys pass', () => {
    const plain = press({ key: 'k', code: 'KeyK', ctrlKey: true })
    expect(plain.defaultPrevented).toBe(false)
    expect(seen).toHaveLength(1)
    press({ key: 'q', code: 'KeyQ', ctrlKey: true })
    expect(seen).toHaveLength(2)
  })

  it('leaves keys inside a recorder untouched', () => {
    applyShortcutSettings({ bindings: { ...DEFAULT_SHORTCUTS, search: 'Ctrl+J' }, errors: {} })
    document.body.innerHTML = '<div data-shortcut-recorder><input id="recorder"></div>'
    const event = press({ key: 'j', code: 'KeyJ', ctrlKey: true }, document.querySelector('#recorder')!)
    expect(event.defaultPrevented).toBe(false)
    expect(seen.map((s) => s.code)).toEqual(['KeyJ'])
  })

  it('answers only candidates of the active scopes', () => {
    // Bold re-bound: outside a rich note nothing happens, inside one the default is sent.
    applyShortcutSettings({ bindings: { ...DEFAULT_SHORTCUTS, bold: 'Ctrl+Alt+B' }, errors: {} })
    press({ key: 'b', code: 'KeyB', ctrlKey: true, altKey: true })
    expect(seen.map((s) => s.code)).toEqual(['KeyB'])
    seen = []
    document.body.innerHTML = '<div class="rich-note-surface"><div contenteditable="true" id="text"></div></div>'
    press({ key: 'b', code: 'KeyB', ctrlKey: true, altKey: true }, document.querySelector('#text')!)
    expect(seen).toEqual([{ key: 'b', code: 'KeyB', keyCode: 66, ctrlKey: true, altKey: false, shiftKey: false, repeat: false }])
  })

  it('follows the change event and stops listening once removed', async () => {
    remove?.()
    const bridge = createFakeBridge('main', () => ({ bindings: DEFAULT_SHORTCUTS, errors: {} }))
    setPageBridge(bridge)
    ;(window as Window & { qt?: unknown }).qt = { webChannelTransport: {} }
    try {
      remove = installShortcutKeys(window)
      await Promise.resolve()
      await Promise.resolve()
      bridge.deliver('tivelark-shortcuts-changed', { bindings: { ...DEFAULT_SHORTCUTS, save: 'Ctrl+Alt+S' }, errors: { quickAdd: 'x' } })
      expect(shortcutBindings.value.save).toBe('Ctrl+Alt+S')
      remove()
      remove = null
      bridge.deliver('tivelark-shortcuts-changed', { bindings: DEFAULT_SHORTCUTS, errors: {} })
      expect(shortcutBindings.value.save).toBe('Ctrl+Alt+S')
    } finally {
      delete (window as Window & { qt?: unknown }).qt
      setPageBridge(undefined)
    }
  })
})

describe('syntheticKeyInit', () => {
  it.each([
    ['Ctrl+K', { key: 'k', code: 'KeyK', keyCode: 75, ctrlKey: true, altKey: false, shiftKey: false }],
    ['Ctrl+Shift+8', { key: '8', code: 'Digit8', keyCode: 56, ctrlKey: true, altKey: false, shiftKey: true }],
    ['Ctrl+Shift+Space', { key: ' ', code: 'Space', keyCode: 32, ctrlKey: true, altKey: false, shiftKey: true }],
    ['Ctrl+Enter', { key: 'Enter', code: 'Enter', keyCode: 13, ctrlKey: true, altKey: false, shiftKey: false }],
    ['Delete', { key: 'Delete', code: 'Delete', keyCode: 46, ctrlKey: false, altKey: false, shiftKey: false }],
    ['Alt+ArrowUp', { key: 'ArrowUp', code: 'ArrowUp', keyCode: 38, ctrlKey: false, altKey: true, shiftKey: false }],
    ['Alt+ArrowDown', { key: 'ArrowDown', code: 'ArrowDown', keyCode: 40, ctrlKey: false, altKey: true, shiftKey: false }],
    ['F2', { key: 'F2', code: 'F2', keyCode: 113, ctrlKey: false, altKey: false, shiftKey: false }],
  ])('%s', (keys, fields) => {
    expect(syntheticKeyInit(keys, true)).toMatchObject({ ...fields, bubbles: true, cancelable: true, repeat: true })
  })
})

describe('activeScopes', () => {
  const scopesFor = (html: string, selector = '#t') => {
    document.body.innerHTML = html
    return [...activeScopes(document.querySelector(selector), document)].sort()
  }
  it.each([
    ['the main panel', '<button id="t"></button>', ['app', 'undo']],
    ['a to-do board', '<div class="todo-board"><button id="t"></button></div>', ['app', 'todo', 'undo']],
    ['a text field', '<input id="t">', ['app']],
    ['an open dialog', '<div class="settings-dialog"></div><button id="t"></button>', ['app']],
    ['the side rail', '<nav class="side-rail"><button id="t"></button></nav>', ['app', 'order', 'undo']],
    ['a timeline edit', '<div class="timeline-entry-edit"><textarea id="t"></textarea></div>', ['app', 'timeline']],
    ['a rich note', '<div class="rich-note-surface"><p contenteditable="true" id="t"></p></div>', ['app', 'rich']],
    ['the quick-add title', '<div class="quick-add-root"><input class="quick-title-field" id="t"></div>', ['quick']],
    ['the calendar', '<div class="calendar-window"><div class="calendar-task" id="t"></div></div>', ['order']],
  ])('%s', (_name, html, scopes) => {
    expect(scopesFor(html)).toEqual(scopes)
  })
})
