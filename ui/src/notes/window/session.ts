// The note window's store glue. The window owns no data: its `app` store loads through the `load`
// request, and every change goes back to the main panel as a patch against the note as last confirmed
// (the base). Pushed payloads are merged field group by field group so that a local draft is never
// overwritten by a change made elsewhere; such a clash puts the window into conflict state instead.
import { ref, watch, type Ref } from 'vue'
import { isNote } from '../../model/categories'
import type { CategoryRecord, JsonValue, Settings, TagRecord } from '../../model/records'
import { listen, type Unlisten } from '../../native/event'
import { errorText } from '../../native/invoke'
import { MAIN_LABEL } from '../../shell/native-commands'
import type { Persistence } from '../../stores/app/persistence'
import type { AppStore } from '../../stores/app'
import type { NoteWindowChannel } from './channel'
import {
  NOTE_CONFLICT_MARK,
  NOTE_WINDOW_FLUSH_EVENT,
  NOTE_WINDOW_STATE_EVENT,
  NOTE_WINDOW_UNAVAILABLE_EVENT,
  PRIVACY_FORCE_LOCK_EVENT,
  QUIET_KEYS,
  type NotePatch,
  type NotePrivateFlushValue,
  type NoteSaveReply,
  type NoteSaveValue,
  type NoteWindowStatePayload,
  type NoteWindowTimelineTodo,
} from './protocol'

export const PREVIEW_DELAY_MS = 100
export const ACCOUNT_DATA_LOCKED = 'ACCOUNT_DATA_LOCKED'

// The main panel's "this window belongs to another account" refusals, with either colon or none.
export function isAccountDataLocked(text: string): boolean {
  if (!text.startsWith(ACCOUNT_DATA_LOCKED)) return false
  const rest = text.slice(ACCOUNT_DATA_LOCKED.length)
  return rest === '' || rest.startsWith(':') || rest.startsWith('：')
}

export const SESSION_TEXTS = {
  notLoaded: '便签尚未加载',
  payloadConflict: '另一窗口已更新内容，当前草稿未被覆盖。可复制草稿后重新载入。',
  replyConflict: '另一窗口已更新便签，当前草稿未被覆盖，请复制草稿或重新载入。',
  privateFlushFailed: '最后一次隐私草稿未能确认保存，请解锁后检查内容',
  draftNotSaved: '独立便签草稿尚未保存',
  notSaved: '便签尚未保存',
  closeNotSaved: '便签尚未保存，请稍后再关闭',
  notEditable: '当前便签不可编辑',
  flushFailed: '当前便签尚未保存',
} as const

type Group = 'title' | 'content' | 'tagIds'
const GROUPS: Record<Group, readonly string[]> = { title: ['title', 'titleReferences'], content: ['content'], tagIds: ['tagIds'] }
const PRIVATE_GROUPS: readonly Group[] = ['title', 'content']
// Always the main panel's: a window never holds its own version of these.
const INCOMING_FIELDS = ['privacyLocked', 'privacyProtected', 'privacyEditToken', 'deletedAt', 'isArchived', 'updatedAt'] as const

const json = (value: unknown) => JSON.stringify(value === undefined ? null : value)
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T
const fieldOf = (note: CategoryRecord, key: string) => (key === 'titleReferences' ? (note.titleReferences ?? []) : note[key])
const groupText = (note: CategoryRecord, group: Group) => json(GROUPS[group].map((key) => fieldOf(note, key)))

// The changed fields of `note` against `base`; the title travels with its references.
export function notePatch(base: CategoryRecord, note: CategoryRecord, groups: readonly Group[] = ['title', 'content', 'tagIds']): NotePatch {
  const patch: Record<string, unknown> = {}
  for (const group of groups) {
    if (groupText(base, group) === groupText(note, group)) continue
    for (const key of GROUPS[group]) patch[key] = copy(fieldOf(note, key))
  }
  return patch as NotePatch
}

export interface NoteMerge {
  note: CategoryRecord
  base: CategoryRecord
  conflict: boolean
}

