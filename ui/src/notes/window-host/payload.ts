// What a note window is given of the main panel's data: the snapshot reduced to its one note (and the
// to-do lists its timeline needs), the to-dos made from its records and its associations.
import { isNote } from '../../model/categories'
import type { AppSnapshot, CategoryRecord, JsonValue, TodoRecord } from '../../model/records'
import { parseTimeline } from '../../stores/app/rules/timeline'
import type { AppStore } from '../../stores/app'
import type { NoteWindowStatePayload, NoteWindowTimelineTodo } from '../window/protocol'

export const NOTE_GONE = '便签已删除、归档或不属于当前账号'
const TODO_LIST_KIND = 1

export const copyOf = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T))

// The note the window may show: an existing note, neither deleted nor archived.
export function liveNote(store: AppStore, noteId: string): CategoryRecord | null {
  const note = store.snapshot.categories.find((c) => c.id === noteId)
  return note && isNote(note) && !note.deletedAt && !note.isArchived ? note : null
}

export function requireLiveNote(store: AppStore, noteId: string): CategoryRecord {
  const note = liveNote(store, noteId)
  if (!note) throw new Error(NOTE_GONE)
  return note
}

export function settingsWithoutAssociations(settings: unknown): Record<string, unknown> {
  const copy = { ...(settings as Record<string, unknown>) }
  delete copy.objectAssociations
  return copy
}

export function reducedSnapshot(snapshot: AppSnapshot, noteId: string): AppSnapshot {
  const note = snapshot.categories.find((c) => c.id === noteId)
  if (!note || !isNote(note) || note.deletedAt || note.isArchived) throw new Error(NOTE_GONE)
  const categories = snapshot.categories
    .filter((c) => c.id === noteId || c.kind === TODO_LIST_KIND)
    .map((c) => ({ ...copyOf(c), privacyEditToken: null, content: c.id === noteId ? c.content : '' }))
  const settings = { ...copyOf(settingsWithoutAssociations(snapshot.settings)), activeCategoryId: noteId, reminderMessages: [] }
  // Only the small parts are copied: the to-dos and notes of a large account are dropped, not cloned.
  const { todos: _todos, notes: _notes, categories: _categories, settings: _settings, advancedReminders: _reminders, templates: _templates, quickAddPresets: _presets, savedFilters: _filters, ...rest } = snapshot
  return {
    ...copyOf(rest),
    categories,
    todos: [],
    notes: [],
    advancedReminders: [],
    templates: [],
    quickAddPresets: [],
    savedFilters: [],
    settings: settings as AppSnapshot['settings'],
  }
}

export function timelineTodos(store: AppStore, note: CategoryRecord): NoteWindowTimelineTodo[] {
  if (note.privacyLocked) return []
  return store.timelineRecordTodosForNote(note.id).map(todoView)
}

// What a note window is told of a to-do made from one of its timeline records.
export function todoView(todo: TodoRecord): NoteWindowTimelineTodo {
  return { id: todo.id, title: todo.title, deletedAt: todo.deletedAt ?? null, isDone: todo.isDone === true, sourceTimelineRecord: copyOf(todo.sourceTimelineRecord ?? null) }
}

// "note" for the note itself, "record/{entryId}" for each timeline entry; only non-empty lists.
export function noteAssociations(store: AppStore, note: CategoryRecord): Record<string, JsonValue[]> {
  const result: Record<string, JsonValue[]> = {}
  if (note.privacyLocked) return result
  const add = (key: string, entryId?: string) => {
    const list = store.associationsFor({ kind: 'note', id: note.id, ...(entryId ? { entryId } : {}) } as never)
    if (list.length) result[key] = copyOf(list) as unknown as JsonValue[]
  }
  add('note')
  for (const entry of parseTimeline(note.content).entries) add(`record/${entry.id}`, entry.id)
  return result
}

export function statePayload(store: AppStore, noteId: string, scope: string, updates: unknown, revision: number): NoteWindowStatePayload {
  const snapshot = reducedSnapshot(store.snapshot, noteId)
  const note = requireLiveNote(store, noteId)
  return { snapshot, timelineTodos: timelineTodos(store, note), associations: noteAssociations(store, note), scope, updates: copyOf(updates ?? null), revision }
}

// The text whose change means the window's view of the note is out of date.
export function watchedText(store: AppStore, noteId: string, updates: unknown): string {
  const note = store.snapshot.categories.find((c) => c.id === noteId) ?? null
  const live = note && isNote(note) && !note.deletedAt && !note.isArchived ? note : null
  return JSON.stringify({
    note,
    todos: live ? timelineTodos(store, live) : [],
    associations: live ? noteAssociations(store, live) : {},
    settings: settingsWithoutAssociations(store.settings),
    tags: store.snapshot.tags,
    privacy: store.snapshot.privacy ?? null,
    updates: updates ?? null,
  })
}
