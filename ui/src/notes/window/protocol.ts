// What a note window and the main panel's note-window host say to each other. The native side relays a
// window's `note_window_request` to "main" as "note-window-request" and `reply_note_window` back as
// "note-window-reply" to the window's label only.
import { NativeCommand } from '../../native/commands.generated'
import type { CategoryRecord, AppSnapshot, JsonValue, TagRecord, TimelineRecordSource } from '../../model/records'

export const NOTE_WINDOW_REQUEST_EVENT = 'note-window-request'
export const NOTE_WINDOW_REPLY_EVENT = 'note-window-reply'
export const NOTE_WINDOW_STATE_EVENT = 'note-window-state'
export const NOTE_WINDOW_UNAVAILABLE_EVENT = 'note-window-unavailable'
export const NOTE_WINDOW_FLUSH_EVENT = 'note-window-flush'
export const NOTE_WINDOW_CLOSED_EVENT = 'note-window-closed'

export const NOTE_WINDOW_TIMEOUT_MS = 7000
export const NOTE_LOAD_TIMEOUT_TEXT = '独立便签加载超时，请关闭窗口后重新打开'
export const NOTE_REQUEST_TIMEOUT_TEXT = '主面板暂未响应，请重试'
export const NOTE_WINDOW_CLOSED_TEXT = '便签窗口已关闭'
export const NOTE_CONFLICT_MARK = 'NOTE_CONFLICT'

export type NoteWindowRequestKind =
  | 'load'
  | 'reload'
  | 'save'
  | 'preview'
  | 'private-flush'
  | 'flush'
  | 'flushed'
  | 'locate'
  | 'reference-list'
  | 'reference-records'
  | 'reference-add-association'
  | 'reference-remove-association'
  | 'reference-open'
  | 'open-todo-draft'
  | 'timeline-create-todo'
  | 'timeline-associate-todo'
  | 'native'

// Kinds whose sender gives up after NOTE_WINDOW_TIMEOUT_MS.
export function noteRequestTimesOut(kind: string): boolean {
  return kind === 'load' || kind === 'open-todo-draft' || kind.startsWith('reference-') || kind.startsWith('timeline-')
}

export function noteRequestTimeoutText(kind: string): string {
  return kind === 'load' ? NOTE_LOAD_TIMEOUT_TEXT : NOTE_REQUEST_TIMEOUT_TEXT
}

// A window's request; `scope` is the account-data scope of its last load, "" before the first.
export interface NoteWindowRequest {
  id: string
  kind: string
  value: unknown
  scope: string
}

// The payload of "note-window-request" as the host receives it.
export interface NoteWindowRequestEvent {
  label: string
  noteId: string
  request: NoteWindowRequest
}

export interface NoteWindowReply {
  id: string
  value?: unknown
  error?: string
}

// A to-do made from one of the note's timeline records, as the window sees it.
export interface NoteWindowTimelineTodo {
  id: string
  title: string
  deletedAt: string | null
  isDone: boolean
  sourceTimelineRecord: TimelineRecordSource | null
}

// Answer to `load` and `reload`, and the payload of "note-window-state".
export interface NoteWindowStatePayload {
  snapshot: AppSnapshot
  timelineTodos: NoteWindowTimelineTodo[]
  associations: Record<string, JsonValue[]>
  scope: string
  updates: unknown
  revision: number
}

// Only the changed fields; `title` and `titleReferences` travel together.
export type NotePatch = Partial<Pick<CategoryRecord, 'title' | 'titleReferences' | 'content' | 'tagIds'>>

export const NOTE_PATCH_KEYS = ['title', 'titleReferences', 'content', 'tagIds'] as const
export const QUIET_KEYS = ['quietHoursEnabled', 'quietHoursStart', 'quietHoursEnd'] as const

// The value of `save` and `preview`.
export interface NoteSaveValue {
  base: CategoryRecord
  patch: NotePatch
  newTags: TagRecord[]
  view?: JsonValue
  viewBase?: JsonValue
  quiet?: Record<string, JsonValue>
  quietBase?: Record<string, JsonValue>
  archiveRule?: JsonValue
  archiveBase?: JsonValue
}

export interface NoteSaveReply {
  note: CategoryRecord
  tags: TagRecord[]
  revision: number
}

export interface NotePrivateFlushValue {
  base: CategoryRecord
  patch: NotePatch
  updatedAt: string
}

// The window's saved place: outer position and inner size in physical pixels.
export interface NoteWindowLayout {
  x?: number
  y?: number
  width?: number
  height?: number
  pinned?: boolean
}

export const noteWindowLayoutKey = (scope: string, noteId: string) => `note-window-layout-v1:${scope}:${noteId}`

export const noteWindowLabel = (noteId: string) => `note-${noteId}`

// The commands a note window may have the main panel run for it (kind `native`); the rest it calls itself.
export const NOTE_WINDOW_NATIVE_COMMANDS = [
  NativeCommand.load_note_attachment_info,
  NativeCommand.load_note_attachment_chunk,
  NativeCommand.begin_note_attachment_upload,
  NativeCommand.append_note_attachment_upload,
  NativeCommand.finish_note_attachment_upload,
  NativeCommand.abort_note_attachment_upload,
  NativeCommand.reconcile_note_attachments,
  NativeCommand.privacy_action,
  NativeCommand.open_external_url,
] as const

export const PRIVACY_FORCE_LOCK_EVENT = 'privacy-force-lock'
