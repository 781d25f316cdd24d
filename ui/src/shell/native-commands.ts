// The wrappers of the native commands; their names, argument keys and types come from the native
// catalogue (native/commands.generated.ts). Each wrapper goes through the page's bridge; in a plain
// browser that bridge answers the fallbacks of `createCommandFallbacks`, which the boot gives it, so the
// same page runs there too.
import { forwardedCall, pageBridge, withArgsJson, type Bridge, type CommandArgs, type CommandName, type CommandReply, type CommandRest, type InvokeCall } from '../native/bridge'
import { NativeCommand } from '../native/commands.generated'
import type { Fallback, FallbackTable } from '../native/browser-bridge'
import { errorText } from '../native/invoke'
import { withTimeout } from '../native/timeout'
import { getCurrentWindow, type ResizeDirection } from '../native/window'
import { beginWindowOperation } from '../native/window-operation'
import { calendarDefaultHeight, readCalendarBounds } from '../model/calendar-window'
import { createLocalRemarkFallbacks } from './local-remark-fallbacks'
import type { CategoryRecord } from '../model/records'

export const QUICK_ADD_TIMEOUT_MS = 3000
export const QUICK_ADD_TIMEOUT_TEXT = '快速添加窗口响应超时，请重试'
export const REMINDER_DESKTOP_TIMEOUT_MS = 2000
export const REMINDER_DESKTOP_TIMEOUT_TEXT = '读取 Windows 桌面状态超时'
export const WINDOW_RESIZE_CANCELLED = 'WINDOW_RESIZE_CANCELLED'
export const CALENDAR_FIXED_KEY = 'tivelark-calendar-fixed'
export const CALENDAR_BOUNDS_KEY = 'tivelark-calendar-bounds'
export const MAIN_LABEL = 'main'
export const LOAD_SNAPSHOT_TIMEOUT_MS = 5000
export const LOAD_SNAPSHOT_TIMEOUT_TEXT = '读取数据超时，请重新打开应用'
export const NEXT_SNAPSHOT_KEY = 'tivelark-next-snapshot'
export const SAVED_EVENT = 'tivelark-saved'
export const LOCAL_SAVED_EVENT = 'tivelark-local-saved'

export interface StartupHealth {
  previousExitUnclean: boolean
  databaseStatus: 'healthy' | 'restored_backup' | 'reset_after_corruption'
  recoveredBackup: string | null
  quarantinedDatabase: string | null
}

export interface AccountDataActivation {
  status: string
  todoCount: number
  noteCount: number
  attachmentCount: number
  [key: string]: unknown
}

export interface InteractiveRegion {
  railTop: number
  railHeight: number
  railWidth: number
  panelVisible: boolean
  railOnRight?: boolean
  railLeft: number
  railHorizontal?: boolean
  floatingBounds: unknown
  railShapes: unknown
  retainSideRailViewport?: boolean
  railHoverGaps: unknown
}

export interface RailGeometry {
  railLeft: number
  railWidth: number
}

export interface RailWidthPreviewRow {
  css?: unknown
  key?: unknown
  [member: string]: unknown
}

export interface RailWidthPreview {
  width: number
  growsRight: boolean
  rows: RailWidthPreviewRow[]
}

export interface ShowCalendarOptions {
  activate?: boolean
  weekStartsOn?: unknown
  fontSize?: unknown
}

// Answers the reply the catalogue describes, else `unknown`, which the wrapper states as its page type.
function call<K extends CommandName>(command: K, ...args: CommandRest<K>): Promise<CommandReply<K>> {
  // The signature has checked the arguments against the catalogue.
  return pageBridge().invoke<CommandReply<K>>(...([command, ...args] as unknown as InvokeCall))
}

async function run<K extends CommandName>(command: K, ...args: CommandRest<K>): Promise<void> {
  await call(command, ...args)
}

async function currentLabel(): Promise<string> {
  const bridge = pageBridge()
  await bridge.ready()
  return bridge.label
}

function viewport() {
  return { viewportWidth: window.innerWidth, viewportHeight: window.innerHeight, viewportScale: window.devicePixelRatio || 1 }
}

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeStorage(key: string, value: string): void {
  window.localStorage.setItem(key, value)
}

// The snapshot kept by a plain browser, or null when none (or none readable) is stored.
export function readStoredSnapshot(): Record<string, unknown> | null {
  const textValue = readStorage(NEXT_SNAPSHOT_KEY)
  if (textValue === null) return null
  try {
    const value = JSON.parse(textValue) as unknown
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null
  } catch {
    return null
  }
}

export function writeStoredSnapshot(snapshot: unknown): void {
  writeStorage(NEXT_SNAPSHOT_KEY, JSON.stringify(snapshot))
}

// Sets each preference of the stored snapshot (or of `fallback` when nothing is stored); null removes it.
export function storePreferences(preferences: Record<string, unknown>, fallback: unknown = {}): void {
  const stored = readStoredSnapshot() ?? (fallback && typeof fallback === 'object' ? { ...(fallback as Record<string, unknown>) } : {})
  const current = stored.settings
  const settings: Record<string, unknown> = current && typeof current === 'object' && !Array.isArray(current) ? { ...(current as Record<string, unknown>) } : {}
  for (const [key, value] of Object.entries(preferences)) {
    if (value === null || value === undefined) delete settings[key]
    else settings[key] = value
  }
  writeStoredSnapshot({ ...stored, settings })
}

