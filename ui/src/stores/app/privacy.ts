// The store `privacy`: the web side of the privacy lock. It keeps the status the native side sends,
// masks locked notes in the working copy of `app`, and runs every lock action through `privacy_action`.
// Late answers are dropped by a generation number that moves whenever the lock state is reset here.
import { defineStore } from 'pinia'
import { computed, nextTick, ref, watch } from 'vue'
import { isNote } from '../../model/categories'
import type { AppSnapshot, CategoryRecord } from '../../model/records'
import { hasDesktopBridge } from '../../native/bridge'
import { listen, unlisten, type Unlisten } from '../../native/event'
import { errorText } from '../../native/invoke'
import { acknowledgePrivacySurface, focusMain, loadSnapshot, privacyAction, privacyFlushPrivateNotes, privacyResetPassword, privacySendResetCode, showExportWindow } from '../../shell/native-commands'
import { useAppStore } from './index'

export const PRIVACY_TEXTS = {
  noDesktop: '请在Windows桌面客户端使用隐私锁',
  unsaved: '当前内容尚未保存，请稍后重试',
  surfaceFailed: '隐私内容已隐藏，但窗口状态更新失败：',
  flushFailed: '最后一次隐私草稿保存未完成，请解锁后检查内容',
} as const

export interface PrivacyStatus {
  configured: boolean
  allNotes: boolean
  idleMinutes: number
  idleSeconds?: number | null
  protectedIds: string[]
  protectedGroupIds?: string[]
  unlockedGroupIds?: string[]
  inheritedGroupByNote?: Record<string, string>
  timelineNoteIds?: string[]
  unlockedIds: string[]
  epoch: number
  blockedUntil: number
  surfaceToken?: number
}

export const DEFAULT_PRIVACY_STATUS: Readonly<PrivacyStatus> = Object.freeze({ configured: false, allNotes: false, idleMinutes: 3, protectedIds: [], unlockedIds: [], epoch: 0, blockedUntil: 0 })

export type PrivacyActionName = 'setup' | 'reset' | 'protect' | 'remove' | 'unlock' | 'lock' | 'lock-note' | 'protect-group' | 'remove-group' | 'unlock-group' | 'idle' | 'all' | 'selected' | 'off' | 'export' | 'restore'

export interface PrivacyRequest {
  action: PrivacyActionName
  noteId: string | null
}

// What the store needs from the native side; tests hand in fakes.
export interface PrivacyNative {
  desktop(): boolean
  action(action: string, password: string, noteId: string | null, minutes: number | null): Promise<unknown>
  acknowledge(token: number): Promise<boolean>
  flush(notes: unknown[]): Promise<unknown>
  sendResetCode(phone: string): Promise<unknown>
  resetPassword(phone: string, method: string, credential: string, newPassword: string): Promise<unknown>
  load(): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>
  focusMain(): Promise<unknown>
  showExport(): Promise<unknown>
  settingsWindow(): boolean
}

export const nativePrivacy: PrivacyNative = {
  desktop: () => hasDesktopBridge(),
  action: privacyAction,
  acknowledge: acknowledgePrivacySurface,
  flush: privacyFlushPrivateNotes,
  sendResetCode: privacySendResetCode,
  resetPassword: privacyResetPassword,
  load: loadSnapshot,
  listen: (event, handler) => listen(event, (message) => handler(message.payload)),
  focusMain,
  showExport: showExportWindow,
  settingsWindow: () => new URLSearchParams(window.location.search).get('settings') === '1',
}

// The part of `app` the lock works on.
export interface PrivacyApp {
  ready: boolean
  snapshot: AppSnapshot
  lastError: string
  saveNow(force?: boolean): Promise<unknown>
  flushBeforeExit(): Promise<unknown>
  applyPrivacySnapshot(incoming: AppSnapshot): boolean
}

const isStatus = (value: unknown): value is PrivacyStatus => !!value && typeof value === 'object' && !Array.isArray(value)
const epochOf = (status: unknown) => (isStatus(status) && typeof status.epoch === 'number' ? status.epoch : 0)
// Only an odd, safe, positive integer is a token still waiting for its acknowledgement.
const pendingToken = (token: unknown): token is number => typeof token === 'number' && Number.isSafeInteger(token) && token > 0 && token % 2 === 1

export function lockCategory(category: CategoryRecord): void {
  category.privacyLocked = true
  category.content = ''
  category.privacyEditToken = null
  category.tagIds = []
}

