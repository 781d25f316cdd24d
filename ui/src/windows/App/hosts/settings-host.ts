// The main panel's side of the settings channel: answers the settings window's "settings-request"
// with "settings-reply". Only the panel writes the account's data, so every request that could write
// is refused once the account data scope it was loaded under is gone; all but `bootstrap` run one at a
// time in the order they came.
import { NativeCommand } from '../../../native/commands.generated'
import { maskPhone } from '../../../account/session'
import { accountClient } from '../../../account/client'
import { isCommandName, type Bridge, type CommandName } from '../../../native/bridge'
import { emitTo, listen, type Unlisten } from '../../../native/event'
import { errorText } from '../../../native/invoke'
import type { AppSnapshot } from '../../../model/records'
import type { HostContext } from './host-context'
import { applyDisplaySettings } from '../../../shell/display'
import { requestMigrationEditorFlush, runSettingsCommand } from '../../../shell/native-commands'
import { flushEditor } from '../../../data-management/migrationBackup'
import { isSettingsWindowKey, SETTINGS_LABEL, SETTINGS_REPLY_EVENT, SETTINGS_REQUEST_EVENT, type SettingsView } from '../../../shell/settings-channel'

export const SETTINGS_TEXTS = {
  scopeChanged: '账号已切换，请重新打开设置',
  unknownKind: '不支持的设置请求',
  unknownCommand: '不支持的设置操作',
  unknownPanelSetting: '不支持的面板设置',
  disallowedKey: '设置更新包含不允许的字段',
  flushFailed: '主面板仍有未保存内容，请先处理后再备份或恢复',
  closureMissing: '注销功能暂不可用',
  recordingNotSaved: '当前录音未能保存',
  notSaved: '主面板尚未保存',
} as const

// The native commands the settings window may run through the panel.
export const SETTINGS_COMMANDS: readonly CommandName[] = [
  NativeCommand.recording_directory,
  NativeCommand.set_recording_directory,
  NativeCommand.open_recording_directory,
  NativeCommand.privacy_action,
  NativeCommand.migration_backup_info,
  NativeCommand.export_migration_backup,
  NativeCommand.prepare_migration_backup,
  NativeCommand.cancel_migration_backup,
  NativeCommand.restore_migration_backup,
  NativeCommand.open_migration_backup_directory,
  NativeCommand.data_directory,
  NativeCommand.plan_data_home_directory,
  NativeCommand.migrate_data_directory,
  NativeCommand.open_data_directory,
  NativeCommand.export_readable_data,
  NativeCommand.open_export_directory,
  NativeCommand.open_export_result,
  NativeCommand.load_snapshot,
  NativeCommand.show_calendar_window,
]

// The panel settings the settings window may change through `action`.
export const PANEL_SETTINGS = ['dock', 'rail-width-mode', 'auto-collapse', 'always-top', 'reset-layout', 'recording-enabled', 'account-phone'] as const
export type PanelSetting = (typeof PANEL_SETTINGS)[number]
const isPanelSetting = (name: unknown): name is PanelSetting => typeof name === 'string' && (PANEL_SETTINGS as readonly string[]).includes(name)

// What the panel lends the host.
export interface SettingsHandlers {
  // The account data scope as the native side reports it now.
  scope(): Promise<string>
  // The settings view of the panel's state, untrimmed.
  state(): Promise<SettingsView> | SettingsView
  // Applies a checked settings diff, with its font, size and reading effects, and saves now.
  save(diff: Record<string, unknown>): Promise<void>
  // Flushes every pending save; before a backup or restore the to-do editor saves first.
  flush(options?: { editor?: boolean }): Promise<void>
  // One panel setting, then a save.
  action(name: PanelSetting, value: unknown): Promise<void>
  accountClosure?: (operation: unknown, input: unknown) => Promise<unknown>
  // The account page's phone and password changes, through the panel's session.
  accountSecurity?: (operation: unknown, input: unknown) => Promise<unknown>
  // The signed-in session's authorization for the feedback page's requests ("" when none) and the
  // account data scope its outbox and inbox go under.
  feedbackAuthorization?: () => { authorization: string; scope: string }
  // One of the allowed native commands.
  native(command: CommandName, args: Record<string, unknown>): Promise<unknown>
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)

// The view `bootstrap` sends: every note's and category's content and every to-do's and step's notes
// emptied, so that the first paint of the window does not carry the whole account.
export function trimSettingsView(view: SettingsView): SettingsView {
  const snapshot = JSON.parse(JSON.stringify(view.snapshot ?? {})) as Record<string, unknown>
  for (const key of ['categories', 'notes']) {
    const list = snapshot[key]
    if (Array.isArray(list)) for (const item of list) if (isRecord(item)) item.content = ''
  }
  if (Array.isArray(snapshot.todos))
    for (const todo of snapshot.todos) {
      if (!isRecord(todo)) continue
      todo.notes = ''
      if (Array.isArray(todo.steps)) for (const step of todo.steps) if (isRecord(step)) step.notes = ''
    }
  return { ...view, snapshot }
}

