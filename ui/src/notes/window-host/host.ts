// The main panel's side of its note windows: it answers their requests from the store, keeps one entry
// per window (what it began uploading, what it finished, whether it is saving), pushes the note's state
// to the window when the store changes, and asks the windows to save before the panel needs it.
import type { CommandName } from '../../native/bridge'
import { NativeCommand } from '../../native/commands.generated'
import { watch } from 'vue'
import { isNote } from '../../model/categories'
import { newId } from '../../model/dates'
import type { CategoryRecord, TodoRecord } from '../../model/records'
import { isValidAddress, isValidNoteId, type ReferenceAddress } from '../../model/rich-note/references'
import { emitTo } from '../../native/event'
import { errorText } from '../../native/invoke'
import {
  abortNoteAttachmentUpload,
  closeNoteWindows,
  focusMain,
  openNoteWindow,
  privacyFlushPrivateNotes,
  relayNoteWindowCommand,
  replyNoteWindow,
} from '../../shell/native-commands'
import type { AppStore } from '../../stores/app'
import { NOTE_TEXTS } from '../../stores/app/rules/notes'
import { referenceCandidates } from '../references/candidates'
import { storeRecordCandidates, storeReferenceSources } from '../references/access'
import {
  NOTE_WINDOW_FLUSH_EVENT,
  NOTE_WINDOW_STATE_EVENT,
  NOTE_WINDOW_TIMEOUT_MS,
  NOTE_WINDOW_UNAVAILABLE_EVENT,
  type NotePatch,
  type NoteSaveReply,
  type NoteSaveValue,
  type NoteWindowRequest,
  type NoteWindowTimelineTodo,
} from '../window/protocol'
import { readNoteWindowLayout } from './layout'
import { copyOf, reducedSnapshot, requireLiveNote, statePayload, todoView, watchedText } from './payload'
import { isRelayedCommand } from '../window/native-relay'
import { applySave, checkPatch, checkSettings, contentImageIds, resolveTags, SAVE_TEXTS } from './save'

export const HOST_TEXTS = {
  scopeChanged: 'ACCOUNT_DATA_LOCKED：账号已切换，请重新打开便签',
  signIn: 'ACCOUNT_DATA_LOCKED：请先登录',
  locked: 'ACCOUNT_DATA_LOCKED',
  switched: '账号已切换',
  unknownKind: '不支持的便签请求',
  notSaved: '便签尚未保存',
  flushTimeout: '独立便签尚未确认保存，请检查该窗口',
  disposed: '主面板已关闭',
  privateChanged: '隐私草稿保存状态已变化',
  privateVersion: '隐私草稿版本无效',
  noteLocked: '便签已锁定',
  idInvalid: '便签标识无效',
  notEditable: '当前便签不可编辑',
  targetInvalid: '关联目标无效',
  scopeSwitched: '账号已切换，请重新打开便签',
  noDraft: '当前便签不可生成待办',
  todoInvalid: '待办内容无效',
  linkInvalid: '链接无效',
  todoUnavailable: '待办详情暂不可用',
  command: '不支持的便签操作',
  readOnlyCommand: 'ACCESS_READ_ONLY',
  foreignImage: '图片不属于当前便签',
  upload: '图片上传会话无效',
  globalPrivacy: '请在主面板管理全局隐私设置',
  panelUnsaved: '主面板尚未保存',
} as const

export const PUSH_DELAY_MS = 100

const READS: readonly CommandName[] = [NativeCommand.load_note_attachment_info, NativeCommand.load_note_attachment_chunk]
const UPLOADS: readonly CommandName[] = [NativeCommand.begin_note_attachment_upload, NativeCommand.append_note_attachment_upload, NativeCommand.finish_note_attachment_upload, NativeCommand.abort_note_attachment_upload]
const PRIVACY_ACTIONS = ['unlock', 'lock-note', 'reset-check', 'reset', 'remove']
const PRIVATE_PATCH_KEYS = ['content', 'title', 'titleReferences']