// The native side answers the snapshot object itself; a text reply is read as JSON.
export async function loadSnapshot<T = unknown>(): Promise<T | null> {
  const reply = await withTimeout(call(NativeCommand.load_snapshot), LOAD_SNAPSHOT_TIMEOUT_MS, LOAD_SNAPSHOT_TIMEOUT_TEXT)
  if (typeof reply !== 'string') return (reply ?? null) as T | null
  return JSON.parse(reply) as T
}

// Links to-dos had in old remark documents: a list of {todoId, targets}.
export const loadLegacyTodoAssociations = () => call(NativeCommand.load_legacy_todo_associations)

// `payloads` build the arguments' JSON text (by default the bridge serialises them).
export function saveSnapshot(snapshot: unknown, timelineRemarks?: readonly unknown[], payloads?: { text(args: CommandArgs): string; literal(args: CommandArgs): string }) {
  const args = timelineRemarks && timelineRemarks.length > 0 ? { snapshot, timelineRemarks } : { snapshot }
  return run(NativeCommand.save_snapshot, payloads ? withArgsJson(args, { text: () => payloads.text(args), literal: () => payloads.literal(args) }) : args)
}

export const saveLocalPreferences = (settings: Record<string, unknown>) => run(NativeCommand.save_local_preferences, { settings })

// A finished save: this page always hears of it; other windows only from a window that holds the data.
export function announceSaved(at: number, toOtherWindows: boolean): void {
  window.dispatchEvent(new CustomEvent(LOCAL_SAVED_EVENT, { detail: { at } }))
  if (toOtherWindows) void broadcast(SAVED_EVENT, { at }).catch(() => {})
}

export const getStartupHealth = () => call(NativeCommand.get_startup_health) as Promise<StartupHealth>
export const activateAccountData = () => call(NativeCommand.activate_account_data) as Promise<AccountDataActivation>
export const claimLegacyAccountData = () => call(NativeCommand.claim_legacy_account_data) as Promise<AccountDataActivation>
export const claimQaAccountData = () => call(NativeCommand.claim_qa_account_data) as Promise<AccountDataActivation>
export const claimAccountRecoveryData = () => call(NativeCommand.claim_account_recovery_data) as Promise<AccountDataActivation>
export const dismissAccountRecoveryData = () => call(NativeCommand.dismiss_account_recovery_data) as Promise<AccountDataActivation>
export const deactivateAccountData = () => run(NativeCommand.deactivate_account_data)
export const accountDataScope = () => call(NativeCommand.account_data_scope)
export const pickProfileAvatar = () => call(NativeCommand.pick_profile_avatar) as Promise<{ mime: string; data: string } | null>
export const clearClosedAccountProfile = () => run(NativeCommand.clear_closed_account_profile)
export const launchInstalledUninstaller = () => run(NativeCommand.launch_installed_uninstaller)

export const secureStoreLoginPassword = (phone: string, password: string) => run(NativeCommand.secure_store_login_password, { phone, password })
export const secureLoadLoginPassword = (phone: string) => call(NativeCommand.secure_load_login_password, { phone }) as Promise<string | null>
export const secureDeleteLoginPassword = (phone: string) => run(NativeCommand.secure_delete_login_password, { phone })
export const secureStoreRefreshToken = (token: string) => run(NativeCommand.secure_store_refresh_token, { token })
export const secureLoadRefreshToken = () => call(NativeCommand.secure_load_refresh_token) as Promise<string | null>
export const secureDeleteRefreshToken = () => run(NativeCommand.secure_delete_refresh_token)
export const secureStoreAccountSession = (session: string) => run(NativeCommand.secure_store_account_session, { session })
export const secureLoadAccountSession = <T = unknown>() => call(NativeCommand.secure_load_account_session) as Promise<T | null>
export const secureDeleteAccountSession = () => run(NativeCommand.secure_delete_account_session)

export interface AuthHttpRequest {
  path: string
  method: string
  body: string | null
  authorization: string | null
  idempotencyKey?: string
}
export interface AuthHttpReply {
  status: number
  body: string
  traceId: string
}
// The conditional download of the official holiday document; `etag` empty for an unconditional one.
export interface HolidayResponse {
  notModified: boolean
  etag: string
  document: unknown
}
export const fetchOfficialHolidays = (etag: string) => call(NativeCommand.fetch_official_holidays, { etag }) as Promise<HolidayResponse>
// The program's version and platform, and the API host's origin of the page's own requests.
export interface ClientRuntimeInfo {
  version: string
  platform: string
  arch: string
  apiOrigin: string
}
export const clientRuntimeInfo = () => call(NativeCommand.client_runtime_info) as Promise<ClientRuntimeInfo>
export const authHttpRequest = (request: AuthHttpRequest) => call(NativeCommand.auth_http_request, { ...request }) as Promise<AuthHttpReply>
export const recordAuthResult = (traceId: string, outcome: string, status: number) =>
  run(NativeCommand.record_auth_result, { traceId, outcome, status })
// Tells the native side who is signed in: it asks the account service itself whose session the
// authorization opens. Without one it ends the native record (sign-out).
export const confirmSignedInAccount = (authorization: string | null) =>
  call(NativeCommand.confirm_signed_in_account, authorization ? { authorization } : {}) as Promise<{ userId: string } | null>

