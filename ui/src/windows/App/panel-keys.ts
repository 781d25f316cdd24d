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
  board?: BoardKeyActions
}

export type RowAction = 'toggle-details' | 'rename' | 'open-menu' | 'escape'

// The to-do board under the keys: its shown rows in order and what is done to one of them.
export interface BoardKeyActions {
  // The shown row ids, top to bottom; null while the board is not what the panel shows.
  rows(): string[] | null
  selected(): string | null
  select(id: string): void
  command(id: string, action: RowAction): void
  toggle(id: string): void
  remove(id: string): void | Promise<void>
}

const EDITABLE = 'input,textarea,select,[contenteditable="true"],[contenteditable=""]'
// A focused control acts on Enter and Space itself.
const CONTROL = 'button,a[href],summary'
const DIALOG = '[role="dialog"],[role="alertdialog"],[aria-modal="true"],.dialog-backdrop'

function dialogOpen(doc: Document): boolean {
  return !!doc.querySelector(DIALOG)
}

// Closed menus may stay in the page, hidden.
function menuOpen(doc: Document): boolean {
  return [...doc.querySelectorAll<HTMLElement>('[role="menu"]')].some((menu) => menu.style.display !== 'none' && !menu.closest('[hidden]'))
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
    if (!actions.closePage() && !(actions.board && boardKey(event, actions.board, target, doc))) return false
  } else if (!actions.board || !boardKey(event, actions.board, target, doc)) return false
  event.preventDefault()
  run?.()
  return true
}

const ROW_COMMANDS = new Map<string, RowAction>([
  ['Enter', 'toggle-details'],
  ['F2', 'rename'],
  ['ContextMenu', 'open-menu'],
  ['Escape', 'escape'],
])

// The keyboard selection's keys; answers whether the key was taken.
function boardKey(event: KeyboardEvent, board: BoardKeyActions, target: Element | null, doc: Document): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey || target?.closest(EDITABLE) || menuOpen(doc)) return false
  const key = event.key === 'F10' && event.shiftKey ? 'ContextMenu' : event.key
  if (event.shiftKey && key !== 'ContextMenu') return false
  if ((key === 'Enter' || key === ' ') && target?.closest(CONTROL)) return false
  const rows = board.rows()
  if (!rows?.length) return false
  const at = rows.indexOf(board.selected() ?? '')
  if (key === 'ArrowDown' || key === 'ArrowUp') {
    const step = key === 'ArrowDown' ? 1 : -1
    const next = at < 0 ? (step > 0 ? 0 : rows.length - 1) : (at + step + rows.length) % rows.length
    board.select(rows[next]!)
    return true
  }
  if (at < 0) return false
  const id = rows[at]!
  const command = ROW_COMMANDS.get(key)
  if (command) board.command(id, command)
  else if (key === ' ') {
    board.toggle(id)
    if (at + 1 < rows.length) board.select(rows[at + 1]!)
  } else if (key === 'Delete' && !event.repeat) board.remove(id)
  else return false
  return true
}
