// Which notes and to-dos the archive and the search page show: keyword, date range, tags, priorities
// and status. A keyword is a lower-cased trimmed substring, never a pattern.
import { isNote } from '../../../model/categories'
import { dayKey } from '../../../model/dates'
import type { CategoryRecord, TodoRecord } from '../../../model/records'
import { isRichNote } from '../../../model/rich-note/document'
import { richNotePlainText } from '../../../model/rich-note/timeline'
import type { NoteTextCache } from './search-text'

export const foldQuery = (query: unknown) => (typeof query === 'string' ? query.trim().toLowerCase() : '')

export interface DayRange {
  from: string
  to: string
}

const asDayKey = (value: unknown) => (typeof value === 'string' ? dayKey(value.trim().replace(/\//g, '-')) : '')

// A single given date means that day; a reversed range is swapped; no dates, no range.
export function searchRange(start: unknown, end: unknown): DayRange | null {
  const a = asDayKey(start)
  const b = asDayKey(end)
  if (!a && !b) return null
  const from = a || b
  const to = b || a
  return from <= to ? { from, to } : { from: to, to: from }
}

const inRange = (day: string, range: DayRange) => day !== '' && day >= range.from && day <= range.to

export type TagNames = ReadonlyMap<string, string>

// Lower-cased tag names by id.
export function tagNameIndex(tags: readonly { id: string; name: string }[]): Map<string, string> {
  return new Map(tags.map((t) => [t.id, String(t.name ?? '').toLowerCase()]))
}

const anyTagOf = (tagIds: readonly string[] | undefined, names: TagNames, key: string) => (tagIds ?? []).some((id) => (names.get(id) ?? '').includes(key))

// A record-archive row stands for the archived records of an active, unlocked timeline note.
export interface ArchiveRow {
  note: CategoryRecord
  recordArchive: boolean
}

// Record-archive rows first (newest record archive first), then the archived notes in the order given
// (newest archive first). With a keyword, locked notes are hidden.
export function archiveRows(activeNotes: readonly CategoryRecord[], archivedNotes: readonly CategoryRecord[], query: string, names: TagNames, cache: NoteTextCache): ArchiveRow[] {
  const key = foldQuery(query)
  const records = activeNotes
    .filter((note) => !note.privacyLocked && cache.texts(note).archivedCount > 0)
    .filter((note) => !key || cache.texts(note).titleLower.includes(key) || cache.texts(note).archivedLower.includes(key))
    .sort((a, b) => (cache.texts(b).newestRecordArchive < cache.texts(a).newestRecordArchive ? -1 : cache.texts(b).newestRecordArchive > cache.texts(a).newestRecordArchive ? 1 : 0))
  const notes = archivedNotes.filter((note) => {
    if (!key) return true
    if (note.privacyLocked) return false
    const texts = cache.texts(note)
    const text = texts.timeline ? texts.archivedLower : texts.lower
    return texts.titleLower.includes(key) || text.includes(key) || anyTagOf(note.tagIds, names, key)
  })
  return [...records.map((note) => ({ note, recordArchive: true })), ...notes.map((note) => ({ note, recordArchive: false }))]
}

export interface NoteSearch {
  query: string
  range: DayRange | null
  tagIds: readonly string[]
}

// Notes of the search page: active or archived, never deleted or locked, keyword in the title or text,
// the local day of the last change in the range, any selected tag. Unordered.
export function matchingNotes(categories: readonly CategoryRecord[], search: NoteSearch, cache: NoteTextCache): CategoryRecord[] {
  const key = foldQuery(search.query)
  const wanted = search.tagIds.length ? new Set(search.tagIds) : null
  const out: CategoryRecord[] = []
  for (const note of categories) {
    if (!isNote(note) || note.deletedAt || note.privacyLocked) continue
    if (search.range && !inRange(dayKey(note.updatedAt || note.createdAt), search.range)) continue
    if (wanted && !(note.tagIds ?? []).some((id) => wanted.has(id))) continue
    if (key) {
      const texts = cache.texts(note)
      if (!texts.titleLower.includes(key) && !texts.lower.includes(key)) continue
    }
    out.push(note)
  }
  return out
}

export type StatusFilter = 'all' | 'open' | 'completed'

export interface TodoSearch {
  query: string
  range: DayRange | null
  tagIds: readonly string[]
  priorities: readonly number[]
  status: string
}

const remarkTexts = new Map<string, string>()
const REMARK_CACHE_LIMIT = 5000

// The lower-cased readable text of a to-do's or step's notes; rich remarks are read once per text.
export function remarkText(notes: unknown): string {
  if (typeof notes !== 'string' || notes === '') return ''
  if (!isRichNote(notes)) return (notes as string).toLowerCase()
  let text = remarkTexts.get(notes)
  if (text === undefined) {
    if (remarkTexts.size >= REMARK_CACHE_LIMIT) remarkTexts.clear()
    text = richNotePlainText(notes).toLowerCase()
    remarkTexts.set(notes, text)
  }
  return text
}

// Whether a to-do's due range (a start and optional end day) overlaps the range; undated fails.
export function dueOverlaps(todo: Pick<TodoRecord, 'dueDate' | 'dueEndDate'>, range: DayRange): boolean {
  const start = dayKey(todo.dueDate)
  if (!start) return false
  const end = dayKey(todo.dueEndDate) || start
  return start <= range.to && (end < start ? start : end) >= range.from
}

export type TodoHit = 'title' | 'step' | 'notes' | 'tag' | null

// Where the keyword is found in a to-do: its title, a step, only its notes, a tag; null when nowhere.
export function todoKeywordHit(todo: TodoRecord, key: string, names: TagNames): TodoHit {
  if (String(todo.title ?? '').toLowerCase().includes(key)) return 'title'
  if ((todo.steps ?? []).some((s) => String(s.title ?? '').toLowerCase().includes(key))) return 'step'
  if (remarkText(todo.notes).includes(key) || (todo.steps ?? []).some((s) => remarkText(s.notes).includes(key))) return 'notes'
  if (anyTagOf(todo.tagIds, names, key)) return 'tag'
  return null
}

// To-dos of the search page. Unordered.
export function matchingTodos(todos: readonly TodoRecord[], search: TodoSearch, names: TagNames): TodoRecord[] {
  const key = foldQuery(search.query)
  const tags = search.tagIds.length ? new Set(search.tagIds) : null
  const priorities = search.priorities.length ? new Set(search.priorities) : null
  return todos.filter((todo) => {
    if (todo.deletedAt) return false
    if (search.status === 'open' && todo.isDone) return false
    if (search.status === 'completed' && !todo.isDone) return false
    if (search.range && !dueOverlaps(todo, search.range)) return false
    if (priorities && !priorities.has(todo.priority ?? 0)) return false
    if (tags && !(todo.tagIds ?? []).some((id) => tags.has(id))) return false
    return !key || todoKeywordHit(todo, key, names) !== null
  })
}
