// What travels with a backup beside the database: the web side's local-storage values (the `frontend`
// payload), the label of a selection, the flush before a backup or restore and the export call.
import { listen, unlisten } from '../native/event'
import { open } from '../native/dialog'
import { newId } from '../model/dates'
import { NativeCommand } from '../native/commands.generated'

export type FrontendPayload = Record<string, string>

export interface BackupSelection {
  data: boolean
  settings: boolean
}

export const FIXED_KEYS: readonly string[] = [
  'tivelark-calendar-view',
  'tivelark-calendar-drawer-width',
  'tivelark-calendar-fixed',
  'tivelark-calendar-bounds',
  'quorvelle-update-preferences-v1',
  'quorvelle-usage-guide-intro-v1',
]

export const TASK_EXPANSION_PREFIX = 'tivelark-task-expansion-v1:'

// Account keys go under neutral names, so that a backup of one account restores into another's scope.
export const ACCOUNT_KEYS: readonly { name: string; key: (scope: string) => string }[] = [
  { name: 'account.avatar', key: (scope) => `quorvelle-profile-avatar-v1:${encodeURIComponent(scope)}` },
  { name: 'account.nickname', key: (scope) => `quorvelle-nickname:${scope}` },
  { name: 'account.feedbackRead', key: (scope) => `quorvelle-feedback-read-v1:${encodeURIComponent(scope)}` },
  { name: 'account.feedbackDraft', key: (scope) => `tivelark-feedback-draft-v1:${encodeURIComponent(scope)}` },
  { name: 'account.quickAddRecent', key: (scope) => `tivelark-quick-add-recent:${scope}` },
]

export const MIGRATION_TEXTS = {
  editorTimeout: '待办详情尚未保存，请稍后重试',
  chooseFolder: '选择备份文件保存位置',
} as const

export const EDITOR_FLUSH_EVENT = 'migration-editor-ready'
export const EDITOR_FLUSH_TIMEOUT_MS = 30000

const storage = (): Storage | null => (typeof localStorage === 'undefined' ? null : localStorage)

function read(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null
  } catch {
    return null
  }
}

function write(key: string, value: unknown): void {
  const store = storage()
  if (!store) return
  try {
    if (typeof value === 'string') store.setItem(key, value)
    else store.removeItem(key)
  } catch (error) {
    console.error('restore local value', key, error)
  }
}

export function captureFrontend(scope: string, todoIds: readonly string[]): FrontendPayload {
  const payload: FrontendPayload = {}
  const keep = (name: string, key: string) => {
    const value = read(key)
    if (value !== null) payload[name] = value
  }
  for (const key of FIXED_KEYS) keep(key, key)
  for (const id of todoIds) keep(TASK_EXPANSION_PREFIX + id, TASK_EXPANSION_PREFIX + id)
  for (const account of ACCOUNT_KEYS) keep(account.name, account.key(scope))
  return payload
}

// Writes what the payload holds and removes what it lacks, then tells every listener to read again.
export function restoreFrontend(scope: string, payload: unknown, todoIds: readonly string[]): void {
  const values = payload !== null && typeof payload === 'object' && !Array.isArray(payload) ? (payload as Record<string, unknown>) : {}
  for (const key of FIXED_KEYS) write(key, values[key])
  for (const id of todoIds) write(TASK_EXPANSION_PREFIX + id, values[TASK_EXPANSION_PREFIX + id])
  for (const account of ACCOUNT_KEYS) {
    const key = account.key(scope)
    // An older payload may still hold the raw key of the scope it was made in.
    write(key, typeof values[account.name] === 'string' ? values[account.name] : values[key])
  }
  if (typeof window !== 'undefined') window.dispatchEvent(new StorageEvent('storage', { key: null }))
}

export function selectionLabel(selection: Partial<BackupSelection> | null | undefined): string {
  const data = selection?.data === true
  const settings = selection?.settings === true
  if (data && settings) return '数据和设置'
  return data ? '数据' : '设置'
}

export async function chooseBackupFolder(defaultPath: string): Promise<string | null> {
  const picked = await open({ directory: true, multiple: false, title: MIGRATION_TEXTS.chooseFolder, ...(defaultPath ? { defaultPath } : {}) })
  return typeof picked === 'string' && picked ? picked : null
}

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>

export async function exportBackup(invoke: Invoke, directory: string, selection: BackupSelection, scope: string, todoIds: readonly string[]): Promise<string> {
  const path = await invoke<unknown>(NativeCommand.export_migration_backup, {
    directory,
    selection: { data: selection.data, settings: selection.settings },
    password: '',
    frontend: captureFrontend(scope, todoIds),
  })
  return typeof path === 'string' ? path : String(path ?? '')
}

// Asks an open to-do editor to save; `request` answers false when no editor is open.
export async function flushEditor(request: (id: string) => Promise<boolean>, options: { newId?: () => string; timeoutMs?: number } = {}): Promise<void> {
  const id = (options.newId ?? newId)()
  let settle: (error: string) => void = () => {}
  const answered = new Promise<string>((resolve) => (settle = resolve))
  const stop = listen<{ id?: unknown; error?: unknown }>(EDITOR_FLUSH_EVENT, ({ payload }) => {
    if (payload?.id === id) settle(typeof payload.error === 'string' ? payload.error : '')
  })
  let timer: ReturnType<typeof setTimeout> | undefined
  try {
    await stop
    if (!(await request(id))) return
    const timedOut = new Promise<string>((resolve) => (timer = setTimeout(() => resolve(MIGRATION_TEXTS.editorTimeout), options.timeoutMs ?? EDITOR_FLUSH_TIMEOUT_MS)))
    const error = await Promise.race([answered, timedOut])
    if (error) throw new Error(error)
  } finally {
    if (timer !== undefined) clearTimeout(timer)
    void unlisten(stop).catch(() => {})
  }
}
