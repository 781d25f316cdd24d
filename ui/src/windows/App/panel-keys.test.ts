import { afterEach, describe, expect, it, vi } from 'vitest'
import { handlePanelKey, type PanelKeyActions } from './panel-keys'

function actions(undo = true, page = true) {
  return {
    save: vi.fn(),
    undo: vi.fn(),
    hasUndo: () => undo,
    hide: vi.fn(),
    search: vi.fn(),
    closePage: vi.fn(() => page),
  } satisfies PanelKeyActions
}

function press(init: KeyboardEventInit, target: Element = document.body) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  Object.defineProperty(event, 'target', { value: target })
  return event
}

afterEach(() => (document.body.innerHTML = ''))

describe('the panel keys', () => {
  it.each([
    ['Ctrl+S saves', { key: 's', ctrlKey: true }, 'save'],
    ['Ctrl+Z undoes', { key: 'z', ctrlKey: true }, 'undo'],
    ['Ctrl+Shift+H hides the panel', { key: 'H', ctrlKey: true, shiftKey: true }, 'hide'],
    ['Ctrl+K opens search', { key: 'k', ctrlKey: true }, 'search'],
    ['Ctrl+F opens search', { key: 'f', ctrlKey: true }, 'search'],
    ['Escape closes the page', { key: 'Escape' }, 'closePage'],
  ] as const)('%s', (_name, init, called) => {
    const a = actions()
    const event = press(init)
    expect(handlePanelKey(event, a)).toBe(true)
    expect(event.defaultPrevented).toBe(true)
    for (const name of ['save', 'undo', 'hide', 'search', 'closePage'] as const) expect(a[name].mock.calls.length, name).toBe(name === called ? 1 : 0)
  })

  it('swallows F3 and leaves plain letters alone', () => {
    const a = actions()
    expect(handlePanelKey(press({ key: 'F3' }), a)).toBe(true)
    expect(handlePanelKey(press({ key: 's' }), a)).toBe(false)
    expect(a.save).not.toHaveBeenCalled()
  })

  it('leaves Ctrl+Z to a text field and does nothing without an undo notice', () => {
    const field = document.body.appendChild(document.createElement('input'))
    const a = actions()
    expect(handlePanelKey(press({ key: 'z', ctrlKey: true }, field), a)).toBe(false)
    expect(handlePanelKey(press({ key: 'z', ctrlKey: true }), actions(false))).toBe(false)
    expect(a.undo).not.toHaveBeenCalled()
  })

  it('gives every key to an open dialog and to a shortcut being recorded', () => {
    const a = actions()
    const dialog = document.body.appendChild(document.createElement('div'))
    dialog.setAttribute('role', 'alertdialog')
    for (const init of [{ key: 's', ctrlKey: true }, { key: 'z', ctrlKey: true }, { key: 'Escape' }, { key: 'h', ctrlKey: true, shiftKey: true }]) {
      expect(handlePanelKey(press(init), a)).toBe(false)
    }
    dialog.remove()
    const recorder = document.body.appendChild(document.createElement('input'))
    recorder.setAttribute('data-shortcut-recorder', '')
    expect(handlePanelKey(press({ key: 'k', ctrlKey: true }, recorder), a)).toBe(false)
    expect([a.save, a.undo, a.closePage, a.hide, a.search].every((f) => f.mock.calls.length === 0)).toBe(true)
  })

  it('lets Escape through when no page is open', () => {
    const event = press({ key: 'Escape' })
    expect(handlePanelKey(event, actions(true, false))).toBe(false)
    expect(event.defaultPrevented).toBe(false)
  })
})
