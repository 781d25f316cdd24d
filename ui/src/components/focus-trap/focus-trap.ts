// The focus trap of dialogs: Tab cycles inside, Escape closes, focus goes in on mount and back to the
// opener (or to the element marked `data-overlay-return`) on unmount.
import { nextTick, type Directive } from 'vue'

export const FOCUSABLE_SELECTOR =
  "button:not([disabled]),a[href],input:not([disabled]):not([type='hidden']),select:not([disabled]),textarea:not([disabled]),[tabindex]:not([tabindex='-1'])"
export const OVERLAY_RETURN_SELECTOR = '[data-overlay-return]'

export interface FocusTrapOptions {
  onEscape: (event: KeyboardEvent) => void
  trapTab?: boolean
  // A selector to focus first, false to focus the dialog itself, absent for the first focusable element.
  initialFocus?: string | false
  // False keeps focus where it is; a function names the element to focus.
  restoreFocus?: false | (() => HTMLElement | null | undefined)
}

export function isHiddenElement(element: Element): boolean {
  if (element.closest('[hidden], [aria-hidden="true"]')) return true
  const style = element.ownerDocument.defaultView?.getComputedStyle(element)
  return style?.display === 'none' || style?.visibility === 'hidden'
}

export function focusableElements(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)].filter((element) => !isHiddenElement(element))
}

// Keys typed into an input method's composition are not commands.
export function isComposing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229
}

// Moves focus one step by the trap's Tab rule: from the ends (or from outside) around to the other end.
export function moveFocusByTab(container: HTMLElement, backwards: boolean): void {
  const items = focusableElements(container)
  if (!items.length) {
    container.focus({ preventScroll: true })
    return
  }
  const active = container.ownerDocument.activeElement
  const at = items.findIndex((item) => item === active)
  const next = backwards ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1
  items[next]!.focus({ preventScroll: true })
}

interface TrapState {
  options: FocusTrapOptions
  opener: Element | null
  onKeydown: (event: KeyboardEvent) => void
}

const traps = new WeakMap<HTMLElement, TrapState>()

function focusInitial(el: HTMLElement, options: FocusTrapOptions): void {
  const wanted =
    options.initialFocus === false
      ? el
      : ((options.initialFocus ? el.querySelector<HTMLElement>(options.initialFocus) : null) ?? focusableElements(el)[0] ?? el)
  wanted.focus({ preventScroll: true })
}

export const vFocusTrap: Directive<HTMLElement, FocusTrapOptions> = {
  mounted(el, binding) {
    const state: TrapState = {
      options: binding.value,
      opener: el.ownerDocument.activeElement,
      onKeydown: (event) => {
        if (event.defaultPrevented || isComposing(event)) return
        if (event.key === 'Escape') {
          event.preventDefault()
          event.stopPropagation()
          state.options.onEscape(event)
        } else if (event.key === 'Tab' && state.options.trapTab !== false) {
          event.preventDefault()
          moveFocusByTab(el, event.shiftKey)
        }
      },
    }
    if (!el.hasAttribute('tabindex')) el.tabIndex = -1
    traps.set(el, state)
    el.addEventListener('keydown', state.onKeydown)
    void nextTick(() => focusInitial(el, state.options))
  },
  updated(el, binding) {
    const state = traps.get(el)
    if (!state) return
    const before = state.options.initialFocus
    state.options = binding.value
    if (binding.value.initialFocus !== before) void nextTick(() => focusInitial(el, state.options))
  },
  unmounted(el) {
    const state = traps.get(el)
    if (!state) return
    traps.delete(el)
    el.removeEventListener('keydown', state.onKeydown)
    const { restoreFocus } = state.options
    if (restoreFocus === false) return
    const doc = el.ownerDocument
    const target =
      typeof restoreFocus === 'function'
        ? restoreFocus()
        : state.opener instanceof HTMLElement && state.opener.isConnected && state.opener !== doc.body
          ? state.opener
          : doc.querySelector<HTMLElement>(OVERLAY_RETURN_SELECTOR)
    void nextTick(() => {
      if (target?.isConnected) target.focus({ preventScroll: true })
    })
  },
}
