// What the host of a note view hands down: the to-do openers and the record-to-do access. The main
// panel and the note windows provide them; a view without them falls back as noted on each.
import type { InjectionKey } from 'vue'

export interface RecordTodoAccess {
  lists(): readonly { id: string; name: string; color?: string }[]
  todosOf(noteId: string): readonly { id: string; sourceTimelineRecord?: { entryId?: string } | null }[]
  create(noteId: string, entryId: string, payload: Record<string, unknown>): Promise<unknown>
}

export type NoteTodoDraft =
  | { kind: 'record'; entryId: string; title: string; dueDate: string }
  | { kind: 'selection'; text: string; selection: { from: number; to: number } }

export type OpenNoteTodoDraft = (noteId: string, draft: NoteTodoDraft) => Promise<unknown>
export type OpenTodoReference = (todoId: string) => Promise<unknown> | unknown

export const TIMELINE_RECORD_TODO_ACCESS = 'timelineRecordTodoAccess' as unknown as InjectionKey<RecordTodoAccess | null>
export const OPEN_NOTE_TODO_DRAFT = 'openNoteTodoDraft' as unknown as InjectionKey<OpenNoteTodoDraft | null>
export const OPEN_TODO_REFERENCE = 'openTodoReference' as unknown as InjectionKey<OpenTodoReference | null>
