import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installThemedSelects, THEMED_MENU_MAX_HEIGHT } from './themed-select'
import { dismissPopups } from '../popups/popups'

const OPTION_HEIGHT = 34
let uninstall: () => void

beforeEach(() => {
  uninstall = installThemedSelects()
  // happy-dom lays nothing out: a menu is as tall as its options.
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('themed-native-menu') ? this.children.length * OPTION_HEIGHT : 0
  })
})

afterEach(() => {
  uninstall()
  document.body.innerHTML = ''
})

function option(label: string, value: string): HTMLOptionElement {
  const element = document.createElement('option')
  element.textContent = label
  element.value = value
  return element
}

function nativeSelect(count: number, selected = 0): HTMLSelectElement {
  const select = document.createElement('select')
  select.setAttribute('aria-label', '提醒时间')
  for (let i = 0; i < count; i++) select.append(option(`${i + 1} 分钟前`, String(i + 1)))
  select.selectedIndex = selected
  document.body.append(select)
  return select
}

const press = (select: HTMLSelectElement) => select.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true }))
const menu = () => document.querySelector<HTMLElement>('.themed-native-menu')

describe('themed selects', () => {
  it('opens a themed list box at most 240 px high for a select of 40 options', () => {
    const select = nativeSelect(40, 5)
    const event = new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true })
    select.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    const list = menu()!
    expect(list.getAttribute('role')).toBe('listbox')
    expect(list.getAttribute('aria-label')).toBe('提醒时间')
    expect(list.querySelectorAll('[role="option"]')).toHaveLength(40)
    expect(Number.parseFloat(list.style.maxHeight)).toBeLessThanOrEqual(THEMED_MENU_MAX_HEIGHT)
    expect(Number.parseFloat(list.style.maxHeight)).toBeGreaterThan(200)
    expect(select.getAttribute('aria-expanded')).toBe('true')
    expect(document.activeElement?.textContent).toBe('6 分钟前')
  })

  it('chooses an option like the native drop-down does and gives focus back', () => {
    const select = nativeSelect(3)
    const changes: string[] = []
    select.addEventListener('input', () => changes.push(`input ${select.value}`))
    select.addEventListener('change', () => changes.push(`change ${select.value}`))
    press(select)
    menu()!.querySelectorAll<HTMLButtonElement>('[role="option"]')[2]!.click()
    expect(changes).toEqual(['input 3', 'change 3'])
    expect(menu()).toBeNull()
    expect(document.activeElement).toBe(select)
    expect(select.getAttribute('aria-expanded')).toBe('false')
  })

  it('draws an option in the font the option names, and the others in the menu\'s', () => {
    const select = nativeSelect(2)
    select.options[1]!.style.fontFamily = '"Noto Sans CJK SC", sans-serif'
    press(select)
    const labels = [...menu()!.querySelectorAll<HTMLElement>('.themed-native-menu__label')]
    expect(labels.map((label) => label.style.fontFamily)).toEqual(['', '"Noto Sans CJK SC", sans-serif'])
  })

  it('walks the enabled options with the keys and closes on Escape, a second press and a dismissal', () => {
    const select = nativeSelect(4)
    select.options[1]!.disabled = true
    select.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }))
    const key = (name: string) => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }))
    key('ArrowDown')
    expect(document.activeElement?.textContent).toBe('3 分钟前')
    key('End')
    key('ArrowDown')
    expect(document.activeElement?.textContent).toBe('1 分钟前')
    key('Escape')
    expect(menu()).toBeNull()
    expect(document.activeElement).toBe(select)
    press(select)
    press(select)
    expect(menu()).toBeNull()
    press(select)
    dismissPopups()
    expect(menu()).toBeNull()
  })

  it('leaves multiple and disabled selects to the page', () => {
    const multiple = nativeSelect(3)
    multiple.multiple = true
    press(multiple)
    const disabled = nativeSelect(3)
    disabled.disabled = true
    press(disabled)
    expect(menu()).toBeNull()
  })

  it('closes when its select is disabled meanwhile and refills when the options change', async () => {
    const select = nativeSelect(2)
    press(select)
    select.append(option('新选项', 'x'))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(menu()!.querySelectorAll('[role="option"]')).toHaveLength(3)
    select.disabled = true
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(menu()).toBeNull()
  })
})
