// The association chips' rules: what a chip reads, how many fit a compact row, and the limit.
import { referenceKey, type ReferenceAddress } from '../../model/rich-note/references'

export const ASSOCIATION_LIMIT = 5
export const LIMIT_NOTICE_TITLE = '关联数量已达上限'
export const LIMIT_NOTICE_TEXT = '最多关联 5 项，请先移除一项'

export interface AssociationItem {
  kind: 'note' | 'todo'
  id: string
  entryId?: string | null
  title: string
  noteTitle?: string
  timeline?: boolean
  locked?: boolean
  isDone?: boolean
  unavailable?: boolean
  // The store's form says `available` instead.
  available?: boolean
}

export const itemKey = (item: AssociationItem) => referenceKey({ kind: item.kind, id: item.id, entryId: item.entryId ?? null } as ReferenceAddress)

export const isUnavailable = (item: AssociationItem) => item.unavailable === true || item.available === false

export function chipTitle(item: AssociationItem): string {
  if (item.kind === 'todo') return item.title.trim() || '未命名待办'
  if (item.entryId) return `${item.noteTitle?.trim() || '未命名便签'} › ${item.title.trim() || '未命名记录'}`
  return item.title.trim() || '未命名便签'
}

// What a chip's icon draws: a record counts as a timeline note.
export const chipIcon = (item: AssociationItem) => (item.kind === 'todo' ? 'todo' : item.entryId || item.timeline ? 'timeline' : 'note')

// How many chips of a compact row fit `room`, leaving space for the "+N" button when some are left out;
// when none fits but five characters would, one.
export function fittingChips(widths: readonly number[], room: number, overflowWidth: number, fiveCharacters: number): number {
  const total = widths.reduce((sum, w) => sum + w, 0)
  if (total <= room) return widths.length
  let used = overflowWidth
  let count = 0
  for (const width of widths) {
    if (used + width > room) break
    used += width
    count++
  }
  if (count === 0 && widths.length > 0 && room - overflowWidth >= fiveCharacters) return 1
  return count
}