export interface NoteWindowHostOptions {
  store: AppStore
  // The account data scope as the native side reports it now.
  scope(): Promise<string>
  requiresLogin(): boolean
  // The update notice the settings show, handed to the windows as it is.
  updates?(): unknown
  // Opens a new to-do draft from the note in the editor window; absent when the panel has none.
  draftFromNote?: ((noteId: string, source: unknown) => Promise<unknown>) | null
  openTodo?: ((todoId: string) => Promise<unknown>) | null
  newId?: () => string
  now?: () => Date
  log?: (text: string, error: unknown) => void
}

interface WindowEntry {
  label: string
  noteId: string
  scope: string
  uploads: Set<string>
  images: Set<string>
  saving: boolean
  timer: ReturnType<typeof setTimeout> | null
  stopWatch: () => void
  // The note as it was while unlocked with an edit token: what a last private draft is checked against.
  privateBase: CategoryRecord | null
}

interface PendingFlush {
  label: string
  resolve: () => void
  reject: (error: Error) => void
  timer: ReturnType<typeof setTimeout>
}

function fail(text: string): never {
  throw new Error(text)
}
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)

// Comparable instants of stored times; text order when either does not read as a time.
function notOlder(next: string, base: unknown): boolean {
  if (typeof base !== 'string' || base === '') return true
  const a = Date.parse(next.replace(' ', 'T'))
  const b = Date.parse(base.replace(' ', 'T'))
  return Number.isFinite(a) && Number.isFinite(b) ? a >= b : next >= base
}

