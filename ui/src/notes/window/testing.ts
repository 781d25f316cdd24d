// A stand-in main panel for the note window's tests: a fake bridge whose `note_window_request` hands
// each request to this host, which answers with "note-window-reply" the way the real host does for
// the kinds the window uses, and can push "note-window-state" and the other events to the window.
import { NativeCommand } from '../../native/commands.generated'
import type { CategoryRecord, TagRecord } from '../../model/records'
import type { CommandArgs } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import {
  NOTE_WINDOW_REPLY_EVENT,
  NOTE_WINDOW_STATE_EVENT,
  type NoteSaveValue,
  type NoteWindowReply,
  type NoteWindowRequest,
  type NoteWindowStatePayload,
} from './protocol'

export const HOST_CONFLICT_TEXT = 'NOTE_CONFLICT：另一窗口已修改这条便签，当前草稿未覆盖；请复制草稿或重新载入'

export interface FakeHostOptions {
  noteId?: string
  note?: Partial<CategoryRecord>
  tags?: TagRecord[]
  settings?: Record<string, unknown>
  scope?: string
  // Extra answers to commands that are not the relay.
  answer?: (command: string, args: CommandArgs | undefined) => unknown
}

export interface FakeHost {
  bridge: FakeBridge
  noteId: string
  // The note as the main panel stores it.
  note: CategoryRecord
  tags: TagRecord[]
  settings: Record<string, unknown>
  scope: string
  revision: number
  requests: NoteWindowRequest[]
  // Kinds the host takes but never answers; `answerLater` answers them.
  silent: Set<string>
  // Kinds refused with this text.
  refuse: Map<string, string>
  held: NoteWindowRequest[]
  payload(): NoteWindowStatePayload
  push(change?: Partial<CategoryRecord>): void
  answer(request: NoteWindowRequest): void
  kinds(): string[]
  of(kind: string): NoteWindowRequest[]
  // The first request of that kind; a test fails when there is none.
  first(kind: string): NoteWindowRequest
}

const json = (value: unknown) => JSON.stringify(value === undefined ? null : value)
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T

export function noteRecord(id: string, fields: Partial<CategoryRecord> = {}): CategoryRecord {
  return {
    id, title: '会议记录', titleReferences: [], kind: 0, sortOrder: 1, content: '第一行', createdAt: '2026-12-01T09:00:00', updatedAt: '2026-12-27T09:00:00',
    isFloating: false, floatLeft: null, floatTop: null, floatWidth: 0, floatHeight: 0, isFloatPinned: false, isArchived: false, archivedAt: null,
    archivedFromIndex: null, railPinOrder: 0, tagIds: [], deletedAt: null, ...fields,
  }
}

export function createFakeHost(options: FakeHostOptions = {}): FakeHost {
  const noteId = options.noteId ?? 'n-1'
  const host: FakeHost = {
    bridge: null as unknown as FakeBridge,
    noteId,
    note: noteRecord(noteId, options.note),
    tags: options.tags ?? [],
    settings: options.settings ?? {},
    scope: options.scope ?? 'scope-a',
    revision: 0,
    requests: [],
    silent: new Set(),
    refuse: new Map(),
    held: [],
    payload() {
      host.revision++
      return {
        snapshot: {
          categories: [copy(host.note), { id: 'todo', kind: 1, title: '待办' }],
          tags: copy(host.tags),
          settings: { ...copy(host.settings), activeCategoryId: noteId },
        } as never,
        timelineTodos: [],
        associations: {},
        scope: host.scope,
        updates: null,
        revision: host.revision,
      }
    },
    push(change = {}) {
      Object.assign(host.note, change)
      host.bridge.deliver(NOTE_WINDOW_STATE_EVENT, host.payload(), 'main')
    },
    answer(request) {
      const reply = (body: Omit<NoteWindowReply, 'id'>) =>
        queueMicrotask(() => host.bridge.deliver(NOTE_WINDOW_REPLY_EVENT, { id: request.id, ...body }))
      const refused = host.refuse.get(request.kind)
      if (refused) return reply({ error: refused })
      switch (request.kind) {
        case 'load':
        case 'reload':
          return reply({ value: host.payload() })
        case 'save':
        case 'preview': {
          const { base, patch } = request.value as NoteSaveValue
          for (const [key, value] of Object.entries(patch)) {
            const stored = json(host.note[key])
            if (key !== 'titleReferences' && stored !== json(base[key]) && stored !== json(value)) return reply({ error: HOST_CONFLICT_TEXT })
          }
          Object.assign(host.note, copy(patch))
          host.revision++
          return reply({ value: { note: { ...copy(host.note), privacyEditToken: null }, tags: copy(host.tags), revision: host.revision } })
        }
        default:
          return reply({ value: null })
      }
    },
    kinds: () => host.requests.map((request) => request.kind),
    of: (kind) => host.requests.filter((request) => request.kind === kind),
    first(kind) {
      const request = host.of(kind)[0]
      if (!request) throw new Error(`no ${kind} request`)
      return request
    },
  }
  host.bridge = createFakeBridge(`note-${noteId}`, (command, args) => {
    if (command === NativeCommand.note_window_request) {
      const request = copy((args as { request: NoteWindowRequest }).request)
      host.requests.push(request)
      if (host.silent.has(request.kind)) host.held.push(request)
      else host.answer(request)
      return null
    }
    return options.answer?.(command, args) ?? null
  })
  return host
}