export function checkSettingsDiff(diff: unknown): asserts diff is Record<string, unknown> {
  if (!isRecord(diff) || Object.keys(diff).some((key) => !isSettingsWindowKey(key))) throw new Error(SETTINGS_TEXTS.disallowedKey)
}

// Applies the settings window's diff to `settings`: every key must be one it may change, or nothing
// changes; null removes a key. The interface scale always stays 100 and the enhanced contrast is the
// theme's own.
export function applySettingsDiff(settings: Record<string, unknown>, diff: unknown): void {
  checkSettingsDiff(diff)
  for (const [key, value] of Object.entries(diff)) {
    if (value === null) delete settings[key]
    else settings[key] = value
  }
  settings.uiScalePercent = 100
  if (settings.uiContrast === 'enhanced') settings.uiContrast = 'theme'
}

interface Request {
  id: string
  kind: string
  value: unknown
  scope: string
}

function readRequest(payload: unknown): Request | null {
  if (!isRecord(payload) || typeof payload.id !== 'string' || typeof payload.kind !== 'string') return null
  return { id: payload.id, kind: payload.kind, value: payload.value ?? null, scope: typeof payload.scope === 'string' ? payload.scope : '' }
}

const jsonCopy = (value: unknown) => (value === undefined ? null : (JSON.parse(JSON.stringify(value)) as unknown))

export interface SettingsHost {
  // Answers one request (the listener's work; tests call it directly).
  handle(payload: unknown): Promise<void>
  install(): Promise<Unlisten>
  // The settings window is gone: a backup its data page read and did not restore is released, after
  // the requests it sent before.
  windowClosed(): Promise<void>
}

export function createSettingsHost(handlers: SettingsHandlers, bridge?: Bridge): SettingsHost {
  let chain: Promise<void> = Promise.resolve()

  async function checkScope(request: Request): Promise<void> {
    if (request.scope !== (await handlers.scope())) throw new Error(SETTINGS_TEXTS.scopeChanged)
  }

  async function bootstrap(request: Request): Promise<unknown> {
    const before = await handlers.scope()
    if (request.scope !== '' && request.scope !== before) throw new Error(SETTINGS_TEXTS.scopeChanged)
    const view = trimSettingsView(await handlers.state())
    if ((await handlers.scope()) !== before) throw new Error(SETTINGS_TEXTS.scopeChanged)
    return view
  }

  async function serial(request: Request): Promise<unknown> {
    if (request.kind === 'load') return handlers.state()
    await checkScope(request)
    const value = request.value
    switch (request.kind) {
      case 'save':
        checkSettingsDiff(value)
        await handlers.save(value)
        return null
      case 'flush':
        await handlers.flush({ editor: isRecord(value) && value.editor === true })
        return null
      case 'action': {
        const name = isRecord(value) ? value.name : undefined
        if (!isPanelSetting(name)) throw new Error(SETTINGS_TEXTS.unknownPanelSetting)
        await handlers.action(name, isRecord(value) ? value.value : undefined)
        return null
      }
      case 'account-closure':
        if (!handlers.accountClosure) throw new Error(SETTINGS_TEXTS.closureMissing)
        return handlers.accountClosure(isRecord(value) ? value.operation : undefined, isRecord(value) ? value.input : undefined)
      case 'account-security':
        if (!handlers.accountSecurity) throw new Error(SETTINGS_TEXTS.unknownKind)
        return handlers.accountSecurity(isRecord(value) ? value.operation : undefined, isRecord(value) ? value.input : undefined)
      case 'feedback-authorization':
        return handlers.feedbackAuthorization?.() ?? { authorization: '', scope: 'signed-out' }
      case 'invoke': {
        const command = isRecord(value) ? value.command : undefined
        if (!isCommandName(SETTINGS_COMMANDS, command)) throw new Error(SETTINGS_TEXTS.unknownCommand)
        const args = isRecord(value) && isRecord(value.args) ? value.args : {}
        return handlers.native(command, args)
      }
      default:
        throw new Error(SETTINGS_TEXTS.unknownKind)
    }
  }

  async function answer(request: Request, work: () => Promise<unknown>): Promise<void> {
    let reply: Record<string, unknown>
    try {
      reply = { id: request.id, value: jsonCopy(await work()) }
    } catch (error) {
      reply = { id: request.id, error: errorText(error) }
    }
    await emitTo(SETTINGS_LABEL, SETTINGS_REPLY_EVENT, reply, bridge).catch((error: unknown) => console.error('settings-reply', error))
  }

  function handle(payload: unknown): Promise<void> {
    const request = readRequest(payload)
    if (!request) return Promise.resolve()
    if (request.kind === 'bootstrap') return answer(request, () => bootstrap(request))
    const run = chain.then(() => answer(request, () => serial(request)))
    chain = run.catch(() => {})
    return run
  }

  return {
    handle,
    install() {
      return listen<unknown>(SETTINGS_REQUEST_EVENT, ({ payload }) => void handle(payload), bridge)
    },
    windowClosed() {
      // A destroyed page runs none of its own unmount work, so the panel lets the backup go.
      const run = chain.then(() => handlers.native(NativeCommand.cancel_migration_backup, {})).then(
        () => {},
        (error: unknown) => console.error('release of the read backup', error),
      )
      chain = run
      return run
    },
  }
}