export const setAutostart = (enabled: boolean) => run(NativeCommand.set_autostart, { enabled })
export const initializeAutostart = (legacyEnabled: boolean) => run(NativeCommand.initialize_autostart, { legacyEnabled })
export const autostartEnabled = () => call(NativeCommand.autostart_enabled)

// The quick-add window is built on demand; a native side that never answers must not hang the caller.
export const showQuickAdd = () => withTimeout(run(NativeCommand.show_quick_add), QUICK_ADD_TIMEOUT_MS, QUICK_ADD_TIMEOUT_TEXT)

export const calendarFixedPreference = () =>
  call(NativeCommand.calendar_fixed_preference, { legacyEnabled: readStorage(CALENDAR_FIXED_KEY) === 'true' }) as Promise<boolean>

export async function showCalendarWindow(options: ShowCalendarOptions = {}): Promise<void> {
  await calendarFixedPreference()
  const bounds = readCalendarBounds(readStorage(CALENDAR_BOUNDS_KEY))
  const defaultHeight = calendarDefaultHeight(new Date(), options.weekStartsOn ?? 1, options.fontSize ?? 13)
  await run(NativeCommand.show_calendar_window, { bounds, activate: options.activate ?? true, defaultHeight })
}

export const showTodoEditor = (payload: unknown) => run(NativeCommand.show_todo_editor, { payloadJson: JSON.stringify(payload) })
export const updateTodoEditor = (payload: unknown) => run(NativeCommand.update_todo_editor, { payloadJson: JSON.stringify(payload) })
export const getTodoEditorPayload = <T = unknown>() => call(NativeCommand.get_todo_editor_payload) as Promise<T | null>
export const recordTodoEditorStage = (stage: string) => run(NativeCommand.record_todo_editor_stage, { stage })
export const hideTodoEditor = (keepMainOpen = false) => run(NativeCommand.hide_todo_editor, { keepMainOpen })
export const releaseTodoEditorCloseGrace = () => run(NativeCommand.release_todo_editor_close_grace)
// Asks an open editor window to hand over its unsaved edits; false when there is no editor window. An
// older native side without the command has no editor window either.
export async function requestMigrationEditorFlush(id: string): Promise<boolean> {
  const answer = await (callIfAvailable(NativeCommand.request_migration_editor_flush, { id }) as Promise<boolean | typeof NOT_AVAILABLE>)
  return answer === true
}

export const reminderDesktopReady = () =>
  withTimeout(call(NativeCommand.reminder_desktop_ready), REMINDER_DESKTOP_TIMEOUT_MS, REMINDER_DESKTOP_TIMEOUT_TEXT)

// True when the notification was handed over; a browser has no such call and answers false.
export async function showOsNotification(title: string, body: string, options: { silent?: unknown } = {}): Promise<boolean> {
  try {
    await call(NativeCommand.show_os_notification, { title, body, silent: options.silent === true })
    return true
  } catch {
    return false
  }
}

// Tray attention is a hint; a failure must not disturb the reminder that asked for it.
export async function setTrayAttention(active: boolean): Promise<void> {
  try {
    await call(NativeCommand.set_tray_attention, { active })
  } catch {
    // ignored
  }
}

// Hides the tooltip the native side draws beside this window, if one shows.
export async function hideAppTooltip(bridge: Bridge = pageBridge()): Promise<void> {
  await bridge.invoke(NativeCommand.hide_app_tooltip)
}

export const setDesktopLayer = (enabled: boolean) => call(NativeCommand.set_desktop_layer, { enabled })

export async function setWindowInteractiveRegion(region: InteractiveRegion): Promise<boolean> {
  return call(NativeCommand.set_window_interactive_region, {
    label: await currentLabel(),
    railTop: region.railTop,
    railHeight: region.railHeight,
    railWidth: region.railWidth,
    panelVisible: region.panelVisible,
    railOnRight: region.railOnRight ?? false,
    railLeft: region.railLeft,
    railHorizontal: region.railHorizontal ?? false,
    floatingBounds: region.floatingBounds,
    railShapes: region.railShapes,
    retainSideRailViewport: region.retainSideRailViewport,
    railHoverGaps: region.railHoverGaps,
    ...viewport(),
  }) as Promise<boolean>
}

export const clearWindowInteractiveRegion = async () => run(NativeCommand.clear_window_interactive_region, { label: await currentLabel() })

export async function recordRailGeometry(geometry: RailGeometry): Promise<void> {
  await run(NativeCommand.record_rail_geometry, {
    label: await currentLabel(),
    railLeft: geometry.railLeft,
    railWidth: geometry.railWidth,
    ...viewport(),
  })
}

export const snapCollapsedWindow = async () => run(NativeCommand.snap_collapsed_window, { label: await currentLabel() })

// The native preview draws the rows itself; the page's own styling members mean nothing there.
export async function updateRailWidthPreview(preview: RailWidthPreview | null): Promise<void> {
  if (!preview) {
    await run(NativeCommand.update_rail_width_preview, { preview: null })
    return
  }
  const rows = preview.rows.map((row) => {
    const { css: _css, key: _key, ...rest } = row
    return rest
  })
  await run(NativeCommand.update_rail_width_preview, {
    preview: { width: preview.width, growsRight: preview.growsRight, scale: window.devicePixelRatio || 1, rows },
  })
}

