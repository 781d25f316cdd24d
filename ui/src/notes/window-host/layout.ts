// The saved place of a note window, read back for `open_note_window`. Only sane numbers pass: a stored
// value that went wrong must not put the window off every screen or make it zero-sized.
import { noteWindowLayoutKey, type NoteWindowLayout } from '../window/protocol'

const POSITION_LIMIT = 100000

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value)
const position = (value: unknown) => Number.isSafeInteger(value) && Math.abs(value as number) <= POSITION_LIMIT
const extent = (value: unknown) => Number.isSafeInteger(value) && (value as number) > 0
const finitePositive = (value: unknown) => typeof value === 'number' && Number.isFinite(value) && value > 0

function stored(key: string): unknown {
  try {
    const text = window.localStorage.getItem(key)
    return text === null ? null : (JSON.parse(text) as unknown)
  } catch {
    return null
  }
}

// `size` (the note view's size now, physical pixels) replaces the stored size when it is usable.
export function readNoteWindowLayout(scope: string, noteId: string, size: { width: number; height: number } | null = null): NoteWindowLayout {
  const saved = stored(noteWindowLayoutKey(scope, noteId))
  const layout: NoteWindowLayout = {}
  if (isObject(saved)) {
    if (position(saved.x)) layout.x = saved.x as number
    if (position(saved.y)) layout.y = saved.y as number
    if (extent(saved.width)) layout.width = saved.width as number
    if (extent(saved.height)) layout.height = saved.height as number
    if (typeof saved.pinned === 'boolean') layout.pinned = saved.pinned
  }
  if (size && finitePositive(size.width) && finitePositive(size.height)) {
    layout.width = Math.round(size.width)
    layout.height = Math.round(size.height)
  }
  return layout
}
