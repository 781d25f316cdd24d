// Native single selects open a themed list box instead of the browser's own drop-down, so that every
// menu of the program has the same look and keys.
import { announcePopup, closeOnOtherPopups } from '../popups/popups'
import { moveFocusByTab } from '../focus-trap/focus-trap'

export const THEMED_MENU_OWNER = 'themed-native-select'
export const SETTINGS_DIALOG_SELECTOR = '.settings-dialog'
export const THEMED_MENU_LABEL = '选择选项'
export const THEMED_MENU_MAX_HEIGHT = 240
const CHECK_PATH = 'm3 8 3 3 7-7'
const SVG_NS = 'http://www.w3.org/2000/svg'

export function isThemedSelect(target: EventTarget | null): target is HTMLSelectElement {
  return target instanceof HTMLSelectElement && !target.multiple && !(target.size > 1) && !target.disabled
}

function selectLabel(select: HTMLSelectElement): string {
  const aria = select.getAttribute('aria-label')?.trim()
  if (aria) return aria
  const label = select.labels?.[0]?.textContent?.trim()
  return label || THEMED_MENU_LABEL
}

const optionDisabled = (option: HTMLOptionElement) =>
  option.disabled || (option.parentElement instanceof HTMLOptGroupElement && option.parentElement.disabled)

interface OpenMenu {
  select: HTMLSelectElement
  menu: HTMLElement
  close(refocus: boolean): void
}