export const closeSettingsWindow = () => run(NativeCommand.close_settings_window)
// Answers false when the window was already open and nothing will report ready.
export const showSettingsWindow = (page: string | null, attempt: string) => call(NativeCommand.show_settings_window, page ? { page, attempt } : { attempt }) as Promise<boolean>
export const cancelSettingsWindowOpen = (attempt: string) => run(NativeCommand.cancel_settings_window_open, { attempt })
// A command the settings window asked the main panel to run; the panel checks it against its list first.
export const runSettingsCommand = (command: CommandName, args: CommandArgs) => pageBridge().invoke<unknown>(...forwardedCall(command, args))

export const showLoginWindow = () => run(NativeCommand.show_login_window)
export const beginAccountTransition = () => run(NativeCommand.begin_account_transition)
export const configureAccountSurface = (loginRequired: boolean) => run(NativeCommand.configure_account_surface, { loginRequired })
export const focusMain = () => run(NativeCommand.focus_main)
export const showMainWindow = () => run(NativeCommand.show_main_window)

export async function consumeStartupForceReveal(): Promise<boolean> {
  try {
    return (await call(NativeCommand.consume_startup_force_reveal)) === true
  } catch {
    return false
  }
}

export const prepareMainForStartup = (forceReveal = false) => call(NativeCommand.prepare_main_for_startup, { forceReveal }) as Promise<boolean>
export const showMainAfterStartup = () => call(NativeCommand.show_main_after_startup) as Promise<boolean>
export const prepareMainAfterLogin = (width: number, height: number) => run(NativeCommand.prepare_main_after_login, { width, height })
export const showMainAfterLogin = () => run(NativeCommand.show_main_after_login)
export const minimizeLoginWindow = () => run(NativeCommand.minimize_login_window)
export const hideMain = () => run(NativeCommand.hide_main)
export const prepareMainWindowResize = (label: string) => run(NativeCommand.prepare_main_window_resize, { label })
export const cancelMainWindowResize = (label: string) => run(NativeCommand.cancel_main_window_resize, { label })
export const listSystemFonts = () => call(NativeCommand.list_system_fonts)
export const exitApp = () => run(NativeCommand.exit_app)
// The lifecycle commands (watchdog beats, activation receipts, quit hand-over) may be missing from an
// older native side: a command it does not know answers `NOT_AVAILABLE` instead of failing.
export const NOT_AVAILABLE = Symbol('not available')
const MISSING_COMMAND = /^(?:command \S+ has no body|Command \S+ not found)$/

export async function callIfAvailable<K extends CommandName>(command: K, ...args: CommandRest<K>): Promise<CommandReply<K> | typeof NOT_AVAILABLE> {
  try {
    return await call(command, ...args)
  } catch (error) {
    if (MISSING_COMMAND.test(errorText(error))) return NOT_AVAILABLE
    throw error
  }
}

export type LifecycleStage = 'startup' | 'error' | 'promise'
export type RecoveryAction = 'activation' | 'quit'

export const mainLifecycleHeartbeat = (dirty: boolean, confirmation: boolean) => callIfAvailable(NativeCommand.main_lifecycle_heartbeat, { dirty, confirmation })
export const mainLifecycleProblem = (stage: LifecycleStage) => callIfAvailable(NativeCommand.main_lifecycle_problem, { stage })
export const acknowledgeMainActivation = (id: number) => callIfAvailable(NativeCommand.acknowledge_main_activation, { id })
export const recoverApplication = (action: RecoveryAction) => callIfAvailable(NativeCommand.recover_application, { action })
export const cancelNativeQuit = () => callIfAvailable(NativeCommand.cancel_native_quit)
// The native question "quit anyway?"; answers true to quit.
export const confirmUnsavedExit = async () => (await (callIfAvailable(NativeCommand.confirm_unsaved_exit) as Promise<boolean | typeof NOT_AVAILABLE>)) === true
export const exitAppIfAvailable = () => callIfAvailable(NativeCommand.exit_app)
// A note window stays hidden until its page reports in, also after a failed start.
export const noteWindowReady = () => run(NativeCommand.note_window_ready)
// The note-window relay: a window's request goes to "main", the main panel's reply to that label only.
export const noteWindowRequest = (request: unknown) => run(NativeCommand.note_window_request, { request })
export const replyNoteWindow = (label: string, reply: unknown) => run(NativeCommand.reply_note_window, { label, reply })
export const openNoteWindow = (noteId: string, layout?: Record<string, unknown>) =>
  call(NativeCommand.open_note_window, layout === undefined ? { noteId } : { noteId, layout }) as Promise<boolean>
export const closeNoteWindows = () => run(NativeCommand.close_note_windows)
// A note window's `native` request, once the main panel has allowed its command.
export const relayNoteWindowCommand = (command: CommandName, args: CommandArgs | undefined) => pageBridge().invoke<unknown>(...forwardedCall(command, args))
// Writes the drafts of private notes back sealed (a note window's last draft of a now locked note).
export const privacyFlushPrivateNotes = (notes: unknown[]) => run(NativeCommand.privacy_flush_private_notes, { notes })
// The lock actions of the privacy lock; the reply is the whole data set, masked as the new lock state says.
export const privacyAction = (action: string, password: string, noteId: string | null, minutes: number | null) =>
  call(NativeCommand.privacy_action, { action, password, noteId, minutes })
