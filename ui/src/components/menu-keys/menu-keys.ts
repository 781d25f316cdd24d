// Keyboard handling shared by every menu: arrows, Tab, Home and End move over the items, ArrowRight
// opens a submenu, ArrowLeft goes back, Escape closes.
import { isHiddenElement } from '../focus-trap/focus-trap'

export const MENU_ITEM_SELECTOR =
  "button:not([disabled]), [role='menuitem']:not([aria-disabled='true']), input:not([disabled]), select:not([disabled])"

export interface MenuKeyOptions {
  onEscape?: () => void
  cycleTab?: boolean
  onBack?: () => void
}

// The keys that open a context menu from the keyboard: the menu key and Shift+F10.
export const opensContextMenu = (event: KeyboardEvent) => event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)

export function menuItems(menu: Element): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>(MENU_ITEM_SELECTOR)].filter((item) => item.tabIndex >= 0 && !isHiddenElement(item))
}

export function focusMenuItem(menu: Element, which: 'first' | 'last'): void {
  const items = menuItems(menu)
  const item = which === 'first' ? items[0] : items[items.length - 1]
  item?.focus({ preventScroll: true })
}

function typingInto(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName)
}

// Answers whether the key was handled (its default action is then prevented).
export function handleMenuKeys(event: KeyboardEvent, menu: HTMLElement, options: MenuKeyOptions = {}): boolean {
  if (typingInto(event.target)) return false
  if (event.key === 'Tab' && options.cycleTab === false) return false
  const items = menuItems(menu)
  const at = items.findIndex((item) => item === menu.ownerDocument.activeElement)
  const focusAt = (index: number) => items[(index + items.length) % items.length]?.focus({ preventScroll: true })
  let handled = true
  if (event.key === 'ArrowDown' || (event.key === 'Tab' && !event.shiftKey)) focusAt(at + 1)
  else if (event.key === 'ArrowUp' || (event.key === 'Tab' && event.shiftKey)) focusAt(at < 0 ? 0 : at - 1)
  else if (event.key === 'Home') focusAt(0)
  else if (event.key === 'End') focusAt(items.length - 1)
  else if (event.key === 'ArrowRight' && at >= 0 && items[at]!.querySelector('.menu-arrow')) items[at]!.click()
  else if (event.key === 'ArrowLeft' && options.onBack) options.onBack()
  else if (event.key === 'Escape' && options.onEscape) options.onEscape()
  else handled = false
  if (handled) event.preventDefault()
  return handled
}