// Three-way merge of one note. A group edited here only stays; edited elsewhere only, it is taken;
// edited on both sides to different values, the draft stays, the base keeps the old value (so that
// saving it fails as a conflict) and the merge reports the clash.
export function mergeNote(local: CategoryRecord, base: CategoryRecord, incoming: CategoryRecord): NoteMerge {
  const note: CategoryRecord = { ...copy(incoming) }
  const merged: CategoryRecord = { ...copy(incoming) }
  let conflict = false
  for (const group of Object.keys(GROUPS) as Group[]) {
    const mine = groupText(local, group)
    const theirs = groupText(incoming, group)
    if (mine === theirs || mine === groupText(base, group)) continue
    const source = groupText(base, group) === theirs ? null : base
    if (source) conflict = true
    for (const key of GROUPS[group]) {
      note[key] = copy(fieldOf(local, key))
      if (source) merged[key] = copy(fieldOf(source, key))
    }
  }
  for (const key of INCOMING_FIELDS) note[key] = incoming[key] as never
  return { note, base: merged, conflict }
}

export interface NoteWindowSessionOptions {
  noteId: string
  channel: NoteWindowChannel
  // The window's store, once it exists (the persistence is handed to it at creation).
  store: () => AppStore
  // The window title follows the note's.
  setTitle?: (title: string) => void
}

export type NoteWindowSession = ReturnType<typeof createNoteWindowSession>