export function createNoteWindowHost(options: NoteWindowHostOptions) {
  const { store } = options
  const entries = new Map<string, WindowEntry>()
  const flushes = new Map<string, PendingFlush>()
  const log = options.log ?? ((text, error) => console.error(text, error))
  const makeId = options.newId ?? newId
  const now = options.now ?? (() => new Date())
  const updates = () => options.updates?.() ?? null
  let revision = 0
  let queue: Promise<unknown> = Promise.resolve()
  let disposed = false

  // Saves and previews of every window, one after another.
  function queued<T>(work: () => Promise<T>): Promise<T> {
    const run = queue.then(work)
    queue = run.catch(() => {})
    return run
  }

  const emit = (entry: WindowEntry, event: string, payload: unknown) => emitTo(entry.label, event, payload).catch((error: unknown) => log(`${event} ${entry.label}`, error))

  function keepPrivateBase(entry: WindowEntry): void {
    const note = store.snapshot.categories.find((c) => c.id === entry.noteId)
    if (note?.privacyProtected && !note.privacyLocked && note.privacyEditToken) entry.privateBase = copyOf(note)
  }

  function payloadFor(entry: WindowEntry) {
    keepPrivateBase(entry)
    return statePayload(store, entry.noteId, entry.scope, updates(), ++revision)
  }

  // Windows whose save has ended and whose state goes out after the save's reply.
  const pushAfterReply = new Set<WindowEntry>()

  function push(entry: WindowEntry): void {
    if (entries.get(entry.label) !== entry) return
    if (entry.timer !== null) clearTimeout(entry.timer)
    entry.timer = null
    try {
      void emit(entry, NOTE_WINDOW_STATE_EVENT, payloadFor(entry))
    } catch (error) {
      void emit(entry, NOTE_WINDOW_UNAVAILABLE_EVENT, errorText(error))
    }
  }

  async function changed(entry: WindowEntry): Promise<void> {
    // A running save checks the scope itself and pushes once it is answered.
    if (entry.saving) return
    const current = await options.scope().catch(() => null)
    if (entries.get(entry.label) !== entry) return
    if (current !== entry.scope) return void emit(entry, NOTE_WINDOW_UNAVAILABLE_EVENT, HOST_TEXTS.switched)
    if (entry.saving) return
    const note = store.snapshot.categories.find((c) => c.id === entry.noteId)
    if (note?.privacyLocked) return push(entry)
    if (entry.timer !== null) clearTimeout(entry.timer)
    entry.timer = setTimeout(() => push(entry), PUSH_DELAY_MS)
  }

  function register(label: string, noteId: string, scope: string): WindowEntry {
    const known = entries.get(label)
    if (known) return known
    const entry: WindowEntry = { label, noteId, scope, uploads: new Set(), images: new Set(), saving: false, timer: null, stopWatch: () => {}, privateBase: null }
    entries.set(label, entry)
    store.setTimelineNoteDetached(noteId, true)
    entry.stopWatch = watch(
      () => watchedText(store, noteId, updates()),
      () => void changed(entry),
    )
    return entry
  }

  function end(label: string, abortUploads: boolean): void {
    const entry = entries.get(label)
    if (entry) {
      entries.delete(label)
      entry.stopWatch()
      if (entry.timer !== null) clearTimeout(entry.timer)
      if (abortUploads) for (const uploadId of entry.uploads) void abortNoteAttachmentUpload(uploadId).catch((error: unknown) => log(NativeCommand.abort_note_attachment_upload, error))
      if (![...entries.values()].some((other) => other.noteId === entry.noteId)) store.setTimelineNoteDetached(entry.noteId, false)
    }
    for (const [id, flush] of flushes) if (flush.label === label) settleFlush(id, null)
  }

  function settleFlush(id: string, error: string | null): void {
    const flush = flushes.get(id)
    if (!flush) return
    flushes.delete(id)
    clearTimeout(flush.timer)
    if (error === null) flush.resolve()
    else flush.reject(new Error(error))
  }

  const scopeMoved = async (entry: WindowEntry) => (await options.scope()) !== entry.scope

  async function save(entry: WindowEntry, value: NoteSaveValue, immediate: boolean): Promise<NoteSaveReply> {
    const note = requireLiveNote(store, entry.noteId)
    if (!store.mutationsAllowed || note.privacyLocked) fail(SAVE_TEXTS.readOnly)
    if (!isRecord(value) || !isRecord(value.base) || value.base.id !== entry.noteId) fail(SAVE_TEXTS.identity)
    const patch = (value.patch ?? {}) as NotePatch
    checkPatch(note, value.base, patch)
    if (patch.title !== undefined) {
      const error = store.categoryRenameError(note, patch.title)
      if (error) fail(error)
    }
    checkSettings(store, entry.noteId, value)
    const tagIds = resolveTags(store, patch, value.newTags)
    entry.saving = true
    try {
      applySave(store, note, patch, tagIds, value, now)
      store.scheduleSave()
      if (immediate) {
        await store.saveNow()
        if (store.hasUnsavedChanges()) fail(store.lastError || HOST_TEXTS.notSaved)
      }
      if (await scopeMoved(entry)) fail(HOST_TEXTS.locked)
      const stored = requireLiveNote(store, entry.noteId)
      return { note: { ...copyOf(stored), privacyEditToken: null }, tags: copyOf(store.snapshot.tags), revision: ++revision }
    } finally {
      entry.saving = false
      // Pushed once the reply is out: a state newer than the reply would make the window drop it.
      pushAfterReply.add(entry)
    }
  }

  async function privateFlush(entry: WindowEntry, note: CategoryRecord, value: unknown): Promise<null> {
    const base = entry.privateBase
    if (!base || !note.privacyProtected || !note.privacyLocked) fail(HOST_TEXTS.privateChanged)
    if (!isRecord(value) || !isRecord(value.base) || value.base.id !== entry.noteId) fail(SAVE_TEXTS.identity)
    const { patch, updatedAt } = value as Record<string, unknown>
    if (!isRecord(patch) || Object.keys(patch).some((key) => !PRIVATE_PATCH_KEYS.includes(key))) fail(SAVE_TEXTS.field)
    checkPatch(base!, value.base as CategoryRecord, patch as NotePatch)
    if (typeof updatedAt !== 'string' || !notOlder(updatedAt, base!.updatedAt)) fail(HOST_TEXTS.privateVersion)
    const title = (patch as NotePatch).title
    if (title !== undefined && title.trim() !== base!.title) {
      const error = store.categoryRenameError(note, title)
      if (error) fail(error)
    }
    await privacyFlushPrivateNotes([{ ...copyOf(base!), ...copyOf(patch), updatedAt }])
    return null
  }

  async function flushPanel(fallback: string): Promise<void> {
    if (!(await store.flushBeforeExit())) fail(store.lastError || fallback)
  }

  async function privacyAction(entry: WindowEntry, args: Record<string, unknown>): Promise<unknown> {
    if (!PRIVACY_ACTIONS.includes(args.action as string) || (args.noteId !== undefined && args.noteId !== null && args.noteId !== entry.noteId)) fail(HOST_TEXTS.globalPrivacy)
    await flushPanel(HOST_TEXTS.panelUnsaved)
    if (await scopeMoved(entry)) fail(HOST_TEXTS.locked)
    const snapshot = await relayNoteWindowCommand(NativeCommand.privacy_action, { ...args, noteId: entry.noteId })
    store.applyPrivacySnapshot(snapshot as never)
    return reducedSnapshot(snapshot as never, entry.noteId)
  }

  // A window's native command: only the attachment commands of its own note and the privacy actions on it.
  async function relay(entry: WindowEntry, note: CategoryRecord, value: unknown): Promise<unknown> {
    const command = isRecord(value) ? value.command : undefined
    if (!isRelayedCommand(command)) fail(HOST_TEXTS.command)
    const args: Record<string, unknown> = isRecord((value as Record<string, unknown>).args) ? { ...((value as Record<string, unknown>).args as Record<string, unknown>) } : {}
    if (command === NativeCommand.privacy_action) return privacyAction(entry, args)
    if (note.privacyLocked) fail(HOST_TEXTS.noteLocked)
    if ((UPLOADS.includes(command!) || command === NativeCommand.reconcile_note_attachments) && !store.mutationsAllowed) fail(HOST_TEXTS.readOnlyCommand)
    if (READS.includes(command!) && !(contentImageIds(note.content).includes(args.id as string) || entry.images.has(args.id as string))) fail(HOST_TEXTS.foreignImage)
    if ((command === NativeCommand.finish_note_attachment_upload || command === NativeCommand.reconcile_note_attachments) && args.categoryId !== entry.noteId) fail(HOST_TEXTS.foreignImage)
    const uploadId = args.uploadId as string
    if (UPLOADS.includes(command!) && command !== NativeCommand.begin_note_attachment_upload && !entry.uploads.has(uploadId)) fail(HOST_TEXTS.upload)
    if (command === NativeCommand.reconcile_note_attachments) {
      const given = Array.isArray(args.activeIds) ? args.activeIds.filter((id): id is string => typeof id === 'string') : []
      args.activeIds = [...new Set([...given, ...contentImageIds(note.content)])]
    }
    try {
      const result = await relayNoteWindowCommand(command!, args)
      if (command === NativeCommand.begin_note_attachment_upload && typeof result === 'string') entry.uploads.add(result)
      if (command === NativeCommand.finish_note_attachment_upload) {
        entry.uploads.delete(uploadId)
        if (isRecord(result) && typeof result.id === 'string') entry.images.add(result.id)
      }
      return result
    } finally {
      if (command === NativeCommand.abort_note_attachment_upload) entry.uploads.delete(uploadId)
    }
  }

  // Opens a note a link names: archived notes and timeline entries in the panel, others in a window.
  async function openNoteTarget(target: ReferenceAddress, originId = ''): Promise<void> {
    const note = store.snapshot.categories.find((c) => c.id === target.id)
    if (!note || !isNote(note)) fail(NOTE_TEXTS.referenceMissing)
    if (note!.deletedAt) fail(NOTE_TEXTS.referenceTrashed)
    const entryId = typeof target.entryId === 'string' && target.entryId !== '' ? target.entryId : null
    if (note!.isArchived || entryId) {
      await store.openNoteReference(target.id, originId, entryId)
      await focusMain()
      return
    }
    await openNote(target.id)
    store.rememberNoteReferenceTarget(target.id)
  }

  async function openNote(noteId: string, size?: { width: number; height: number } | null): Promise<void> {
    const scope = await options.scope()
    await openNoteWindow(noteId, readNoteWindowLayout(scope, noteId, size ?? null) as Record<string, unknown>)
  }

  function unlocked(note: CategoryRecord, text: string): void {
    if (note.privacyLocked) fail(text)
  }

  function editable(note: CategoryRecord): void {
    if (!store.mutationsAllowed || note.privacyLocked) fail(HOST_TEXTS.notEditable)
  }

  async function keepsScope<T>(entry: WindowEntry, result: T): Promise<T> {
    if (await scopeMoved(entry)) fail(HOST_TEXTS.scopeSwitched)
    return result
  }

  const recordSource = (noteId: string, entryId: unknown): ReferenceAddress => ({ kind: 'note', id: noteId, ...(entryId === undefined || entryId === null ? {} : { entryId: entryId as string }) })

  function validTodoInput(input: unknown): boolean {
    if (!isRecord(input)) return false
    return (
      typeof input.title === 'string' &&
      typeof input.listId === 'string' &&
      (input.dueDate === null || typeof input.dueDate === 'string') &&
      (input.titleReferences === undefined || Array.isArray(input.titleReferences)) &&
      (input.notes === undefined || typeof input.notes === 'string') &&
      (input.remarkDocument === undefined || typeof input.remarkDocument === 'string')
    )
  }

  async function serve(label: string, noteId: string, request: NoteWindowRequest): Promise<unknown> {
    const { kind, value } = request
    if (kind === 'flushed') {
      const answer = isRecord(value) ? value : {}
      const flush = typeof answer.id === 'string' ? flushes.get(answer.id) : undefined
      if (flush && flush.label === label) settleFlush(answer.id as string, typeof answer.error === 'string' ? answer.error : null)
      return null
    }
    const scope = await options.scope()
    if (kind !== 'load' && request.scope !== scope) fail(HOST_TEXTS.scopeChanged)
    if (!store.ready || options.requiresLogin()) fail(HOST_TEXTS.signIn)
    let note = requireLiveNote(store, noteId)
    const entry = register(label, noteId, scope)
    if (entry.noteId !== noteId) fail(SAVE_TEXTS.identity)
    switch (kind) {
      case 'load':
      case 'reload':
        return payloadFor(entry)
      case 'save':
      case 'preview':
        return queued(() => save(entry, value as NoteSaveValue, kind === 'save'))
      case 'private-flush':
        return privateFlush(entry, note, value)
      case 'flush':
        await flushPanel(HOST_TEXTS.notSaved)
        return null
      case 'locate':
        await store.switchCategory(noteId)
        await focusMain()
        return null
      case 'reference-list':
        unlocked(note, HOST_TEXTS.noteLocked)
        return referenceCandidates(storeReferenceSources(store))
      case 'reference-records': {
        unlocked(note, HOST_TEXTS.noteLocked)
        const id = isRecord(value) ? value.id : undefined
        if (!isValidNoteId(id)) fail(HOST_TEXTS.idInvalid)
        return storeRecordCandidates(store, id as string)
      }
      case 'reference-add-association':
      case 'reference-remove-association': {
        editable(note)
        const change = isRecord(value) ? value : {}
        const source = recordSource(noteId, change.entryId)
        if (!isValidAddress(source) || !isValidAddress(change.target)) fail(HOST_TEXTS.targetInvalid)
        if (kind === 'reference-add-association') await store.addAssociation(source as never, change.target as never)
        else await store.removeAssociation(source as never, change.target as never)
        return keepsScope(entry, null)
      }
      case 'open-todo-draft':
        if (!options.draftFromNote || !store.mutationsAllowed || note.privacyLocked) fail(HOST_TEXTS.noDraft)
        await options.draftFromNote!(noteId, value)
        return null
      case 'timeline-create-todo': {
        unlocked(note, HOST_TEXTS.notEditable)
        const { entryId, input } = isRecord(value) ? value : ({} as Record<string, unknown>)
        if (typeof entryId !== 'string' || !isValidAddress(recordSource(noteId, entryId)) || !validTodoInput(input)) fail(HOST_TEXTS.todoInvalid)
        const todo = await store.saveTodoFromTimelineRecord(noteId, entryId as string, input as never)
        return keepsScope(entry, todoView(todo))
      }
      case 'timeline-associate-todo': {
        unlocked(note, HOST_TEXTS.notEditable)
        const { entryId, todoId } = isRecord(value) ? value : ({} as Record<string, unknown>)
        if (typeof entryId !== 'string' || !isValidAddress(recordSource(noteId, entryId)) || !isValidAddress({ kind: 'todo', id: todoId })) fail(HOST_TEXTS.targetInvalid)
        const todo = await store.associateTimelineRecordTodo(noteId, entryId as string, todoId as string)
        return keepsScope(entry, todoView(todo))
      }
      case 'reference-open': {
        unlocked(note, HOST_TEXTS.noteLocked)
        if (!isValidAddress(value)) fail(HOST_TEXTS.linkInvalid)
        const target = value as ReferenceAddress
        if (target.kind === 'note') await openNoteTarget(target, noteId)
        else if (options.openTodo) await options.openTodo(target.id)
        else fail(HOST_TEXTS.todoUnavailable)
        return null
      }
      case 'native':
        note = requireLiveNote(store, noteId)
        return relay(entry, note, value)
      default:
        return fail(HOST_TEXTS.unknownKind)
    }
  }

  async function handleRequest(payload: unknown): Promise<void> {
    if (disposed || !isRecord(payload) || typeof payload.label !== 'string' || !isRecord(payload.request)) return
    const label = payload.label
    const request = payload.request as unknown as NoteWindowRequest
    if (typeof request.id !== 'string') return
    const noteId = typeof payload.noteId === 'string' ? payload.noteId : ''
    let reply: { id: string; value?: unknown; error?: string }
    try {
      const value = await serve(label, noteId, request)
      reply = { id: request.id, value: copyOf(value ?? null) }
    } catch (error) {
      reply = { id: request.id, error: errorText(error) }
    }
    await replyNoteWindow(label, reply).catch((error: unknown) => log(NativeCommand.reply_note_window, error))
    const entry = entries.get(label)
    if (entry && pushAfterReply.delete(entry)) push(entry)
  }

  function flushOne(entry: WindowEntry): Promise<void> {
    const id = makeId()
    return new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => settleFlush(id, HOST_TEXTS.flushTimeout), NOTE_WINDOW_TIMEOUT_MS)
      flushes.set(id, { label: entry.label, resolve, reject, timer })
      emitTo(entry.label, NOTE_WINDOW_FLUSH_EVENT, { id }).catch((error: unknown) => settleFlush(id, errorText(error)))
    })
  }

  return {
    handleRequest,
    // The window of `label` is gone: stop serving it and drop what it left half uploaded.
    closed(label: unknown): void {
      if (typeof label === 'string') end(label, true)
    },
    // Another account's data: no window may go on showing this one's notes.
    async scopeChanged(): Promise<void> {
      for (const label of [...entries.keys()]) end(label, false)
      await closeNoteWindows().catch((error: unknown) => log(NativeCommand.close_note_windows, error))
    },
    async flushAll(): Promise<void> {
      await Promise.all([...entries.values()].map(flushOne))
    },
    openNote,
    openNoteTarget,
    isOpen: (noteId: string) => [...entries.values()].some((entry) => entry.noteId === noteId),
    // Pictures a window of the note finished uploading; its next save may still reference them.
    finishedImages(noteId: string): string[] {
      const ids = new Set<string>()
      for (const entry of entries.values()) if (entry.noteId === noteId) for (const id of entry.images) ids.add(id)
      return [...ids]
    },
    dispose(): void {
      disposed = true
      for (const [id] of flushes) settleFlush(id, HOST_TEXTS.disposed)
      for (const label of [...entries.keys()]) end(label, false)
    },
  }
}

export type NoteWindowHost = ReturnType<typeof createNoteWindowHost>