// Confirms that the panel masks private content under the given surface token; true when accepted.
export const acknowledgePrivacySurface = async (token: number) => (await call(NativeCommand.acknowledge_privacy_surface, { token })) === true
export const showExportWindow = () => run(NativeCommand.show_export_window)
export const privacyStatus = () => call(NativeCommand.privacy_status)
// The lock password reset after account verification: the SMS code (the reply is the seconds until another
// may be asked for), then the reset itself, whose reply is the data set as after a lock action.
export const privacySendResetCode = (phone: string) => call(NativeCommand.privacy_send_reset_code, { phone })
export const privacyResetPassword = (phone: string, method: string, credential: string, newPassword: string) =>
  call(NativeCommand.privacy_reset_password, { phone, method, credential, newPassword })
// The connection records of account verifications (of one trace when given), for a problem report.
export const getAccountVerificationDiagnostics = (tracePrefix: string | null) => call(NativeCommand.get_account_verification_diagnostics, { tracePrefix })
// Holds the panel open while an export (or its privacy prompt) runs.
export const setExportActive = (active: boolean) => run(NativeCommand.set_export_active, { active })
export const hideExportWindow = () => run(NativeCommand.hide_export_window)
export const minimizeExportWindow = () => run(NativeCommand.minimize_export_window)
// The export writers: a refusal rejects with its text; the written path is the reply.
export const checkExportNotes = (noteIds: readonly string[]) => call(NativeCommand.check_export_notes, { noteIds })
export const writeExportToPath = (path: string, content: string, noteIds: readonly string[]) => call(NativeCommand.write_export_to_path, { path, content, noteIds })
export const writeDocumentExport = (path: string, content: string, noteIds: readonly string[]) => call(NativeCommand.write_document_export, { path, content, noteIds })
export const openExportResult = (path: string, folder: boolean) => run(NativeCommand.open_export_result, { path, folder })
// The library's copy of a note, made natively with its pictures and files; a private copy comes locked.
export const duplicateLibraryNote = (sourceId: string) => call(NativeCommand.duplicate_library_note, { sourceId }) as Promise<{ note: CategoryRecord; privacy: unknown }>

// Sends an event to every window; without the bridge there is no other window and nothing is sent.
export const broadcast = (event: string, payload?: unknown) => pageBridge().emit(event, payload)

// The main panel announces its drags so that docking does not collapse it mid-way.
export async function startWindowDrag(): Promise<void> {
  const current = getCurrentWindow()
  if ((await currentLabel()) !== MAIN_LABEL) {
    await current.startDragging()
    return
  }
  const end = beginWindowOperation()
  try {
    await current.startDragging()
  } catch (error) {
    end()
    throw error
  }
}

export function modalDialogOpen(doc: Document = document): boolean {
  return doc.querySelector('[aria-modal="true"]') !== null
}

// Answers whether a resize started. The main panel must first leave its docked shape natively;
// "WINDOW_RESIZE_CANCELLED" (the button was already up) is a quiet no.
export async function startWindowResize(direction: ResizeDirection): Promise<boolean> {
  if (modalDialogOpen()) return false
  const current = getCurrentWindow()
  const label = await currentLabel()
  if (label !== MAIN_LABEL) {
    await current.startResizeDragging(direction)
    return true
  }
  const end = beginWindowOperation()
  let prepared = false
  try {
    await prepareMainWindowResize(label)
    prepared = true
    await current.startResizeDragging(direction)
    return true
  } catch (error) {
    if (prepared) await cancelMainWindowResize(label).catch(() => {})
    end()
    if (errorText(error) === WINDOW_RESIZE_CANCELLED) return false
    throw error
  }
}

const READY_ACTIVATION: AccountDataActivation = { status: 'ready', todoCount: 0, noteCount: 0, attachmentCount: 0 }

