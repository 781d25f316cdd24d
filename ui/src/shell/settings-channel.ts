// The settings window's requests to the main panel, which alone holds and writes the account's data:
// "settings-request" to "main", answered by "settings-reply". Each request carries the scope of the
// window's last load, so that a window left open across an account switch never writes into the other
// account.
import type { Bridge } from '../native/bridge'
import { emitTo, listen, type Unlisten } from '../native/event'
import { newId } from '../model/dates'
import { MAIN_LABEL } from './native-commands'
import { createPendingRequests, type ChannelReply } from './request-channel'

export const SETTINGS_REQUEST_EVENT = 'settings-request'
export const SETTINGS_REPLY_EVENT = 'settings-reply'
export const SETTINGS_LABEL = 'settings'

export type SettingsKind = 'bootstrap' | 'load' | 'save' | 'flush' | 'action' | 'account-closure' | 'account-security' | 'invoke'

export interface SettingsRequest {
  id: string
  kind: string
  value: unknown
  scope: string
}

export const SETTINGS_WAIT_MS = 5000
export const SETTINGS_FLUSH_TIMEOUT = '主面板未在规定时间内确认保存，请稍后重试关闭'
export const settingsTimeoutText = (kind: string) => `设置请求超时（${kind}），主面板未返回结果`

// Only these kinds wait a limited time for the panel.
const WAIT_LIMITS: Partial<Record<string, number>> = { bootstrap: SETTINGS_WAIT_MS, flush: SETTINGS_WAIT_MS }

// The settings keys the settings window may change; every other key stays the main panel's.
export const SETTINGS_WINDOW_KEYS: readonly string[] = [
  'autoStart',
  'startHiddenToTray',
  'trayFlashEnabled',
  'systemNotificationEnabled',
  'reminderSoundEnabled',
  'reminderSoundId',
  'weekStartsOn',
  'todoDateMode',
  'overdueTodoMode',
  'showTodoNotesInList',
  'showTodoImagesInList',
  'showTodoProgress',
  'showSubtaskProgress',
  'todoProgressScope',
  'showRailMessageBadge',
  'todoProgressStyle',
  'todoNotesPreviewLines',
  'todoListSortMode',
  'appendNewTodos',
  'showTodoListNumbers',
  'completedSubtasksLast',
  'todayCompletionAnimation',
  'enableNaturalLanguageInput',
  'quickRecordingEnabled',
  'uiFontFamily',
  'uiFontSize',
  'uiChromeFontSize',
  'railTabSizePercent',
  'railTabCount',
  'uiReadingVersion',
  'uiScalePercent',
  'uiContrast',
  'uiTextColors',
  'quietHoursEnabled',
  'quietHoursStart',
  'quietHoursEnd',
]
const ALLOWED = new Set(SETTINGS_WINDOW_KEYS)
export const isSettingsWindowKey = (key: string) => ALLOWED.has(key)

// What the main panel shows the settings window of its state.
export interface SettingsView {
  snapshot: { settings?: Record<string, unknown>; [member: string]: unknown }
  scope: string
  accountIdentifier?: string
  updates?: unknown
  recordingActive?: boolean
}

const json = (value: unknown) => JSON.stringify(value ?? null)
const copy = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T))

// Every allowed key whose JSON differs between the two, with the new value or null when it is gone.
export function settingsDiff(baseline: Record<string, unknown>, next: Record<string, unknown>): Record<string, unknown> {
  const diff: Record<string, unknown> = {}
  for (const key of SETTINGS_WINDOW_KEYS) {
    if (json(baseline[key]) === json(next[key])) continue
    diff[key] = next[key] === undefined ? null : copy(next[key])
  }
  return diff
}

export interface SettingsChannel {
  // Sends one request and waits for its reply.
  request<T = unknown>(kind: SettingsKind | string, value?: unknown): Promise<T>
  // `bootstrap` (a trimmed snapshot, at the window's start) or `load`: keeps the view, its scope and a
  // baseline of its settings; gives a copy of the snapshot.
  load(kind?: 'bootstrap' | 'load'): Promise<SettingsView['snapshot']>
  // Sends the allowed keys that changed since the baseline; they become the baseline.
  save(settings: Record<string, unknown>): Promise<void>
  // A native command through the main panel.
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  readonly view: SettingsView | null
  readonly scope: string
  readonly baseline: Record<string, unknown>
  // Drops the reply listener and fails what is pending.
  close(text?: string): void
}

export const SETTINGS_CLOSED = '设置窗口已关闭'

export function createSettingsChannel(options: { bridge?: Bridge; newId?: () => string } = {}): SettingsChannel {
  const pending = createPendingRequests()
  const makeId = options.newId ?? newId
  let listening: Promise<Unlisten> | null = null
  let view: SettingsView | null = null
  let scope = ''
  let baseline: Record<string, unknown> = {}

  function listenOnce(): Promise<Unlisten> {
    listening ??= listen<ChannelReply>(
      SETTINGS_REPLY_EVENT,
      ({ payload }) => {
        if (payload && typeof payload === 'object' && typeof payload.id === 'string') pending.settle(payload)
      },
      options.bridge,
    ).catch((error: unknown) => {
      listening = null
      throw error
    })
    return listening
  }

  async function request<T>(kind: string, value: unknown = null): Promise<T> {
    await listenOnce()
    const id = makeId()
    const limit = WAIT_LIMITS[kind] ?? null
    const reply = pending.wait(id, limit, kind === 'flush' ? SETTINGS_FLUSH_TIMEOUT : settingsTimeoutText(kind))
    const message: SettingsRequest = { id, kind, value: value ?? null, scope }
    emitTo(MAIN_LABEL, SETTINGS_REQUEST_EVENT, message, options.bridge).catch((error: unknown) => pending.fail(id, error))
    return (await reply) as T
  }

  return {
    request,
    async load(kind = 'bootstrap') {
      const loaded = await request<SettingsView>(kind)
      view = loaded
      scope = typeof loaded?.scope === 'string' ? loaded.scope : ''
      baseline = copy(loaded?.snapshot?.settings ?? {})
      return copy(loaded?.snapshot ?? null)
    },
    async save(settings) {
      const diff = settingsDiff(baseline, settings)
      await request('save', diff)
      baseline = copy(settings)
    },
    invoke<T>(command: string, args: Record<string, unknown> = {}) {
      return request<T>('invoke', { command, args })
    },
    get view() {
      return view
    },
    get scope() {
      return scope
    },
    get baseline() {
      return baseline
    },
    close(text = SETTINGS_CLOSED) {
      pending.rejectAll(text)
      const stop = listening
      listening = null
      if (stop) void stop.then((unlisten) => unlisten()).catch(() => {})
    },
  }
}
