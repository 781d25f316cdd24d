// How popups close one another: opening one announces it, and every open popup closes on another's
// announcement unless it is that popup's parent.
export const POPUP_OPEN_EVENT = 'tivelark-popup-open'
export const DISMISS_POPUPS_EVENT = 'tivelark-dismiss-popups'
export const CLEAR_TOOLTIP_EVENT = 'tivelark-clear-tooltip'

export interface PopupOpenDetail {
  owner: string
  parent: string | null
}

let owners = 0
// An owner id of its own for each instance of a popup that can be open in several places at once.
export function popupOwner(kind: string): string {
  owners += 1
  return `${kind}-${owners}`
}

export function announcePopup(owner: string, parent: string | null = null, win: Window = window): void {
  win.dispatchEvent(new CustomEvent(CLEAR_TOOLTIP_EVENT))
  win.dispatchEvent(new CustomEvent<PopupOpenDetail>(POPUP_OPEN_EVENT, { detail: { owner, parent } }))
}

export function dismissPopups(win: Window = window): void {
  win.dispatchEvent(new CustomEvent(DISMISS_POPUPS_EVENT))
}

export interface CloseOnOtherPopupsOptions {
  dismissOnBlur?: boolean
  win?: Window
}

// Calls `close` when another popup opens, the window loses focus or popups are dismissed; answers the
// function that stops listening.
export function closeOnOtherPopups(owner: string, close: () => void, options: CloseOnOtherPopupsOptions = {}): () => void {
  const win = options.win ?? window
  const dismissOnBlur = options.dismissOnBlur ?? true
  const onOpen = (event: Event) => {
    const detail = (event as CustomEvent<Partial<PopupOpenDetail>>).detail
    if (detail?.owner !== owner && detail?.parent !== owner) close()
  }
  const onClose = () => close()
  win.addEventListener(POPUP_OPEN_EVENT, onOpen)
  win.addEventListener(DISMISS_POPUPS_EVENT, onClose)
  if (dismissOnBlur) win.addEventListener('blur', onClose)
  return () => {
    win.removeEventListener(POPUP_OPEN_EVENT, onOpen)
    win.removeEventListener(DISMISS_POPUPS_EVENT, onClose)
    win.removeEventListener('blur', onClose)
  }
}