export function createPrivacy(app: PrivacyApp, native: PrivacyNative = nativePrivacy) {
  const request = ref<PrivacyRequest | null>(null)
  const requestGroupId = ref<string | null>(null)
  const busy = ref(false)
  const error = ref('')
  const status = computed<PrivacyStatus>(() => {
    const held = app.snapshot.privacy
    return isStatus(held) ? (held as PrivacyStatus) : (DEFAULT_PRIVACY_STATUS as PrivacyStatus)
  })

  let generation = 0
  let lastEpoch = -1
  let highestToken = 0
  let acknowledgedToken = 0
  let acknowledging: number | null = null
  let parked: PrivacyStatus | null = null
  let exportResolver: ((granted: boolean) => void) | null = null
  let listeners: Promise<Unlisten>[] = []
  let initialized = false
  let stopReadyWatch: (() => void) | null = null

  watch(request, (next) => {
    if (next === null) requestGroupId.value = null
  })

  function open(action: PrivacyActionName, noteId: string | null = null, groupId: string | null = null): void {
    // A reset opened over another dialog stays about that dialog's group.
    if (groupId) requestGroupId.value = groupId
    else if (action === 'unlock-group') requestGroupId.value = noteId
    else if (!(action === 'reset' && request.value)) requestGroupId.value = null
    error.value = ''
    request.value = { action, noteId }
  }

  function close(): void {
    if (!busy.value) request.value = null
  }

  function dismissGroupPrompt(): void {
    if (requestGroupId.value !== null) request.value = null
  }

  function resolveExport(granted: boolean): void {
    const resolver = exportResolver
    exportResolver = null
    resolver?.(granted)
  }

  async function apply(action: PrivacyActionName, password = '', noteId: string | null = null, minutes: number | null = null): Promise<boolean> {
    if (!native.desktop()) {
      error.value = PRIVACY_TEXTS.noDesktop
      return false
    }
    busy.value = true
    error.value = ''
    const started = generation
    const asked = request.value
    try {
      if (action === 'protect' || action === 'protect-group' || action === 'all') await app.saveNow(true)
      // Nothing may still be on its way to the disk in plain text when the lock changes.
      if ((await app.flushBeforeExit()) === false) throw new Error(app.lastError || PRIVACY_TEXTS.unsaved)
      const reply = await native.action(action, password, noteId, minutes)
      if (started !== generation) return false
      app.applyPrivacySnapshot(reply as AppSnapshot)
      lastEpoch = Math.max(lastEpoch, epochOf(app.snapshot.privacy))
      if (action === 'export' || action === 'restore') resolveExport(true)
      return true
    } catch (failure) {
      if (started === generation && asked === request.value) error.value = errorText(failure)
      try {
        const reloaded = await native.load()
        if (started === generation && reloaded) app.applyPrivacySnapshot(reloaded as AppSnapshot)
      } catch {
        // The action's own error is what the user needs to see.
      }
      return false
    } finally {
      busy.value = false
    }
  }

  // The seconds until another code may be asked for; null when the request failed (its text is shown).
  async function sendResetCode(phone: string): Promise<number | null> {
    if (!native.desktop()) {
      error.value = PRIVACY_TEXTS.noDesktop
      return null
    }
    error.value = ''
    try {
      const seconds = Number(await native.sendResetCode(phone))
      return Number.isFinite(seconds) && seconds > 0 ? Math.ceil(seconds) : 0
    } catch (failure) {
      error.value = errorText(failure)
      return null
    }
  }

  // True when the lock password was reset and the dialog closed.
  async function resetPassword(phone: string, method: string, credential: string, newPassword: string): Promise<boolean> {
    if (!native.desktop()) {
      error.value = PRIVACY_TEXTS.noDesktop
      return false
    }
    busy.value = true
    error.value = ''
    const started = generation
    const asked = request.value
    try {
      const reply = await native.resetPassword(phone, method, credential, newPassword)
      if (started !== generation || asked !== request.value || !app.ready) return false
      app.applyPrivacySnapshot(reply as AppSnapshot)
      busy.value = false
      request.value = null
      return true
    } catch (failure) {
      if (started === generation && asked === request.value) error.value = errorText(failure)
      return false
    } finally {
      busy.value = false
    }
  }

  function requireExport(force = false, action: 'export' | 'restore' = 'export'): Promise<boolean> {
    if (!force && !app.snapshot.categories.some((c) => c.privacyProtected === true)) return Promise.resolve(true)
    if (exportResolver) return Promise.resolve(false)
    return new Promise<boolean>((resolve) => {
      exportResolver = resolve
      open(action)
    })
  }

  // A dialog for an export that closes without success answers its export with false.
  watch(request, (next, previous) => {
    if (next === null && previous && (previous.action === 'export' || previous.action === 'restore')) resolveExport(false)
  })

  async function acknowledge(token: unknown): Promise<void> {
    if (!pendingToken(token)) return
    highestToken = Math.max(highestToken, token)
    const started = generation
    await nextTick()
    if (started !== generation || !app.ready || token < highestToken || token <= acknowledgedToken || acknowledging === token) return
    acknowledging = token
    try {
      if (await native.acknowledge(token)) acknowledgedToken = Math.max(acknowledgedToken, token)
    } catch (failure) {
      error.value = PRIVACY_TEXTS.surfaceFailed + errorText(failure)
    } finally {
      if (acknowledging === token) acknowledging = null
    }
  }

  async function flushDrafts(): Promise<void> {
    const drafts = app.snapshot.categories.filter((c) => c.privacyProtected === true && c.privacyLocked !== true && !!c.privacyEditToken).map((c) => ({ ...c }))
    if (drafts.length === 0) return
    try {
      await native.flush(drafts)
    } catch {
      error.value = PRIVACY_TEXTS.flushFailed
    }
  }

  function resetLockState(): void {
    parked = null
    generation += 1
    lastEpoch = -1
    busy.value = false
    request.value = null
    resolveExport(false)
  }

  function forceLock(payload: unknown): void {
    void flushDrafts()
    generation += 1
    const held = app.snapshot.privacy
    if (isStatus(held)) {
      held.unlockedIds = []
      held.unlockedGroupIds = []
      held.epoch = epochOf(held) + 1
    }
    for (const category of app.snapshot.categories) if (category.privacyProtected === true) lockCategory(category)
    busy.value = false
    request.value = null
    void acknowledge(isStatus(payload) ? payload.surfaceToken : undefined)
  }

  function statusChanged(payload: unknown): void {
    if (!app.ready || !isStatus(payload) || epochOf(payload) < lastEpoch) return
    lastEpoch = epochOf(payload)
    const unlocked = new Set(Array.isArray(payload.unlockedIds) ? payload.unlockedIds : [])
    const protectedIds = new Set(Array.isArray(payload.protectedIds) ? payload.protectedIds : [])
    const notes = app.snapshot.categories.filter(isNote)
    if (notes.some((c) => c.privacyProtected === true && c.privacyLocked !== true && !unlocked.has(c.id))) void flushDrafts()
    const { surfaceToken, ...held } = payload
    app.snapshot.privacy = held
    for (const category of notes) {
      category.privacyProtected = protectedIds.has(category.id)
      if (category.privacyProtected && !unlocked.has(category.id)) lockCategory(category)
    }
    void acknowledge(surfaceToken)
  }

  function settingsStatus(payload: unknown): void {
    if (!isStatus(payload)) return
    if (epochOf(payload) < Math.max(epochOf(app.snapshot.privacy), parked ? epochOf(parked) : 0)) return
    const { surfaceToken: _token, ...held } = payload
    if (app.ready) app.snapshot.privacy = held
    else parked = held as PrivacyStatus
  }

  async function initialize(options: { hostSnapshot?: boolean } = {}): Promise<void> {
    if (initialized || !native.desktop()) return
    initialized = true
    stopReadyWatch = watch(
      () => app.ready,
      (ready) => {
        if (!ready) {
          resetLockState()
          return
        }
        const waiting = parked
        parked = null
        if (waiting && epochOf(waiting) >= epochOf(app.snapshot.privacy)) app.snapshot.privacy = waiting
      },
    )
    if (native.settingsWindow()) {
      listeners.push(native.listen('privacy-changed', settingsStatus))
      if (options.hostSnapshot) return
      const loaded = await native.load().catch(() => null)
      if (loaded) app.applyPrivacySnapshot(loaded as AppSnapshot)
      return
    }
    listeners.push(
      native.listen('privacy-export-request', () => {
        void native
          .focusMain()
          .catch(() => undefined)
          .then(() => requireExport())
          .then((granted) => (granted ? native.showExport() : undefined))
          .catch((failure) => (error.value = errorText(failure)))
      }),
      native.listen('privacy-force-lock', forceLock),
      native.listen('privacy-changed', statusChanged),
    )
  }

  function dispose(): void {
    for (const stop of listeners) void unlisten(stop).catch(() => undefined)
    listeners = []
    stopReadyWatch?.()
    stopReadyWatch = null
    initialized = false
    resetLockState()
  }

  return { request, requestGroupId, busy, error, status, open, close, dismissGroupPrompt, apply, sendResetCode, resetPassword, initialize, dispose, requireExport }
}

// A window that does not hold the account's data (the settings window) hands in its own parts before
// the store is first used.
let configured: { app?: PrivacyApp; native?: PrivacyNative } = {}
export function configurePrivacyStore(parts: { app?: PrivacyApp; native?: PrivacyNative }): void {
  configured = parts
}

export const usePrivacyStore = defineStore('privacy', () => createPrivacy(configured.app ?? useAppStore(), configured.native ?? nativePrivacy))
