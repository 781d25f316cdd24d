// A popover opened from a button: it announces itself so that other popups close, and closes on a
// pointer-down outside it and its button, on window blur, on "tivelark-dismiss-popups", on another
// popup, and on Escape (focus then goes back to the button).
import { onScopeDispose, ref, type Ref } from 'vue'
import { announcePopup, closeOnOtherPopups } from './popups'

export interface Popover {
  open: Ref<boolean>
  show(): void
  hide(options?: { refocus?: boolean }): void
  toggle(): void
  onKeydown(event: KeyboardEvent): void
}

export function usePopover(owner: string, button: Ref<HTMLElement | null>, panel: Ref<HTMLElement | null>, win: Window = window): Popover {
  const open = ref(false)
  let stopClosing: (() => void) | null = null

  const onPointerDown = (event: Event) => {
    const target = event.target as Node | null
    if (target && (panel.value?.contains(target) || button.value?.contains(target))) return
    hide()
  }

  function show(): void {
    if (open.value) return
    announcePopup(owner, null, win)
    open.value = true
    stopClosing = closeOnOtherPopups(owner, () => hide(), { win })
    win.document.addEventListener('pointerdown', onPointerDown, true)
  }

  function hide(options: { refocus?: boolean } = {}): void {
    if (!open.value) return
    open.value = false
    stopClosing?.()
    stopClosing = null
    win.document.removeEventListener('pointerdown', onPointerDown, true)
    if (options.refocus) button.value?.focus({ preventScroll: true })
  }

  function onKeydown(event: KeyboardEvent): void {
    if (event.key !== 'Escape' || !open.value) return
    event.preventDefault()
    event.stopPropagation()
    hide({ refocus: true })
  }

  onScopeDispose(() => hide())
  return { open, show, hide, toggle: () => (open.value ? hide() : show()), onKeydown }
}
