// Batches changes into saves: a content change arms a save 420 ms later, a device preference change
// arms the smaller preference save, a running save picks up changes made meanwhile on a second pass,
// and failures are retried with a growing delay.
import { errorText } from '../../native/invoke'
import type { TimelineRemarkDraft } from '../../model/records'
import type { StoreCore } from './core'

export const SAVE_DELAY_MS = 420
export const WINDOW_SAVE_DELAY_MS = 1000
export const SAVING_INDICATOR_MS = 300
export const RETRY_DELAYS_MS = [500, 1500, 5000, 15000] as const
export const RETRY_LATER_MS = 30000
export const NOTE_CONFLICT = 'NOTE_CONFLICT'
export const ACCOUNT_DATA_LOCKED = 'ACCOUNT_DATA_LOCKED'
export const CLOUD_SYNC_DIRTY_EVENT = 'cloud-sync-dirty'

export function retryDelay(attempt: number): number {
  return RETRY_DELAYS_MS[attempt] ?? RETRY_LATER_MS
}

type Timer = ReturnType<typeof setTimeout> | null

export function createSaveLoop(core: StoreCore) {
  const { ready, saving, savePending, noteSavePending, noteSavedAtById, lastError, mutationsAllowed, dataTransferBusy, profile } = core
  let content = 0
  let savedContent = 0
  let preferences = 0
  let savedPreferences = 0
  let retries = 0
  let contentTimer: Timer = null
  let preferenceTimer: Timer = null
  let retryTimer: Timer = null
  let indicatorTimer: Timer = null
  let running: Promise<void> | null = null
  let uploadsFlush: (() => Promise<unknown>) | null = null
  // By to-do id; sent with the next snapshot save.
  const pendingRemarks = new Map<string, TimelineRemarkDraft>()
  const pendingNotes = new Set<string>()

  const contentUnsaved = () => savedContent < content
  const preferencesUnsaved = () => savedPreferences < preferences
  const anyUnsaved = () => contentUnsaved() || preferencesUnsaved()

  function clear(timer: Timer): null {
    if (timer !== null) clearTimeout(timer)
    return null
  }

  function updateIndicator(): void {
    if (!contentUnsaved()) {
      indicatorTimer = clear(indicatorTimer)
      saving.value = false
      return
    }
    if (saving.value || indicatorTimer !== null) return
    const token = profile.token
    indicatorTimer = setTimeout(() => {
      indicatorTimer = null
      if (ready.value && profile.token === token && contentUnsaved()) saving.value = true
    }, SAVING_INDICATOR_MS)
  }

  function countContentChange(): void {
    content++
    if (typeof window !== 'undefined') window.dispatchEvent(new Event(CLOUD_SYNC_DIRTY_EVENT))
    savePending.value = true
    if (running) updateIndicator()
  }

  function schedulePreferenceSave(delay = SAVE_DELAY_MS): void {
    core.changes.value++
    if (dataTransferBusy.value || !ready.value) return
    preferences++
    preferenceTimer = clear(preferenceTimer)
    preferenceTimer = setTimeout(() => {
      preferenceTimer = null
      if (preferencesUnsaved()) void runSave()
    }, delay)
  }

  function scheduleSave(delay = SAVE_DELAY_MS): void {
    core.contentChanges.value++
    core.changes.value++
    if (dataTransferBusy.value || !ready.value) return
    if (!mutationsAllowed.value) {
      schedulePreferenceSave(delay)
      return
    }
    countContentChange()
    contentTimer = clear(contentTimer)
    retryTimer = clear(retryTimer)
    contentTimer = setTimeout(() => {
      contentTimer = null
      void runSave()
    }, delay)
  }

  const scheduleWindowSave = () => schedulePreferenceSave(WINDOW_SAVE_DELAY_MS)

  function saved(): void {
    lastError.value = ''
    retries = 0
    retryTimer = clear(retryTimer)
    core.env.announceSaved(Date.now())
  }

  function armRetry(): void {
    if (!anyUnsaved()) return
    const delay = retryDelay(retries)
    retries++
    retryTimer = clear(retryTimer)
    retryTimer = setTimeout(() => {
      retryTimer = null
      void runSave()
    }, delay)
  }

  async function passes(token: number): Promise<void> {
    const { persistence } = core.env
    while (anyUnsaved()) {
      if (!ready.value || profile.token !== token) return
      const generation = content
      const preferenceGeneration = preferences
      const copy = core.raw()
      if (!mutationsAllowed.value || generation <= savedContent) {
        if (savedPreferences < preferenceGeneration) {
          await persistence.savePreferences(copy)
          if (profile.token !== token) return
          savedPreferences = preferenceGeneration
          preferenceTimer = clear(preferenceTimer)
          saved()
        }
        if (!mutationsAllowed.value) break
        continue
      }
      const remarks = [...pendingRemarks.values()]
      await persistence.save(copy, remarks.length ? remarks : undefined)
      if (profile.token !== token) return
      for (const remark of remarks) if (pendingRemarks.get(remark.todoId) === remark) pendingRemarks.delete(remark.todoId)
      savedContent = generation
      savedPreferences = Math.max(savedPreferences, preferenceGeneration)
      updateIndicator()
      if (!preferencesUnsaved()) preferenceTimer = clear(preferenceTimer)
      saved()
    }
    if (profile.token !== token || anyUnsaved()) return
    savePending.value = false
    const at = Date.now()
    if (pendingNotes.size) noteSavedAtById.value = { ...noteSavedAtById.value, ...Object.fromEntries([...pendingNotes].map((id) => [id, at])) }
    pendingNotes.clear()
    noteSavePending.value = false
  }

  // One save run at a time; callers during a run share it.
  function runSave(): Promise<void> {
    if (dataTransferBusy.value || !ready.value) return Promise.resolve()
    if (running) return running
    if (!anyUnsaved()) return Promise.resolve()
    const token = profile.token
    contentTimer = clear(contentTimer)
    preferenceTimer = clear(preferenceTimer)
    savePending.value = true
    updateIndicator()
    const run: Promise<void> = passes(token)
      .catch((error: unknown) => {
        if (profile.token !== token) return
        savePending.value = true
        const message = errorText(error)
        lastError.value = message
        if (message.includes(NOTE_CONFLICT)) {
          retries = 0
          retryTimer = clear(retryTimer)
        } else if (message.includes(ACCOUNT_DATA_LOCKED)) {
          lastError.value = ''
          retryTimer = clear(retryTimer)
        } else armRetry()
      })
      .finally(() => {
        if (profile.token === token) {
          indicatorTimer = clear(indicatorTimer)
          saving.value = false
        }
        if (running === run) running = null
      })
    running = run
    return run
  }

  async function saveNow(force = false): Promise<void> {
    if (force) core.contentChanges.value++
    core.changes.value++
    if (!ready.value) return
    if (force && mutationsAllowed.value) countContentChange()
    contentTimer = clear(contentTimer)
    if (!anyUnsaved()) return
    let stalls = 0
    while (anyUnsaved()) {
      const before = [savedContent, savedPreferences]
      await runSave()
      if (lastError.value !== '') return
      if (before[0] === savedContent && before[1] === savedPreferences) {
        if (++stalls >= 2) return
      } else stalls = 0
    }
  }

  async function saveContentNow(): Promise<void> {
    if (contentUnsaved()) await saveNow()
  }

  function registerNoteUploadsFlush(flush: () => Promise<unknown>): () => void {
    uploadsFlush = flush
    return () => {
      if (uploadsFlush === flush) uploadsFlush = null
    }
  }

  async function flushPendingNoteUploads(): Promise<boolean> {
    const flush = uploadsFlush
    if (!flush) return true
    try {
      await flush()
      return true
    } catch (error) {
      lastError.value = errorText(error)
      return false
    }
  }

  // Callers stop switching accounts, closing a note window, replacing data or exiting on false.
  async function flushBeforeExit(): Promise<boolean> {
    if (mutationsAllowed.value) {
      if (!(await flushPendingNoteUploads())) return false
      await saveNow()
      return lastError.value === '' && !anyUnsaved()
    }
    if (preferencesUnsaved()) await runSave()
    return !preferencesUnsaved() && lastError.value === ''
  }

  function setMutationsAllowed(allowed: boolean): void {
    const was = mutationsAllowed.value
    mutationsAllowed.value = allowed
    if (was || !allowed || !ready.value || !anyUnsaved()) return
    const token = profile.token
    setTimeout(() => {
      if (profile.token === token && mutationsAllowed.value) void runSave()
    }, 0)
  }

  function markNoteChanged(noteId: string): void {
    pendingNotes.add(noteId)
    noteSavePending.value = true
  }

  function queueTimelineRemark(draft: TimelineRemarkDraft): void {
    pendingRemarks.set(draft.todoId, draft)
  }

  // Forgets every generation, timer and queued item, as an unload or a fresh load needs.
  function reset(options: { keepQueues?: boolean } = {}): void {
    contentTimer = clear(contentTimer)
    preferenceTimer = clear(preferenceTimer)
    retryTimer = clear(retryTimer)
    indicatorTimer = clear(indicatorTimer)
    content = savedContent = preferences = savedPreferences = 0
    retries = 0
    if (options.keepQueues) return
    running = null
    pendingRemarks.clear()
    pendingNotes.clear()
  }

  return {
    scheduleSave,
    schedulePreferenceSave,
    scheduleWindowSave,
    runSave,
    saveNow,
    saveContentNow,
    hasUnsavedChanges: anyUnsaved,
    hasUnsavedContentChanges: contentUnsaved,
    flushBeforeExit,
    registerNoteUploadsFlush,
    flushPendingNoteUploads,
    setMutationsAllowed,
    markNoteChanged,
    queueTimelineRemark,
    pendingTimelineRemark: (todoId: string) => pendingRemarks.get(todoId),
    dropTimelineRemark: (todoId: string) => pendingRemarks.delete(todoId),
    reset,
  }
}

export type SaveLoop = ReturnType<typeof createSaveLoop>
