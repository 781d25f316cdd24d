// The panel's own keys. A key pressed while a dialog is open, or while a shortcut is being recorded,
// belongs to that dialog and is left alone.
export interface PanelKeyActions {
  save(): void
  undo(): void
  hasUndo(): boolean
  hide(): void
  search(): void
  // Closes the open page; answers false when none was open.
  closePage(): boolean
}

const EDITABLE = 'input,textarea,select,[contenteditable="true"],[contenteditable=""]'
const DIALOG = '[role="dialog"],[role="alertdialog"],[aria-modal="true"],.dialog-backdrop'

function dialogOpen(doc: Document): boolean {
  return !!doc.querySelector(DIALOG)
}

// Answers whether the key was taken.
export function handlePanelKey(event: KeyboardEvent, actions: PanelKeyActions, doc: Document = document): boolean {
  if (event.defaultPrevented || event.isComposing) return false
  const target = event.target instanceof Element ? event.target : null
  if (target?.closest('[data-shortcut-recorder]') || dialogOpen(doc)) return false
  const editable = !!target?.closest(EDITABLE)
  const ctrl = event.ctrlKey && !event.altKey && !event.metaKey
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key
  let run: (() => void) | null = null
  if (ctrl && !event.shiftKey && key === 's') run = actions.save
  else if (ctrl && !event.shiftKey && key === 'z' && !editable && actions.hasUndo()) run = actions.undo
  else if (ctrl && event.shiftKey && key === 'h') run = actions.hide
  else if (ctrl && !event.shiftKey && (key === 'k' || key === 'f')) run = actions.search
  else if (key === 'F3' && !event.ctrlKey && !event.altKey) run = () => {}
  else if (key === 'Escape' && !event.ctrlKey && !event.altKey && !event.shiftKey) {
    if (!actions.closePage()) return false
  }
  else return false
  event.preventDefault()
  run?.()
  return true
}
