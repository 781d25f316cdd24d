import { afterEach, describe, expect, it, vi } from 'vitest'
import { focusMenuItem, handleMenuKeys, opensContextMenu } from './menu-keys'

afterEach(() => {
  document.body.innerHTML = ''
})

function menu(): HTMLElement {
  const element = document.createElement('div')
  element.innerHTML = `
    <button id="a">检索和导出</button>
    <button id="b" disabled>锁定已解锁便签</button>
    <div id="c" role="menuitem" tabindex="0">日历视图<span class="menu-arrow"></span></div>
    <button id="d" hidden>隐藏</button>
    <button id="e">设置</button>
    <input id="f" />`
  document.body.append(element)
  return element
}

const active = () => document.activeElement?.id

describe('menu keys', () => {
  it.each([
    ['ContextMenu', false, true],
    ['F10', true, true],
    ['F10', false, false],
    ['Enter', true, false],
  ])('%s with Shift %s opens a context menu: %s', (key, shiftKey, opens) => {
    expect(opensContextMenu(new KeyboardEvent('keydown', { key, shiftKey }))).toBe(opens)
  })

  it('moves over the usable items, wrapping, and hands Escape, ArrowLeft and ArrowRight on', () => {
    const list = menu()
    const onEscape = vi.fn()
    const onBack = vi.fn()
    const press = (key: string, shiftKey = false) => handleMenuKeys(new KeyboardEvent('keydown', { key, shiftKey, cancelable: true }), list, { onEscape, onBack })
    const walk = ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'End', 'Home', 'ArrowUp'].map((key) => (press(key), active()))
    expect(walk).toEqual(['a', 'c', 'e', 'f', 'a', 'f', 'a', 'f'])
    focusMenuItem(list, 'first')
    press('Tab')
    expect(active()).toBe('c')
    const opened = vi.fn()
    document.getElementById('c')!.addEventListener('click', opened)
    press('ArrowRight')
    expect(opened).toHaveBeenCalledOnce()
    press('ArrowLeft')
    press('Escape')
    expect([onBack.mock.calls.length, onEscape.mock.calls.length]).toEqual([1, 1])
    expect(press('x')).toBe(false)
  })

  it('leaves keys typed into a field and Tab without cycling alone', () => {
    const list = menu()
    const field = document.getElementById('f')!
    const typed = new KeyboardEvent('keydown', { key: 'ArrowDown' })
    Object.defineProperty(typed, 'target', { value: field })
    expect(handleMenuKeys(typed, list)).toBe(false)
    expect(handleMenuKeys(new KeyboardEvent('keydown', { key: 'Tab' }), list, { cycleTab: false })).toBe(false)
  })
})
