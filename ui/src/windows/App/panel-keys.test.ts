import { afterEach, describe, expect, it, vi } from 'vitest'
import { handlePanelKey, type BoardKeyActions, type PanelKeyActions } from './panel-keys'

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

describe('the board keys on the keyboard-selected row', () => {
  function board(selected: string | null = 'b', rows: string[] | null = ['a', 'b', 'c']) {
    const calls: string[] = []
    const keys: BoardKeyActions = {
      rows: () => rows,
      selected: () => selected,
      select: (id) => void calls.push(`select ${id}`),
      command: (id, action) => void calls.push(`${action} ${id}`),
      toggle: (id) => void calls.push(`toggle ${id}`),
      remove: (id) => void calls.push(`remove ${id}`),
    }
    return { keys, calls }
  }
  const run = (init: KeyboardEventInit, selected: string | null = 'b', target?: Element) => {
    const b = board(selected)
    const a = { ...actions(true, false), board: b.keys }
    const taken = handlePanelKey(press(init, target), a)
    return { taken, calls: b.calls }
  }

  it.each([
    ['ArrowDown moves to the next row', { key: 'ArrowDown' }, 'b', ['select c']],
    ['ArrowDown wraps to the first row', { key: 'ArrowDown' }, 'c', ['select a']],
    ['ArrowUp wraps to the last row', { key: 'ArrowUp' }, 'a', ['select c']],
    ['ArrowDown without a selection takes the first row', { key: 'ArrowDown' }, null, ['select a']],
    ['ArrowUp without a selection takes the last row', { key: 'ArrowUp' }, null, ['select c']],
    ['Enter opens the details', { key: 'Enter' }, 'b', ['toggle-details b']],
    ['F2 renames', { key: 'F2' }, 'b', ['rename b']],
    ['the menu key opens the menu', { key: 'ContextMenu' }, 'b', ['open-menu b']],
    ['Shift+F10 opens the menu', { key: 'F10', shiftKey: true }, 'b', ['open-menu b']],
    ['Space checks the row and moves on', { key: ' ' }, 'b', ['toggle b', 'select c']],
    ['Space on the last row keeps it selected', { key: ' ' }, 'c', ['toggle c']],
    ['Delete asks to remove the row', { key: 'Delete' }, 'b', ['remove b']],
    ['Escape goes to the row when no page is open', { key: 'Escape' }, 'b', ['escape b']],
  ] as const)('%s', (_name, init, selected, expected) => {
    const { taken, calls } = run(init, selected)
    expect(taken).toBe(true)
    expect(calls).toEqual(expected)
  })

  it.each([
    ['Enter without a selection', { key: 'Enter' }, null],
    ['Space with Shift', { key: ' ', shiftKey: true }, 'b'],
    ['Ctrl+ArrowDown', { key: 'ArrowDown', ctrlKey: true }, 'b'],
    ['Alt+Delete', { key: 'Delete', altKey: true }, 'b'],
    ['a held Delete', { key: 'Delete', repeat: true }, 'b'],
    ['a plain letter', { key: 'x' }, 'b'],
  ] as const)('leaves alone %s', (_name, init, selected) => {
    expect(run(init, selected)).toEqual({ taken: false, calls: [] })
  })

  it('leaves the keys to a text field, a focused button, an open menu and an open dialog', () => {
    const field = document.body.appendChild(document.createElement('textarea'))
    const button = document.body.appendChild(document.createElement('button'))
    for (const key of ['ArrowDown', ' ', 'Delete', 'Enter']) expect(run({ key }, 'b', field)).toEqual({ taken: false, calls: [] })
    for (const key of [' ', 'Enter']) expect(run({ key }, 'b', button)).toEqual({ taken: false, calls: [] })
    const menu = document.body.appendChild(document.createElement('div'))
    menu.setAttribute('role', 'menu')
    menu.style.display = 'none'
    expect(run({ key: 'ArrowDown' }).taken, 'a closed menu left in the page').toBe(true)
    menu.style.display = ''
    expect(run({ key: 'ArrowDown' })).toEqual({ taken: false, calls: [] })
    menu.setAttribute('role', 'dialog')
    for (const key of ['ArrowDown', ' ', 'Delete', 'F2', 'Escape']) expect(run({ key })).toEqual({ taken: false, calls: [] })
  })

  it('does nothing while the board is not shown, and Escape closes an open page before the row hears it', () => {
    const hidden = board('b', null)
    expect(handlePanelKey(press({ key: 'ArrowDown' }), { ...actions(), board: hidden.keys })).toBe(false)
    const shown = board()
    const a = { ...actions(true, true), board: shown.keys }
    expect(handlePanelKey(press({ key: 'Escape' }), a)).toBe(true)
    expect(a.closePage).toHaveBeenCalledOnce()
    expect(hidden.calls.concat(shown.calls)).toEqual([])
  })
})