// What the commands answer in a plain browser. Secrets stay in this page's memory only.
export function createCommandFallbacks(): FallbackTable {
  const passwords = new Map<string, string>()
  let refreshToken: string | null = null
  let accountSession: unknown = null
  const nothing = () => null
  const activation = () => ({ ...READY_ACTIVATION })
  const text = (value: unknown) => (typeof value === 'string' ? value : String(value ?? ''))
  // Keyed by the catalogue's names, so that a misspelt fallback is refused too.
  return {
    get_startup_health: () => ({
      previousExitUnclean: false,
      databaseStatus: 'healthy',
      recoveredBackup: null,
      quarantinedDatabase: null,
    }),
    activate_account_data: activation,
    claim_legacy_account_data: activation,
    claim_qa_account_data: activation,
    claim_account_recovery_data: activation,
    dismiss_account_recovery_data: activation,
    deactivate_account_data: nothing,
    account_data_scope: () => 'browser-preview',
    secure_store_login_password: ({ phone, password }) => {
      passwords.set(text(phone), text(password))
      return null
    },
    secure_load_login_password: ({ phone }) => passwords.get(text(phone)) ?? null,
    secure_delete_login_password: ({ phone }) => {
      passwords.delete(text(phone))
      return null
    },
    secure_store_refresh_token: ({ token }) => {
      refreshToken = typeof token === 'string' ? token : null
      return null
    },
    secure_load_refresh_token: () => refreshToken,
    secure_delete_refresh_token: () => {
      refreshToken = null
      return null
    },
    secure_store_account_session: ({ session }) => {
      accountSession = session ?? null
      return null
    },
    secure_load_account_session: () => accountSession,
    secure_delete_account_session: () => {
      accountSession = null
      return null
    },
    set_autostart: nothing,
    initialize_autostart: nothing,
    autostart_enabled: () => false,
    show_quick_add: nothing,
    // Without the native preference file the stored legacy value is the answer.
    calendar_fixed_preference: ({ legacyEnabled }) => legacyEnabled === true,
    show_calendar_window: nothing,
    show_todo_editor: nothing,
    update_todo_editor: nothing,
    get_todo_editor_payload: nothing,
    record_todo_editor_stage: nothing,
    hide_todo_editor: nothing,
    release_todo_editor_close_grace: nothing,
    reminder_desktop_ready: () => true,
    set_tray_attention: nothing,
    set_desktop_layer: () => false,
    set_window_interactive_region: () => true,
    clear_window_interactive_region: nothing,
    record_rail_geometry: nothing,
    snap_collapsed_window: nothing,
    update_rail_width_preview: nothing,
    show_login_window: nothing,
    confirm_signed_in_account: nothing,
    begin_account_transition: nothing,
    configure_account_surface: nothing,
    focus_main: nothing,
    show_main_window: nothing,
    consume_startup_force_reveal: () => false,
    prepare_main_for_startup: () => true,
    show_main_after_startup: () => true,
    prepare_main_after_login: nothing,
    show_main_after_login: nothing,
    minimize_login_window: nothing,
    hide_main: nothing,
    // A browser window cannot be resized from the page: the resize answers false.
    prepare_main_window_resize: () => {
      throw WINDOW_RESIZE_CANCELLED
    },
    cancel_main_window_resize: nothing,
    list_system_fonts: () => [],
    exit_app: nothing,
    main_lifecycle_heartbeat: nothing,
    main_lifecycle_problem: nothing,
    acknowledge_main_activation: nothing,
    recover_application: nothing,
    cancel_native_quit: nothing,
    confirm_unsaved_exit: () => false,
    note_window_ready: nothing,
    load_snapshot: readStoredSnapshot,
    save_snapshot: ({ snapshot }) => {
      writeStoredSnapshot(snapshot)
      return null
    },
    save_local_preferences: ({ settings }) => {
      storePreferences(settings && typeof settings === 'object' ? (settings as Record<string, unknown>) : {})
      return null
    },
    configure_window_policy: nothing,
    widget_metrics: browserMetrics,
    dock_window: browserMetrics,
    auto_collapse_window: () => false,
    ...createLocalRemarkFallbacks(),
  } satisfies { readonly [K in CommandName]?: Fallback }
}

// A browser page is a free window: never at an edge, never collapsed.
function browserMetrics(): WidgetMetrics {
  const scale = window.devicePixelRatio || 1
  const width = window.outerWidth || window.innerWidth
  const height = window.outerHeight || window.innerHeight
  const screen = window.screen
  return {
    left: window.screenX,
    top: window.screenY,
    physicalLeft: Math.round(window.screenX * scale),
    physicalTop: Math.round(window.screenY * scale),
    clientLeftGap: 0,
    clientRightGap: 0,
    width,
    height,
    workLeft: 0,
    workTop: 0,
    workWidth: screen?.availWidth || width,
    workHeight: screen?.availHeight || height,
    scaleFactor: scale,
    cursorInside: true,
    minimized: false,
    cursorInRailGap: false,
    leftButtonDown: false,
    anyButtonDown: false,
    nearRightEdge: false,
    nearLeftEdge: false,
    nativeDockCollapsed: null,
  }
}

// The docked main panel: the policy the native edge poller follows, the window's metrics, and the
// expand and collapse moves at the edge.
export interface WidgetMetrics {
  left: number
  top: number
  physicalLeft: number
  physicalTop: number
  clientLeftGap: number
  clientRightGap: number
  width: number
  height: number
  workLeft: number
  workTop: number
  workWidth: number
  workHeight: number
  scaleFactor: number
  cursorInside: boolean
  minimized: boolean
  cursorInRailGap: boolean
  leftButtonDown: boolean
  anyButtonDown: boolean
  nearRightEdge: boolean
  nearLeftEdge: boolean
  nativeDockCollapsed: boolean | null
}

export interface WindowPolicyArgs {
  enabled: boolean
  autoCollapsePreference: boolean
  uiScalePercent: number
  sideRailWidth: number
  expandedWidth: number
  suspended: boolean
  transitioning: boolean
  dockMode: string
  webviewSideRailCollapse?: boolean
  pauseEdgeFullscreen: boolean
}

export interface DockWindowArgs {
  expanded: boolean
  width: number
  height: number
  revealWindow?: boolean
  topRailLeft?: number
  resizeSideRail?: boolean
}

