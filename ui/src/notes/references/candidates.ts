// The picker's candidates built from the data the main panel holds.
import { isNote } from '../../model/categories'
import type { CategoryRecord, TodoRecord } from '../../model/records'
import { isValidNoteId } from '../../model/rich-note/references'
import { isTimelineNote, parseTimeline, timelineEntrySearchText, timelineEntryTitle } from '../../model/rich-note/timeline'
import type { Candidate } from './picker'

export const DEFAULT_LIST = '__default__'
export const UNTITLED_RECORD = '未命名记录'

export interface CandidateSources {
  notes: readonly CategoryRecord[]
  todos: readonly TodoRecord[]
  groups: readonly { id: string; name: string }[]
  // Where each note sits in the library.
  placements: readonly { id: string; groupId: string | null }[]
  lists: readonly { id: string; name: string }[]
  recent: readonly { id: string; at: number }[]
}

const blank = { entryId: null, locked: false, archived: false, timeline: false, isDone: false, openedAt: null }

export function noteCandidates(sources: CandidateSources): Candidate[] {
  const groupOf = new Map(sources.placements.map((p) => [p.id, p.groupId]))
  const groups = new Map(sources.groups.map((g) => [g.id, g.name]))
  const opened = new Map(sources.recent.map((r) => [r.id, r.at]))
  return sources.notes
    .filter((note) => isNote(note) && !note.deletedAt)
    .map((note) => {
      const groupId = groupOf.get(note.id) ?? null
      const name = (groupId !== null && groups.get(groupId)) || ''
      return {
        ...blank,
        kind: 'note',
        id: note.id,
        title: note.title,
        group: name,
        collectionId: name ? groupId : null,
        collectionName: name,
        timeline: isTimelineNote(note.content),
        locked: note.privacyLocked === true,
        archived: note.isArchived === true,
        updatedAt: note.updatedAt,
        openedAt: opened.get(note.id) ?? null,
      }
    })
}

export function todoCandidates(sources: CandidateSources): Candidate[] {
  const lists = new Map(sources.lists.map((l) => [l.id, l.name]))
  return sources.todos
    .filter((todo) => !todo.deletedAt)
    .map((todo) => {
      const listId = todo.listId && todo.listId !== DEFAULT_LIST && lists.has(todo.listId) ? todo.listId : null
      const listName = listId ? lists.get(listId)! : ''
      return {
        ...blank,
        kind: 'todo',
        id: todo.id,
        title: todo.title,
        group: [listName, todo.isDone ? '已完成' : '未完成'].filter(Boolean).join(' · '),
        collectionId: listId,
        collectionName: listName,
        isDone: todo.isDone,
        updatedAt: (typeof todo.updatedAt === 'string' && todo.updatedAt) || todo.createdAt,
      }
    })
}

export const referenceCandidates = (sources: CandidateSources) => [...noteCandidates(sources), ...todoCandidates(sources)]

// The records of one timeline note, newest first as the note stores them.
export function recordCandidates(note: CategoryRecord): Candidate[] {
  if (!isTimelineNote(note.content)) return []
  return parseTimeline(note.content)
    .entries.filter((record) => isValidNoteId(record.id))
    .map((record) => {
      const searchable = !!record.title?.trim() || (!!record.richContent && record.richContentMode !== 'body')
      return {
        ...blank,
        kind: 'note',
        id: note.id,
        entryId: record.id,
        title: timelineEntryTitle(record) || UNTITLED_RECORD,
        group: note.title,
        collectionId: null,
        collectionName: '',
        updatedAt: record.updatedAt ?? record.createdAt,
        createdAt: record.createdAt,
        ...(searchable ? { searchText: timelineEntrySearchText(record) } : {}),
      }
    })
}