export function createNoteWindowSession(options: NoteWindowSessionOptions) {
  const { noteId, channel } = options
  const store = () => options.store()
  // The window's state the page shows.
  const ready = ref(false)
  const conflict = ref('')
  const unavailable = ref('')
  const error = ref('')
  const timelineTodos = ref<NoteWindowTimelineTodo[]>([]) as Ref<NoteWindowTimelineTodo[]>
  const associations = ref<Record<string, JsonValue[]>>({})

  let payload: NoteWindowStatePayload | null = null
  let staged: NoteWindowStatePayload | null = null
  let pendingPayload: NoteWindowStatePayload | null = null
  let base: CategoryRecord | null = null
  let lastRevision = -1
  let disposed = false
  let locking = false
  let sends: Promise<unknown> = Promise.resolve()
  let privateFlushing: Promise<void> | null = null
  let previewTimer: ReturnType<typeof setTimeout> | null = null
  let previewRunning = false
  let previewWanted = false
  let stopWatch: (() => void) | null = null

  const currentNote = (): CategoryRecord | null => store().snapshot.categories.find((c) => c.id === noteId && isNote(c)) ?? null
  const locked = () => locking || !!currentNote()?.privacyLocked
  // Whether the window may send changes at all.
  const writable = () => ready.value && !conflict.value && !unavailable.value && store().mutationsAllowed

  function report(failure: unknown): void {
    const text = errorText(failure)
    if (!text) return
    if (text.includes(NOTE_CONFLICT_MARK)) conflict.value = text
    else if (isAccountDataLocked(text)) unavailable.value = text
    else error.value = text
  }

  function replaceNote(next: CategoryRecord): void {
    const local = currentNote()
    if (!local) return
    for (const key of Object.keys(local)) if (!(key in next)) delete local[key]
    Object.assign(local, next)
  }

  function showTitle(): void {
    const title = currentNote()?.title ?? ''
    options.setTitle?.(`${title} - Quorvelle`)
  }

  // Settings: the payload's, except this window's unsaved quiet hours and timeline view of the note.
  function mergeSettings(previous: Settings | null, incoming: Settings): Settings {
    const local = store().snapshot.settings
    const next: Settings = copy(incoming)
    if (!previous || !hasUnsavedChanges()) return next
    for (const key of QUIET_KEYS) if (json(local[key]) !== json(previous[key])) next[key] = copy(local[key])
    const viewOf = (settings: Settings) => (settings.timelineViewById as Record<string, unknown> | undefined)?.[noteId]
    if (json(viewOf(local)) !== json(viewOf(previous)))
      next.timelineViewById = { ...((next.timelineViewById as Record<string, unknown> | undefined) ?? {}), [noteId]: copy(viewOf(local)) }
    return next
  }

  // Tags of the store that the last payload did not know: made here and not yet saved.
  function localTags(known: readonly TagRecord[]): TagRecord[] {
    const ids = new Set(known.map((tag) => tag.id))
    return store().snapshot.tags.filter((tag) => !ids.has(tag.id))
  }

  async function applyPayload(incomingPayload: NoteWindowStatePayload): Promise<void> {
    if (disposed || incomingPayload.revision < lastRevision) return
    if (!ready.value || privateFlushing) {
      if (!pendingPayload || pendingPayload.revision <= incomingPayload.revision) pendingPayload = incomingPayload
      return
    }
    lastRevision = incomingPayload.revision
    const app = store()
    const snapshot = app.normalise(incomingPayload.snapshot)
    const incoming = snapshot.categories.find((c) => c.id === noteId && isNote(c))
    if (!incoming) return
    const isLocked = !!incoming.privacyLocked
    timelineTodos.value = isLocked ? [] : copy(incomingPayload.timelineTodos ?? [])
    associations.value = isLocked ? {} : copy(incomingPayload.associations ?? {})
    if (isLocked) {
      // From here on only the private flush may carry the draft.
      locking = true
      try {
        await privateFlush()
      } finally {
        locking = false
      }
      if (disposed) return
      replaceNote(copy(incoming))
      base = copy(incoming)
      conflict.value = ''
    } else {
      const local = currentNote()
      const merged = local && base ? mergeNote(local, base, incoming) : { note: copy(incoming), base: copy(incoming), conflict: false }
      replaceNote(merged.note)
      base = merged.base
      if (merged.conflict) conflict.value = SESSION_TEXTS.payloadConflict
    }
    const previous = payload
    const kept = localTags(previous?.snapshot.tags ?? []).filter((tag) => !snapshot.tags.some((known) => known.id === tag.id))
    const settings = mergeSettings(previous?.snapshot.settings ?? null, snapshot.settings)
    const note = currentNote()
    app.snapshot.categories = snapshot.categories.map((category) => (category.id === noteId && note ? note : category))
    app.snapshot.tags = [...snapshot.tags, ...kept]
    if (snapshot.privacy !== undefined) app.snapshot.privacy = snapshot.privacy
    else delete app.snapshot.privacy
    app.snapshot.settings = settings
    payload = { ...incomingPayload, snapshot: copy(snapshot) }
    app.applyExternalTheme(settings.themeId)
    showTitle()
    await applyPending()
  }

  function saveValue(): NoteSaveValue | null {
    const note = currentNote()
    if (!payload || !base || !note) return null
    const settings = store().snapshot.settings
    const loaded = payload.snapshot.settings
    const value: NoteSaveValue = { base: copy(base), patch: notePatch(base, note), newTags: copy(localTags(payload.snapshot.tags)) }
    const entry = (from: Settings, key: string) => (from[key] as Record<string, JsonValue> | undefined)?.[noteId]
    if (json(entry(settings, 'timelineViewById')) !== json(entry(loaded, 'timelineViewById'))) {
      value.view = copy(entry(settings, 'timelineViewById') ?? null)
      value.viewBase = copy(entry(loaded, 'timelineViewById') ?? null)
    }
    const quiet = QUIET_KEYS.filter((key) => json(settings[key]) !== json(loaded[key]))
    if (quiet.length) {
      value.quiet = Object.fromEntries(quiet.map((key) => [key, copy((settings[key] ?? null) as JsonValue)]))
      value.quietBase = Object.fromEntries(QUIET_KEYS.map((key) => [key, copy((loaded[key] ?? null) as JsonValue)]))
    }
    if (json(entry(settings, 'timelineArchiveById')) !== json(entry(loaded, 'timelineArchiveById'))) {
      value.archiveRule = copy(entry(settings, 'timelineArchiveById') ?? null)
      value.archiveBase = copy(entry(loaded, 'timelineArchiveById') ?? null)
    }
    return value
  }

  const nothingToSend = (value: NoteSaveValue) =>
    !Object.keys(value.patch).length && value.view === undefined && value.quiet === undefined && value.archiveRule === undefined

  function takeReply(reply: NoteSaveReply, sent: CategoryRecord, value: NoteSaveValue): void {
    if (disposed || !payload || reply.revision < lastRevision) return
    lastRevision = reply.revision
    const app = store()
    payload.snapshot.tags = copy(reply.tags)
    if (value.archiveRule !== undefined)
      payload.snapshot.settings.timelineArchiveById = { ...((payload.snapshot.settings.timelineArchiveById as Record<string, unknown> | undefined) ?? {}), [noteId]: copy(value.archiveRule) }
    const local = currentNote()
    if (!local || (local.privacyLocked && !reply.note.privacyLocked)) return
    const merged = mergeNote(local, sent, reply.note)
    replaceNote(merged.note)
    base = merged.base
    if (merged.conflict) conflict.value = SESSION_TEXTS.replyConflict
    const known = new Set(reply.tags.map((tag) => tag.id))
    const used = new Set(sent.tagIds ?? [])
    app.snapshot.tags = [...copy(reply.tags), ...app.snapshot.tags.filter((tag) => !known.has(tag.id) && !used.has(tag.id))]
    showTitle()
  }

  async function sendChange(kind: 'save' | 'preview'): Promise<void> {
    if (!payload) {
      if (kind === 'save') throw new Error(SESSION_TEXTS.notLoaded)
      return
    }
    if (locked()) return
    const value = saveValue()
    if (!value || (kind === 'preview' && nothingToSend(value))) return
    const version = channel.version
    const sent = copy(currentNote()!)
    const reply = await channel.send<NoteSaveReply>(kind, value)
    if (channel.version !== version) return
    takeReply(reply, sent, value)
  }

  // Sends run one after another; a failure of one does not stop the next.
  function queue(kind: 'save' | 'preview'): Promise<void> {
    const run = sends.then(() => sendChange(kind))
    sends = run.catch(() => undefined)
    return run
  }

  function schedulePreview(): void {
    previewWanted = true
    if (previewTimer !== null || previewRunning || disposed) return
    previewTimer = setTimeout(() => {
      previewTimer = null
      void runPreview()
    }, PREVIEW_DELAY_MS)
  }

  async function runPreview(): Promise<void> {
    previewWanted = false
    previewRunning = true
    const version = channel.version
    try {
      await queue('preview')
    } catch (failure) {
      if (channel.version === version) report(failure)
    } finally {
      previewRunning = false
      if (previewWanted && !disposed) {
        previewWanted = false
        schedulePreview()
      }
    }
  }

  // The last draft of a protected note, before it is locked.
  function privateFlush(): Promise<void> {
    if (privateFlushing) return privateFlushing
    const note = currentNote()
    if (!note || !base || !note.privacyProtected || note.privacyLocked || conflict.value) return Promise.resolve()
    const patch = notePatch(base, note, PRIVATE_GROUPS)
    if (!Object.keys(patch).length) return Promise.resolve()
    const value: NotePrivateFlushValue = { base: copy(base), patch, updatedAt: note.updatedAt }
    const running: Promise<void> = channel
      .send('private-flush', value)
      .then(() => undefined)
      .catch(() => {
        error.value = SESSION_TEXTS.privateFlushFailed
      })
      .finally(() => {
        if (privateFlushing === running) privateFlushing = null
      })
    privateFlushing = running
    return running
  }

  async function applyPending(): Promise<void> {
    const next = pendingPayload
    pendingPayload = null
    if (next && ready.value) await applyPayload(next)
  }

  async function forceLock(): Promise<void> {
    await privateFlush()
    pendingPayload = null
    const note = currentNote()
    if (note) {
      note.content = ''
      note.privacyLocked = true
      note.privacyEditToken = null
      note.tagIds = []
    }
    if (base) base = { ...base, content: '', privacyLocked: true, privacyEditToken: null, tagIds: [] }
    timelineTodos.value = []
    associations.value = {}
  }

  function hasUnsavedChanges(): boolean {
    const note = currentNote()
    if (store().hasUnsavedChanges()) return true
    return !!note && !!base && Object.keys(notePatch(base, note)).length > 0
  }

  // Answers the main panel's "save now" with `flushed`.
  async function answerFlush(id: string): Promise<void> {
    let failure: string | null = null
    try {
      await privateFlushing
      await applyPending()
      if (!locked()) {
        const app = store()
        if (conflict.value || ((unavailable.value || !app.mutationsAllowed) && hasUnsavedChanges())) throw new Error(app.lastError || SESSION_TEXTS.draftNotSaved)
        if (!(await app.flushBeforeExit())) throw new Error(app.lastError || SESSION_TEXTS.draftNotSaved)
      }
    } catch (caught) {
      failure = errorText(caught) || SESSION_TEXTS.draftNotSaved
    }
    await channel.send('flushed', { id, error: failure })
  }

  // Saves what can be saved before the window goes; false keeps it open.
  async function prepareClose(ask: (message: string) => Promise<boolean>): Promise<boolean> {
    await privateFlushing
    const app = store()
    if (!ready.value || locked()) return true
    if (!writable()) {
      if (!hasUnsavedChanges()) return true
      return ask('这条便签已不可编辑，关闭会放弃当前未保存草稿。请先复制需要保留的内容。')
    }
    if (await app.flushBeforeExit()) return true
    error.value = app.lastError || SESSION_TEXTS.closeNotSaved
    return false
  }

  function watchContent(): void {
    stopWatch?.()
    stopWatch = watch(
      () => currentNote()?.content,
      (now, before) => {
        if (now !== before && writable() && !locked()) schedulePreview()
      },
    )
  }

  // After the store's first load: the base, the loaded payload, the held pushes.
  async function start(): Promise<void> {
    const app = store()
    await app.initialize()
    if (!app.ready || !payload) throw new Error(app.lastError || SESSION_TEXTS.notLoaded)
    const note = currentNote()
    if (!note) throw new Error(SESSION_TEXTS.notLoaded)
    base = copy(note)
    lastRevision = payload.revision
    const isLocked = !!note.privacyLocked
    timelineTodos.value = isLocked ? [] : copy(payload.timelineTodos ?? [])
    associations.value = isLocked ? {} : copy(payload.associations ?? {})
    ready.value = true
    showTitle()
    await applyPending()
    watchContent()
  }

  // Drops the draft and loads the note afresh.
  async function reload(): Promise<void> {
    channel.reset()
    const next = await channel.send<NoteWindowStatePayload>('reload')
    const app = store()
    ready.value = false
    stopWatch?.()
    app.unloadProfile()
    staged = next
    payload = null
    base = null
    lastRevision = -1
    conflict.value = ''
    unavailable.value = ''
    error.value = ''
    await start()
  }

  const persistence: Persistence = {
    async load() {
      const loaded = staged ?? (await channel.send<NoteWindowStatePayload>('load'))
      staged = null
      channel.scope = typeof loaded.scope === 'string' ? loaded.scope : ''
      payload = { ...loaded, snapshot: store().normalise(loaded.snapshot) }
      return loaded.snapshot
    },
    async save() {
      try {
        await queue('save')
      } catch (failure) {
        // Other failures stay the store's last error; an account switch the store would drop.
        const text = errorText(failure)
        if (text.includes(NOTE_CONFLICT_MARK) || isAccountDataLocked(text)) report(failure)
        throw failure
      }
    },
    // Quiet hours and the timeline view are settings of the account: they travel with a save.
    async savePreferences() {
      const value = saveValue()
      if (value && !nothingToSend(value)) await persistence.save(store().snapshot)
    },
  }

  // The main panel's pushes; registered before the first load so that none is missed.
  async function installListeners(): Promise<() => void> {
    // The note's pushes are the main panel's alone; another window's are dropped.
    const stops: Unlisten[] = await Promise.all([
      listen<NoteWindowStatePayload>(NOTE_WINDOW_STATE_EVENT, ({ payload: pushed, source }) => {
        if (source === MAIN_LABEL && pushed && typeof pushed === 'object') applyPayload(pushed).catch(report)
      }),
      listen<unknown>(NOTE_WINDOW_UNAVAILABLE_EVENT, ({ payload: text, source }) => {
        if (source === MAIN_LABEL) unavailable.value = errorText(text) || SESSION_TEXTS.notEditable
      }),
      listen<unknown>(PRIVACY_FORCE_LOCK_EVENT, () => void forceLock()),
      listen<{ id?: unknown }>(NOTE_WINDOW_FLUSH_EVENT, ({ payload: request, source }) => {
        if (source === MAIN_LABEL && typeof request?.id === 'string') answerFlush(request.id).catch((failure: unknown) => console.error('note-window-flush', failure))
      }),
    ])
    return () => stops.forEach((stop) => stop())
  }

  function dispose(): void {
    disposed = true
    stopWatch?.()
    if (previewTimer !== null) clearTimeout(previewTimer)
    previewTimer = null
    channel.reset()
  }

  return {
    ready,
    conflict,
    unavailable,
    error,
    timelineTodos,
    associations,
    persistence,
    installListeners,
    start,
    reload,
    applyPayload,
    forceLock,
    answerFlush,
    prepareClose,
    privateFlush,
    hasUnsavedChanges,
    writable,
    locked,
    report,
    dispose,
    // The confirmed note, for tests and the close check.
    base: () => base,
  }
}