export const RESTORE_ROLLBACK_FAILED = '回退也未完成'

// A failed restore rolled the data back on disk; the panel shows it as it is there.
async function reloadAfterRestore(context: HostContext): Promise<void> {
  try {
    const snapshot = await runSettingsCommand(NativeCommand.load_snapshot, {})
    if (isRecord(snapshot)) context.store.applyDataManagementSnapshot(snapshot as unknown as AppSnapshot)
  } catch (error) {
    console.error('reload after restore', error)
  }
}

async function saveOrFail(context: HostContext): Promise<void> {
  await context.store.saveNow(true)
  if (context.store.lastError) throw new Error(context.store.lastError)
}

// The panel's handlers over its store and the root's lent services.
export function panelSettingsHandlers(context: HostContext): SettingsHandlers {
  const { store } = context
  const flush = async (failure: string) => {
    if (!(await store.flushBeforeExit())) throw new Error(store.lastError || failure)
  }
  return {
    scope: () => context.scope(),
    async state() {
      return {
        // Both roads out copy it: the bootstrap trims a copy, the load answers one.
        snapshot: store.snapshot as unknown as SettingsView['snapshot'],
        scope: await context.scope(),
        accountIdentifier: maskPhone(context.accountPhone?.() ?? ''),
        updates: context.updates?.() ?? null,
        recordingActive: context.recordingActive?.() ?? false,
      }
    },
    async save(diff) {
      const settings = store.settings as Record<string, unknown>
      applySettingsDiff(settings, diff)
      if (typeof document !== 'undefined') applyDisplaySettings(settings)
      await saveOrFail(context)
    },
    async flush(options) {
      if (options?.editor) await flushEditor(requestMigrationEditorFlush)
      await flush(SETTINGS_TEXTS.flushFailed)
    },
    async action(name, value) {
      if (!context.panelSetting) throw new Error(SETTINGS_TEXTS.unknownPanelSetting)
      await context.panelSetting(name, value)
      await saveOrFail(context)
    },
    accountClosure: context.accountClosure,
    accountSecurity: context.accountSecurity,
    feedbackAuthorization: () => ({
      authorization: accountClient().session.currentAuthorization(),
      scope: context.requiresLogin() ? 'signed-out' : String(context.accountKey?.() || 'signed-out'),
    }),
    async native(command, args) {
      if (command === NativeCommand.privacy_action) {
        await flush(SETTINGS_TEXTS.notSaved)
        const result = await runSettingsCommand(command, args)
        if (isRecord(result) && Array.isArray(result.categories)) store.applyPrivacySnapshot(result as unknown as AppSnapshot)
        return result
      }
      if (command === NativeCommand.migrate_data_directory) {
        try {
          const moved = await runSettingsCommand(command, args)
          store.lastError = ''
          return moved
        } finally {
          // The data was locked while it moved; that error is over now.
          if (store.lastError.includes('ACCOUNT_DATA_LOCKED')) store.lastError = ''
        }
      }
      if (command !== NativeCommand.restore_migration_backup) return runSettingsCommand(command, args)
      store.dataTransferBusy = true
      try {
        const result = await runSettingsCommand(command, args)
        if (isRecord(result) && isRecord(result.snapshot)) store.applyDataManagementSnapshot(result.snapshot as unknown as AppSnapshot)
        return result
      } catch (error) {
        // A restore that could not roll back leaves the data unknown: no change may be saved over it.
        if (errorText(error).includes(RESTORE_ROLLBACK_FAILED)) store.setMutationsAllowed(false)
        else await reloadAfterRestore(context)
        throw error
      } finally {
        store.dataTransferBusy = false
      }
    },
  }
}
