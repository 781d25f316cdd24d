// What the export window lists and selects: the filters and orders of to-dos and notes, the date range
// and the selection. Pure functions of the loaded data, so the page only holds state.
import type { CategoryRecord, TodoRecord } from '../../model/records'
import { dayKey } from '../../model/dates'
import { scheduleSpan } from '../../model/schedule'
import { mainComparator } from '../../stores/app/rules/order'
import { sharedNoteTexts } from '../../stores/app/rules/search-text'

export type ExportKind = 'todo' | 'note'

export interface ExportFilters {
  keyword: string
  start: string
  end: string
  priorities: readonly number[]
  tagIds: readonly string[]
}

export const EMPTY_FILTERS: Readonly<ExportFilters> = Object.freeze({ keyword: '', start: '', end: '', priorities: [], tagIds: [] })
export const RANGE_ERROR = '结束日期不能早于起始日期'

// The range to filter on: a lone date stands for both ends, and the ends are put in order.
export function dateRange(start: string, end: string): { from: string; to: string } | null {
  if (!start && !end) return null
  const a = start || end
  const b = end || start
  return a <= b ? { from: a, to: b } : { from: b, to: a }
}

export const rangeInOrder = (start: string, end: string) => !start || !end || start <= end

const overlaps = (span: { start: string; end: string }, range: { from: string; to: string }) => span.start <= range.to && span.end >= range.from
const NO_DATE = '9999-12-31'

function todoSearchText(todo: TodoRecord, tagNames: ReadonlyMap<string, string>): string {
  const parts = [todo.title ?? '', todo.notes ?? '']
  for (const step of todo.steps ?? []) parts.push(`${step.title ?? ''}\n${step.notes ?? ''}`)
  for (const id of todo.tagIds ?? []) parts.push(tagNames.get(id) ?? '')
  return parts.join('\n').toLowerCase()
}

export function listTodos(todos: readonly TodoRecord[], filters: ExportFilters, tagNames: ReadonlyMap<string, string>, sortMode: unknown, today: string): TodoRecord[] {
  const range = dateRange(filters.start, filters.end)
  const keyword = filters.keyword.trim().toLowerCase()
  const priorities = new Set(filters.priorities)
  const tags = new Set(filters.tagIds)
  const listed = todos.filter((todo) => {
    if (todo.deletedAt) return false
    if (range) {
      const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
      if (!span || !overlaps(span, range)) return false
    }
    if (priorities.size && !priorities.has(todo.priority ?? 0)) return false
    if (tags.size && !(todo.tagIds ?? []).some((id) => tags.has(id))) return false
    return !keyword || todoSearchText(todo, tagNames).includes(keyword)
  })
  const scheduleDay = (todo: TodoRecord) => scheduleSpan(todo.dueDate, todo.dueEndDate)?.start ?? NO_DATE
  listed.sort(
    (a, b) =>
      Number(!!a.isDone) - Number(!!b.isDone) ||
      (scheduleDay(a) < scheduleDay(b) ? -1 : scheduleDay(a) > scheduleDay(b) ? 1 : 0) ||
      ((b.createdAt ?? '') > (a.createdAt ?? '') ? 1 : (b.createdAt ?? '') < (a.createdAt ?? '') ? -1 : 0),
  )
  // Array sort is stable, so the first order breaks the list order's ties. Open stays before done as
  // the groups show it: the manual and priority orders leave that to the board's sections.
  const listOrder = mainComparator({ mode: sortMode, day: today, dateFirst: true })
  return listed.sort((a, b) => Number(!!a.isDone) - Number(!!b.isDone) || listOrder(a, b))
}

const noteTime = (note: CategoryRecord) => note.updatedAt || note.createdAt || ''

export function listNotes(categories: readonly CategoryRecord[], filters: ExportFilters): CategoryRecord[] {
  const range = dateRange(filters.start, filters.end)
  const keyword = filters.keyword.trim().toLowerCase()
  const listed = categories.filter((note) => {
    if (note.kind !== 0 || note.deletedAt || note.privacyLocked) return false
    if (keyword) {
      const texts = sharedNoteTexts.texts(note)
      if (!`${(note.title ?? '').toLowerCase()}\n${texts.lower}`.includes(keyword)) return false
    }
    if (range) {
      const day = dayKey(noteTime(note))
      if (!day || day < range.from || day > range.to) return false
    }
    return true
  })
  return listed.sort((a, b) => Number(!!a.isArchived) - Number(!!b.isArchived) || (noteTime(b) > noteTime(a) ? 1 : noteTime(b) < noteTime(a) ? -1 : 0))
}

export type Selection = { mode: 'all' } | { mode: 'custom'; ids: readonly string[] }
export const SELECT_ALL: Selection = Object.freeze({ mode: 'all' })
export const SELECT_NONE: Selection = Object.freeze({ mode: 'custom', ids: [] })

export function toggleSelection(selection: Selection, listedIds: readonly string[], id: string): Selection {
  if (selection.mode === 'all') return { mode: 'custom', ids: listedIds.filter((listed) => listed !== id) }
  return { mode: 'custom', ids: selection.ids.includes(id) ? selection.ids.filter((x) => x !== id) : [...selection.ids, id] }
}

export const isSelected = (selection: Selection, id: string) => selection.mode === 'all' || selection.ids.includes(id)

export function selectedItems<T extends { id: string }>(listed: readonly T[], selection: Selection): T[] {
  if (selection.mode === 'all') return [...listed]
  const chosen = new Set(selection.ids)
  return listed.filter((item) => chosen.has(item.id))
}

// Protected notes leave the list once the lock closes again.
export const lockProtectedNotes = (categories: readonly CategoryRecord[]): CategoryRecord[] =>
  categories.map((note) => (note.privacyProtected ? { ...note, privacyLocked: true, content: '' } : note))