export const configureWindowPolicy = (policy: WindowPolicyArgs) =>
  run(NativeCommand.configure_window_policy, {
    enabled: policy.enabled,
    autoCollapsePreference: policy.autoCollapsePreference,
    uiScalePercent: policy.uiScalePercent,
    sideRailWidth: Math.max(0, Math.round(policy.sideRailWidth)),
    expandedWidth: policy.expandedWidth,
    suspended: policy.suspended,
    transitioning: policy.transitioning,
    dockMode: policy.dockMode,
    ...(policy.webviewSideRailCollapse ? { webviewSideRailCollapse: true } : {}),
    pauseEdgeFullscreen: policy.pauseEdgeFullscreen,
  })

export const widgetMetrics = async () => call(NativeCommand.widget_metrics, { label: await currentLabel() }) as Promise<WidgetMetrics>

// `revealWindow` goes only as false (the window stays hidden); `topRailLeft` is a physical x.
export async function dockWindow(request: DockWindowArgs): Promise<WidgetMetrics> {
  return call(NativeCommand.dock_window, {
    label: await currentLabel(),
    expanded: request.expanded,
    width: request.width,
    height: request.height,
    ...(request.revealWindow === false ? { revealWindow: false } : {}),
    ...(request.topRailLeft !== undefined ? { topRailLeft: Math.round(request.topRailLeft) } : {}),
    ...(request.resizeSideRail ? { resizeSideRail: true } : {}),
  }) as Promise<WidgetMetrics>
}

export const autoCollapseWindow = async () => (await (call(NativeCommand.auto_collapse_window, { label: await currentLabel(), enabled: true }) as Promise<boolean>)) === true

// Pictures: uploads in slices, stored note images and to-do images.

// The caller's view of the document a picture is added to (the native quota check counts it).
export interface AttachmentContext {
  imageIds: string[]
  fileIds: string[]
  timelineRecord: boolean
}

export interface SavedNoteAttachment {
  id: string
  fileName: string
  mimeType: string
  width: number
  height: number
}

export interface TodoImage {
  id: string
  fileName: string
  mimeType: string
  byteSize: number
  width: number
  height: number
}

export interface NoteAttachmentInfo {
  id: string
  fileName: string
  mimeType: string
  width: number
  height: number
  byteSize: number
}

interface ImageFinish {
  context?: AttachmentContext | null
  uploadId: string
  fileName: string
  mimeType: string
  expectedSize: number
  width: number
  height: number
}

export interface NoteImageFinish extends ImageFinish {
  categoryId: string
}

export interface TodoImageFinish extends ImageFinish {
  todoId: string
  stepId?: string
}

// Without a context the native side checks the quota against the stored document.
const withContext = (context: AttachmentContext | null | undefined) => (context ? { context } : {})

export const beginNoteAttachmentUpload = (expectedSize: number) => call(NativeCommand.begin_note_attachment_upload, { expectedSize })
export const appendNoteAttachmentUpload = (uploadId: string, offset: number, base64Data: string) =>
  run(NativeCommand.append_note_attachment_upload, { uploadId, offset, base64Data })
export const abortNoteAttachmentUpload = (uploadId: string) => run(NativeCommand.abort_note_attachment_upload, { uploadId })
export const finishNoteAttachmentUpload = (finish: NoteImageFinish) =>
  call(NativeCommand.finish_note_attachment_upload, {
    ...withContext(finish.context),
    uploadId: finish.uploadId,
    categoryId: finish.categoryId,
    fileName: finish.fileName,
    mimeType: finish.mimeType,
    expectedSize: finish.expectedSize,
    width: finish.width,
    height: finish.height,
  }) as Promise<SavedNoteAttachment>
export const finishTodoImageUpload = (finish: TodoImageFinish) =>
  call(NativeCommand.finish_todo_image_upload, {
    ...withContext(finish.context),
    uploadId: finish.uploadId,
    todoId: finish.todoId,
    ...(finish.stepId ? { stepId: finish.stepId } : {}),
    fileName: finish.fileName,
    mimeType: finish.mimeType,
    expectedSize: finish.expectedSize,
    width: finish.width,
    height: finish.height,
  }) as Promise<TodoImage>
export const listTodoImages = (todoId: string, stepId?: string) => call(NativeCommand.list_todo_images, stepId ? { todoId, stepId } : { todoId }) as Promise<TodoImage[]>
export const readTodoImageChunk = (id: string, offset: number, length: number) => call(NativeCommand.read_todo_image_chunk, { id, offset, length }) as Promise<string>
export const loadNoteAttachmentInfo = (id: string) => call(NativeCommand.load_note_attachment_info, { id }) as Promise<NoteAttachmentInfo>
export const reconcileNoteAttachments = (categoryId: string, activeIds: string[]) => run(NativeCommand.reconcile_note_attachments, { categoryId, activeIds })

// One chunk of the clipboard's RTF: the first read carries the pasted plain text at offset 0, each
// later one the offset and sequence of the reply before it.
export interface RtfClipboardChunk {
  data: string
  nextOffset: number
  sequence: number
  done: boolean
}
export const readClipboardDocumentRtf = (expectedText: string, offset = 0, sequence?: number) =>
  call(NativeCommand.read_clipboard_document_rtf, sequence === undefined ? { expectedText, offset } : { expectedText, offset, sequence }) as Promise<RtfClipboardChunk>

// The note window's format surface, placed in logical pixels of the note window's client area.
export interface FormatSurfacePlacement {
  left: number
  bottom: number
  width: number
  height: number
}
export const showNoteFormatSurface = (token: string, placement: FormatSurfacePlacement) =>
  run(NativeCommand.show_note_format_surface, { token, left: placement.left, bottom: placement.bottom, width: placement.width, height: placement.height })