// Installs the themed menus in the page; answers the function that removes them again.
export function installThemedSelects(win: Window = window): () => void {
  const doc = win.document
  let open: OpenMenu | null = null

  const optionButtons = (menu: HTMLElement) => [...menu.querySelectorAll<HTMLButtonElement>('button[role="option"]')]
  const enabledButtons = (menu: HTMLElement) => optionButtons(menu).filter((button) => !button.disabled)

  function fill(select: HTMLSelectElement, menu: HTMLElement, inSettings: boolean): void {
    const buttons = [...select.options].map((option, index) => {
      const button = doc.createElement('button')
      button.type = 'button'
      button.className = 'themed-native-menu__option'
      button.setAttribute('role', 'option')
      button.tabIndex = -1
      button.dataset.index = String(index)
      button.setAttribute('aria-selected', String(index === select.selectedIndex))
      button.disabled = optionDisabled(option)
      const text = doc.createElement('span')
      text.className = 'themed-native-menu__label'
      text.textContent = option.label || option.text
      // An option drawn in a font of its own (the font list) keeps it in the menu.
      if (option.style.fontFamily) text.style.fontFamily = option.style.fontFamily
      button.append(text)
      if (inSettings && index === select.selectedIndex) {
        const svg = doc.createElementNS(SVG_NS, 'svg')
        svg.setAttribute('viewBox', '0 0 16 16')
        svg.setAttribute('aria-hidden', 'true')
        svg.setAttribute('class', 'themed-native-menu__check')
        const path = doc.createElementNS(SVG_NS, 'path')
        path.setAttribute('d', CHECK_PATH)
        svg.append(path)
        button.append(svg)
      }
      return button
    })
    menu.replaceChildren(...buttons)
  }

  function place(select: HTMLSelectElement, menu: HTMLElement): void {
    const rect = select.getBoundingClientRect()
    const viewWidth = win.innerWidth
    const viewHeight = win.innerHeight
    menu.style.maxHeight = ''
    const width = Math.min(Math.max(rect.width, menu.scrollWidth, 90), viewWidth - 16)
    const height = Math.min(menu.scrollHeight, THEMED_MENU_MAX_HEIGHT, viewHeight - 16)
    const below = viewHeight - rect.bottom
    const above = rect.top
    const upwards = rect.bottom + height + 5 > viewHeight - 8 && above > below
    const top = upwards ? Math.max(8, rect.top - height - 5) : rect.bottom + 5
    const left = Math.min(Math.max(8, rect.left), Math.max(8, viewWidth - width - 8))
    menu.style.width = `${width}px`
    menu.style.left = `${left}px`
    menu.style.top = `${top}px`
    menu.style.maxHeight = `${Math.max(32, Math.min(height, (upwards ? above : below) - 13))}px`
    menu.dataset.placement = upwards ? 'top' : 'bottom'
  }

  function openFor(select: HTMLSelectElement): void {
    open?.close(false)
    announcePopup(THEMED_MENU_OWNER, null, win)
    select.focus({ preventScroll: true })
    select.setAttribute('aria-expanded', 'true')
    const inSettings = !!select.closest(SETTINGS_DIALOG_SELECTOR)
    const menu = doc.createElement('div')
    menu.className = inSettings ? 'themed-native-menu popup settings-select-menu' : 'themed-native-menu popup'
    menu.setAttribute('role', 'listbox')
    menu.setAttribute('aria-label', selectLabel(select))
    menu.dataset.tooltipDisabled = 'true'
    menu.style.font = win.getComputedStyle(select).font
    fill(select, menu, inSettings)
    doc.body.append(menu)
    place(select, menu)

    const observer = new MutationObserver(() => {
      if (select.disabled || !select.isConnected) close(false)
      else fill(select, menu, inSettings)
    })
    observer.observe(select, { childList: true, subtree: true, attributes: true, characterData: true })

    const choose = (button: HTMLButtonElement) => {
      select.selectedIndex = Number(button.dataset.index)
      select.dispatchEvent(new Event('input', { bubbles: true }))
      select.dispatchEvent(new Event('change', { bubbles: true }))
      close(true)
    }
    const onClick = (event: MouseEvent) => {
      const button = (event.target as Element | null)?.closest?.('button[role="option"]')
      if (button instanceof HTMLButtonElement && !button.disabled) choose(button)
    }
    const onKeydown = (event: KeyboardEvent) => {
      const buttons = enabledButtons(menu)
      const at = buttons.findIndex((button) => button === doc.activeElement)
      const focusAt = (index: number) => buttons[(index + buttons.length) % buttons.length]?.focus({ preventScroll: true })
      switch (event.key) {
        case 'Escape':
          close(true)
          break
        case 'Tab': {
          close(true)
          const dialog = select.closest<HTMLElement>('[aria-modal="true"]')
          if (dialog) moveFocusByTab(dialog, event.shiftKey)
          break
        }
        case 'ArrowDown':
          focusAt(at + 1)
          break
        case 'ArrowUp':
          focusAt(at < 0 ? buttons.length - 1 : at - 1)
          break
        case 'Home':
          focusAt(0)
          break
        case 'End':
          focusAt(buttons.length - 1)
          break
        case 'Enter':
        case ' ':
          if (at >= 0) choose(buttons[at]!)
          break
        default:
          return
      }
      event.preventDefault()
      event.stopPropagation()
    }
    const inside = (target: EventTarget | null) => target instanceof Node && (menu.contains(target) || select.contains(target))
    const onPointerDown = (event: Event) => {
      if (!inside(event.target)) close(false)
    }
    const onFocusIn = (event: Event) => {
      if (!inside(event.target)) close(false)
    }
    const onScroll = (event: Event) => {
      if (!(event.target instanceof Node && menu.contains(event.target))) close(false)
    }
    const onResize = () => close(false)
    menu.addEventListener('click', onClick)
    menu.addEventListener('keydown', onKeydown)
    doc.addEventListener('pointerdown', onPointerDown, true)
    doc.addEventListener('focusin', onFocusIn, true)
    doc.addEventListener('scroll', onScroll, true)
    win.addEventListener('resize', onResize)
    const stopPopups = closeOnOtherPopups(THEMED_MENU_OWNER, () => close(false), { win })

    function close(refocus: boolean): void {
      if (open?.menu !== menu) return
      open = null
      observer.disconnect()
      doc.removeEventListener('pointerdown', onPointerDown, true)
      doc.removeEventListener('focusin', onFocusIn, true)
      doc.removeEventListener('scroll', onScroll, true)
      win.removeEventListener('resize', onResize)
      stopPopups()
      menu.remove()
      select.setAttribute('aria-expanded', 'false')
      if (refocus) select.focus({ preventScroll: true })
    }

    open = { select, menu, close }
    const selected = enabledButtons(menu).find((button) => button.getAttribute('aria-selected') === 'true') ?? enabledButtons(menu)[0]
    selected?.focus({ preventScroll: true })
  }

  function toggle(select: HTMLSelectElement): void {
    if (open?.select === select) open.close(true)
    else openFor(select)
  }

  const onPointerInput = () => {
    doc.documentElement.dataset.selectInput = 'pointer'
  }
  const onKeyInput = (event: KeyboardEvent) => {
    if (!event.ctrlKey && !event.altKey && !event.metaKey) doc.documentElement.dataset.selectInput = 'keyboard'
  }
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !isThemedSelect(event.target)) return
    event.preventDefault()
    toggle(event.target)
  }
  const onSelectKey = (event: KeyboardEvent) => {
    if (!isThemedSelect(event.target) || !['ArrowDown', 'ArrowUp', ' ', 'Enter'].includes(event.key)) return
    event.preventDefault()
    if (open?.select !== event.target) openFor(event.target)
  }
  doc.addEventListener('pointerdown', onPointerInput, true)
  doc.addEventListener('keydown', onKeyInput, true)
  doc.addEventListener('mousedown', onMouseDown, true)
  doc.addEventListener('keydown', onSelectKey)
  return () => {
    open?.close(false)
    doc.removeEventListener('pointerdown', onPointerInput, true)
    doc.removeEventListener('keydown', onKeyInput, true)
    doc.removeEventListener('mousedown', onMouseDown, true)
    doc.removeEventListener('keydown', onSelectKey)
  }
}

