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

// The lower-cased searchable texts of a to-do, with the values they were made from: an edit may
// change a record in place, so an entry serves only while its title, remarks, steps and tags are
// the same values.
interface TodoTexts {
  title: unknown
  notes: unknown
  steps: { title: unknown; notes: unknown }[]
  tagIds: readonly string[]
  names: TagNames | null
  titleLower: string
  stepLower: string[]
  notesLower: string[]
  // Every text above, joined by the separator, for the one test of a keyword without it.
  all: string
  // The to-do's tag names, joined likewise ('' without tags).
  tagText: string
}

const SEPARATOR = '\u0000'
const NO_TAGS: readonly string[] = []
const todoTexts = new WeakMap<TodoRecord, TodoTexts>()

function sameSteps(kept: TodoTexts['steps'], steps: TodoRecord['steps'] | undefined): boolean {
  const list = steps ?? []
  if (list.length !== kept.length) return false
  for (let i = 0; i < list.length; i++) if (list[i]!.title !== kept[i]!.title || list[i]!.notes !== kept[i]!.notes) return false
  return true
}

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false
  return true
}

const tagTextOf = (tagIds: readonly string[], names: TagNames) => tagIds.map((id) => names.get(id) ?? '').join(SEPARATOR)

function textsOf(todo: TodoRecord, names: TagNames): TodoTexts {
  let entry = todoTexts.get(todo)
  const tagIds = todo.tagIds ?? NO_TAGS
  if (!entry || entry.title !== todo.title || entry.notes !== todo.notes || !sameSteps(entry.steps, todo.steps)) {
    const steps = (todo.steps ?? []).map((s) => ({ title: s.title as unknown, notes: s.notes as unknown }))
    const titleLower = String(todo.title ?? '').toLowerCase()
    const stepLower = steps.map((s) => String(s.title ?? '').toLowerCase())
    const notesLower = [remarkText(todo.notes), ...steps.map((s) => remarkText(s.notes))]
    const all = [titleLower, ...stepLower, ...notesLower].join(SEPARATOR)
    entry = { title: todo.title, notes: todo.notes, steps, tagIds: [...tagIds], names, titleLower, stepLower, notesLower, all, tagText: tagTextOf(tagIds, names) }
    todoTexts.set(todo, entry)
  } else if (entry.names !== names || !sameIds(entry.tagIds, tagIds)) {
    entry.tagIds = [...tagIds]
    entry.names = names
    entry.tagText = tagTextOf(tagIds, names)
  }
  return entry
}

// Where the keyword is found in a to-do: its title, a step, only its notes, a tag; null when nowhere.
export function todoKeywordHit(todo: TodoRecord, key: string, names: TagNames): TodoHit {
  const texts = textsOf(todo, names)
  if (texts.titleLower.includes(key)) return 'title'
  if (texts.stepLower.some((text) => text.includes(key))) return 'step'
  if (texts.notesLower.some((text) => text.includes(key))) return 'notes'
  if ((todo.tagIds ?? NO_TAGS).some((id) => (names.get(id) ?? '').includes(key))) return 'tag'
  return null
}

// Whether the keyword is anywhere in the to-do; the joined texts answer unless the keyword holds the
// separator, which could join two texts into one match.
function todoHasKeyword(todo: TodoRecord, key: string, names: TagNames): boolean {
  if (key.includes(SEPARATOR)) return todoKeywordHit(todo, key, names) !== null
  const texts = textsOf(todo, names)
  return texts.all.includes(key) || (texts.tagText !== '' && texts.tagText.includes(key))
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
    return !key || todoHasKeyword(todo, key, names)
  })
}