export const closeNoteFormatSurface = (token: string) => run(NativeCommand.close_note_format_surface, { token })

// Moving the collapsed panel's tab strip along its screen edge. The page measures in page pixels,
// the window answers in physical pixels and is placed in logical ones; the work area is logical.
export const TOP_RAIL_OFFSET_EVENT = 'tivelark-top-rail-offset'
// The window system reports a move a little later than it was asked for: the end reads the position
// back until it shows the last place, this often and this far apart.
export const RAIL_DRAG_READ_TRIES = 10
export const RAIL_DRAG_READ_MS = 40

export interface RailDragStart {
  horizontal: boolean
  // The strip's rectangle in the page.
  strip: { left: number; top: number; width: number; height: number }
  // The pointer's screen position at the press, in page pixels.
  pointerX: number
  pointerY: number
}

export type RailDragEnd = Pick<WidgetMetrics, 'left' | 'top' | 'physicalLeft' | 'physicalTop' | 'scaleFactor'>

export interface RailDrag {
  // Places the window after the pointer's screen position, in page pixels.
  move(pointerX: number, pointerY: number): Promise<void>
  // The window's position read back once the moves are over.
  finish(): Promise<RailDragEnd>
}

const within = (value: number, low: number, high: number) => Math.max(low, Math.min(high, value))

export async function beginRailDrag(start: RailDragStart, events: EventTarget = window): Promise<RailDrag> {
  const current = getCurrentWindow()
  const [outer, size, scaleFactor, metrics] = await Promise.all([current.outerPosition(), current.outerSize(), current.scaleFactor(), widgetMetrics()])
  const scale = scaleFactor > 0 ? scaleFactor : 1
  const work = {
    left: metrics.workLeft * scale,
    top: metrics.workTop * scale,
    right: (metrics.workLeft + metrics.workWidth) * scale,
    bottom: (metrics.workTop + metrics.workHeight) * scale,
  }
  const strip = { left: start.strip.left * scale, top: start.strip.top * scale, width: start.strip.width * scale, height: start.strip.height * scale }
  let offset = start.strip.left
  let placed: { x: number; y: number } | null = null
  const place = async (x: number, y: number) => {
    await current.setPosition({ x, y })
    placed = { x, y }
  }
  const arrived = (end: WidgetMetrics) => !placed || (Math.abs(end.left - placed.x) <= 1 && Math.abs(end.top - placed.y) <= 1)
  return {
    async move(pointerX, pointerY) {
      if (!start.horizontal) {
        // The strip, not the taller window around it, stays inside the work area.
        const top = within(outer.y + (pointerY - start.pointerY) * scale, work.top - strip.top, work.bottom - strip.top - strip.height)
        await place(outer.x / scale, top / scale)
        return
      }
      // The window follows the strip until it meets the work area's edge; then the strip goes on inside it.
      const stripLeft = within(outer.x + strip.left + (pointerX - start.pointerX) * scale, work.left, work.right - strip.width)
      const left = within(stripLeft - strip.left, work.left, work.right - size.width)
      await place(left / scale, outer.y / scale)
      const next = Math.round((stripLeft - left) / scale)
      if (next !== offset) {
        offset = next
        events.dispatchEvent(new CustomEvent(TOP_RAIL_OFFSET_EVENT, { detail: { offset } }))
      }
    },
    async finish() {
      let end = await widgetMetrics()
      for (let tries = 1; tries < RAIL_DRAG_READ_TRIES && !arrived(end); tries++) {
        await new Promise((resolve) => setTimeout(resolve, RAIL_DRAG_READ_MS))
        end = await widgetMetrics()
      }
      return { left: end.left, top: end.top, physicalLeft: end.physicalLeft, physicalTop: end.physicalTop, scaleFactor: end.scaleFactor > 0 ? end.scaleFactor : scale }
    },
  }
}

// The external calendar sources of an account data scope; `read` answers the calendar window, the rest
// the main panel.
export const externalCalendarAction = (scope: string, action: Record<string, unknown>) => call(NativeCommand.external_calendar_action, { scope, action })

// The calendar window's own commands; each answers the calendar window only.
export const calendarWindowReady = () => run(NativeCommand.calendar_window_ready)
export const calendarFixedAction = (action: 'status' | 'enable' | 'disable' | 'minimize' | 'close') => call(NativeCommand.calendar_fixed_action, { action }) as Promise<boolean>
export const calendarBottomAction = (action: 'status' | 'enable' | 'disable') => call(NativeCommand.calendar_bottom_action, { action }) as Promise<boolean>
export const rememberCalendarBounds = (bounds: { x: number; y: number; width: number; height: number }) => run(NativeCommand.remember_calendar_bounds, { bounds })
export const revalidateCalendarBounds = () => run(NativeCommand.revalidate_calendar_bounds)
export const setCalendarPopupOpen = (open: boolean) => run(NativeCommand.set_calendar_popup_open, { open })
export const requestCalendarDesktopFrame = () => run(NativeCommand.request_calendar_desktop_frame)
export const calendarDesktopDrag = (action: 'begin' | 'cancel') => run(NativeCommand.calendar_desktop_drag, { action })
