import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import * as commands from './native-commands'
import { setPageBridge } from '../native/bridge'
import { createBrowserBridge } from '../native/browser-bridge'
import { WINDOW_OPERATION_EVENT, type WindowOperationDetail } from '../native/window-operation'
import { createFakeBridge, deferred, type FakeBridge } from '../testing/fake-bridge'

const {
  CALENDAR_BOUNDS_KEY,
  CALENDAR_FIXED_KEY,
  startWindowDrag,
  startWindowResize,
} = commands

let bridge: FakeBridge

function useBridge(label = 'main', answer: (command: string) => unknown = () => null): FakeBridge {
  bridge = createFakeBridge(label, answer)
  setPageBridge(bridge)
  return bridge
}

const viewport = () => ({
  viewportWidth: window.innerWidth,
  viewportHeight: window.innerHeight,
  viewportScale: window.devicePixelRatio || 1,
})

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
})

afterEach(() => {
  setPageBridge(undefined)
  vi.useRealTimers()
})

describe('command names and argument keys', () => {
  type Case = [name: string, run: () => Promise<unknown>, command: string, args: () => Record<string, unknown> | undefined]
  const none = () => undefined
  const cases: Case[] = [
    ['getStartupHealth', () => commands.getStartupHealth(), 'get_startup_health', none],
    ['activateAccountData', () => commands.activateAccountData(), 'activate_account_data', none],
    ['claimLegacyAccountData', () => commands.claimLegacyAccountData(), 'claim_legacy_account_data', none],
    ['claimQaAccountData', () => commands.claimQaAccountData(), 'claim_qa_account_data', none],
    ['claimAccountRecoveryData', () => commands.claimAccountRecoveryData(), 'claim_account_recovery_data', none],
    ['dismissAccountRecoveryData', () => commands.dismissAccountRecoveryData(), 'dismiss_account_recovery_data', none],
    ['deactivateAccountData', () => commands.deactivateAccountData(), 'deactivate_account_data', none],
    ['accountDataScope', () => commands.accountDataScope(), 'account_data_scope', none],
    ['pickProfileAvatar', () => commands.pickProfileAvatar(), 'pick_profile_avatar', none],
    ['clearClosedAccountProfile', () => commands.clearClosedAccountProfile(), 'clear_closed_account_profile', none],
    ['secureStoreLoginPassword', () => commands.secureStoreLoginPassword('138', 'pw'), 'secure_store_login_password', () => ({ phone: '138', password: 'pw' })],
    ['secureLoadLoginPassword', () => commands.secureLoadLoginPassword('138'), 'secure_load_login_password', () => ({ phone: '138' })],
    ['secureDeleteLoginPassword', () => commands.secureDeleteLoginPassword('138'), 'secure_delete_login_password', () => ({ phone: '138' })],
    ['secureStoreRefreshToken', () => commands.secureStoreRefreshToken('t'), 'secure_store_refresh_token', () => ({ token: 't' })],
    ['secureLoadRefreshToken', () => commands.secureLoadRefreshToken(), 'secure_load_refresh_token', none],
    ['secureDeleteRefreshToken', () => commands.secureDeleteRefreshToken(), 'secure_delete_refresh_token', none],
    ['secureStoreAccountSession', () => commands.secureStoreAccountSession('{"id":1}'), 'secure_store_account_session', () => ({ session: '{"id":1}' })],
    ['secureLoadAccountSession', () => commands.secureLoadAccountSession(), 'secure_load_account_session', none],
    ['secureDeleteAccountSession', () => commands.secureDeleteAccountSession(), 'secure_delete_account_session', none],
    ['setAutostart', () => commands.setAutostart(true), 'set_autostart', () => ({ enabled: true })],
    ['initializeAutostart', () => commands.initializeAutostart(false), 'initialize_autostart', () => ({ legacyEnabled: false })],
    ['autostartEnabled', () => commands.autostartEnabled(), 'autostart_enabled', none],
    ['showQuickAdd', () => commands.showQuickAdd(), 'show_quick_add', none],
    ['calendarFixedPreference', () => commands.calendarFixedPreference(), 'calendar_fixed_preference', () => ({ legacyEnabled: false })],
    ['showTodoEditor', () => commands.showTodoEditor({ todoId: 'a', newTask: false }), 'show_todo_editor', () => ({ payloadJson: '{"todoId":"a","newTask":false}' })],
    ['updateTodoEditor', () => commands.updateTodoEditor({ todoId: 'b' }), 'update_todo_editor', () => ({ payloadJson: '{"todoId":"b"}' })],
    ['getTodoEditorPayload', () => commands.getTodoEditorPayload(), 'get_todo_editor_payload', none],
    ['recordTodoEditorStage', () => commands.recordTodoEditorStage('mounted'), 'record_todo_editor_stage', () => ({ stage: 'mounted' })],
    ['hideTodoEditor()', () => commands.hideTodoEditor(), 'hide_todo_editor', () => ({ keepMainOpen: false })],
    ['hideTodoEditor(true)', () => commands.hideTodoEditor(true), 'hide_todo_editor', () => ({ keepMainOpen: true })],
    ['releaseTodoEditorCloseGrace', () => commands.releaseTodoEditorCloseGrace(), 'release_todo_editor_close_grace', none],
    ['reminderDesktopReady', () => commands.reminderDesktopReady(), 'reminder_desktop_ready', none],
    ['showOsNotification', () => commands.showOsNotification('提醒', '内容', { silent: true }), 'show_os_notification', () => ({ title: '提醒', body: '内容', silent: true })],
    ['showOsNotification, silent not exactly true', () => commands.showOsNotification('提醒', '内容', { silent: 'yes' }), 'show_os_notification', () => ({ title: '提醒', body: '内容', silent: false })],
    ['setTrayAttention', () => commands.setTrayAttention(true), 'set_tray_attention', () => ({ active: true })],
    ['setDesktopLayer', () => commands.setDesktopLayer(true), 'set_desktop_layer', () => ({ enabled: true })],
    [
      'setWindowInteractiveRegion',
      () =>
        commands.setWindowInteractiveRegion({
          railTop: 10,
          railHeight: 300,
          railWidth: 40,
          panelVisible: false,
          railLeft: 0,
          floatingBounds: null,
          railShapes: [{ top: 0, height: 20 }],
          retainSideRailViewport: true,
          railHoverGaps: [],
        }),
      'set_window_interactive_region',
      () => ({
        label: 'main',
        railTop: 10,
        railHeight: 300,
        railWidth: 40,
        panelVisible: false,
        railOnRight: false,
        railLeft: 0,
        railHorizontal: false,
        floatingBounds: null,
        railShapes: [{ top: 0, height: 20 }],
        retainSideRailViewport: true,
        railHoverGaps: [],
        ...viewport(),
      }),
    ],
    ['clearWindowInteractiveRegion', () => commands.clearWindowInteractiveRegion(), 'clear_window_interactive_region', () => ({ label: 'main' })],
    ['recordRailGeometry', () => commands.recordRailGeometry({ railLeft: 3, railWidth: 44 }), 'record_rail_geometry', () => ({ label: 'main', railLeft: 3, railWidth: 44, ...viewport() })],
    ['snapCollapsedWindow', () => commands.snapCollapsedWindow(), 'snap_collapsed_window', () => ({ label: 'main' })],
    ['updateRailWidthPreview(null)', () => commands.updateRailWidthPreview(null), 'update_rail_width_preview', () => ({ preview: null })],
    [
      'updateRailWidthPreview',
      () =>
        commands.updateRailWidthPreview({
          width: 52,
          growsRight: true,
          rows: [{ label: '待办', top: 4, css: 'color: red', key: 'todo' }, { label: '便签', top: 40 }],
        }),
      'update_rail_width_preview',
      () => ({
        preview: { width: 52, growsRight: true, scale: window.devicePixelRatio || 1, rows: [{ label: '待办', top: 4 }, { label: '便签', top: 40 }] },
      }),
    ],
    ['showLoginWindow', () => commands.showLoginWindow(), 'show_login_window', none],
    ['beginAccountTransition', () => commands.beginAccountTransition(), 'begin_account_transition', none],
    ['configureAccountSurface', () => commands.configureAccountSurface(true), 'configure_account_surface', () => ({ loginRequired: true })],
    ['focusMain', () => commands.focusMain(), 'focus_main', none],
    ['showMainWindow', () => commands.showMainWindow(), 'show_main_window', none],
    ['consumeStartupForceReveal', () => commands.consumeStartupForceReveal(), 'consume_startup_force_reveal', none],
    ['prepareMainForStartup()', () => commands.prepareMainForStartup(), 'prepare_main_for_startup', () => ({ forceReveal: false })],
    ['prepareMainForStartup(true)', () => commands.prepareMainForStartup(true), 'prepare_main_for_startup', () => ({ forceReveal: true })],
    ['showMainAfterStartup', () => commands.showMainAfterStartup(), 'show_main_after_startup', none],
    ['prepareMainAfterLogin', () => commands.prepareMainAfterLogin(460, 680), 'prepare_main_after_login', () => ({ width: 460, height: 680 })],
    ['showMainAfterLogin', () => commands.showMainAfterLogin(), 'show_main_after_login', none],
    ['minimizeLoginWindow', () => commands.minimizeLoginWindow(), 'minimize_login_window', none],
    ['hideMain', () => commands.hideMain(), 'hide_main', none],
    ['prepareMainWindowResize', () => commands.prepareMainWindowResize('main'), 'prepare_main_window_resize', () => ({ label: 'main' })],
    ['cancelMainWindowResize', () => commands.cancelMainWindowResize('main'), 'cancel_main_window_resize', () => ({ label: 'main' })],
    ['listSystemFonts', () => commands.listSystemFonts(), 'list_system_fonts', none],
    ['exitApp', () => commands.exitApp(), 'exit_app', none],
    ['noteWindowReady', () => commands.noteWindowReady(), 'note_window_ready', none],
    ['mainLifecycleHeartbeat', () => commands.mainLifecycleHeartbeat(true, false), 'main_lifecycle_heartbeat', () => ({ dirty: true, confirmation: false })],
    ['mainLifecycleProblem', () => commands.mainLifecycleProblem('promise'), 'main_lifecycle_problem', () => ({ stage: 'promise' })],
    ['acknowledgeMainActivation', () => commands.acknowledgeMainActivation(7), 'acknowledge_main_activation', () => ({ id: 7 })],
    ['recoverApplication', () => commands.recoverApplication('quit'), 'recover_application', () => ({ action: 'quit' })],
    ['cancelNativeQuit', () => commands.cancelNativeQuit(), 'cancel_native_quit', none],
    ['confirmUnsavedExit', () => commands.confirmUnsavedExit(), 'confirm_unsaved_exit', none],
    ['exitAppIfAvailable', () => commands.exitAppIfAvailable(), 'exit_app', none],
    ['loadSnapshot', () => commands.loadSnapshot(), 'load_snapshot', none],
    ['saveSnapshot', () => commands.saveSnapshot({ todos: [] }), 'save_snapshot', () => ({ snapshot: { todos: [] } })],
    ['saveSnapshot, no remarks', () => commands.saveSnapshot({ todos: [] }, []), 'save_snapshot', () => ({ snapshot: { todos: [] } })],
    [
      'saveSnapshot with remarks',
      () => commands.saveSnapshot({ todos: [] }, [{ todoId: 't', content: 'c' }]),
      'save_snapshot',
      () => ({ snapshot: { todos: [] }, timelineRemarks: [{ todoId: 't', content: 'c' }] }),
    ],
    ['saveLocalPreferences', () => commands.saveLocalPreferences({ themeId: 'dark-heal' }), 'save_local_preferences', () => ({ settings: { themeId: 'dark-heal' } })],
    [
      'configureWindowPolicy',
      () =>
        commands.configureWindowPolicy({
          enabled: true,
          autoCollapsePreference: true,
          uiScalePercent: 100,
          sideRailWidth: 55.6,
          expandedWidth: 480,
          suspended: false,
          transitioning: true,
          dockMode: 'rail',
          pauseEdgeFullscreen: false,
        }),
      'configure_window_policy',
      () => ({ enabled: true, autoCollapsePreference: true, uiScalePercent: 100, sideRailWidth: 56, expandedWidth: 480, suspended: false, transitioning: true, dockMode: 'rail', pauseEdgeFullscreen: false }),
    ],
    [
      'configureWindowPolicy with the retained side-rail collapse',
      () =>
        commands.configureWindowPolicy({
          enabled: false,
          autoCollapsePreference: false,
          uiScalePercent: 120,
          sideRailWidth: 0,
          expandedWidth: 500,
          suspended: true,
          transitioning: false,
          dockMode: 'left-rail',
          webviewSideRailCollapse: true,
          pauseEdgeFullscreen: true,
        }),
      'configure_window_policy',
      () => ({ enabled: false, autoCollapsePreference: false, uiScalePercent: 120, sideRailWidth: 0, expandedWidth: 500, suspended: true, transitioning: false, dockMode: 'left-rail', webviewSideRailCollapse: true, pauseEdgeFullscreen: true }),
    ],
    ['widgetMetrics', () => commands.widgetMetrics(), 'widget_metrics', () => ({ label: 'main' })],
    ['dockWindow', () => commands.dockWindow({ expanded: true, width: 480, height: 680 }), 'dock_window', () => ({ label: 'main', expanded: true, width: 480, height: 680 })],
    [
      'dockWindow hidden, in the top rail, resizing the side rail',
      () => commands.dockWindow({ expanded: false, width: 56, height: 600, revealWindow: false, topRailLeft: 99.6, resizeSideRail: true }),
      'dock_window',
      () => ({ label: 'main', expanded: false, width: 56, height: 600, revealWindow: false, topRailLeft: 100, resizeSideRail: true }),
    ],
    ['dockWindow revealing sends no reveal flag', () => commands.dockWindow({ expanded: true, width: 480, height: 680, revealWindow: true, resizeSideRail: false }), 'dock_window', () => ({ label: 'main', expanded: true, width: 480, height: 680 })],
    ['autoCollapseWindow', () => commands.autoCollapseWindow(), 'auto_collapse_window', () => ({ label: 'main', enabled: true })],
    ['readClipboardDocumentRtf, the first chunk', () => commands.readClipboardDocumentRtf('粘贴的文字'), 'read_clipboard_document_rtf', () => ({ expectedText: '粘贴的文字', offset: 0 })],
    ['readClipboardDocumentRtf, a later chunk', () => commands.readClipboardDocumentRtf('', 196608, 7), 'read_clipboard_document_rtf', () => ({ expectedText: '', offset: 196608, sequence: 7 })],
    [
      'showNoteFormatSurface',
      () => commands.showNoteFormatSurface('0123456789abcdef0123456789abcdef', { height: 36, width: 280, bottom: 88, left: 12 }),
      'show_note_format_surface',
      () => ({ token: '0123456789abcdef0123456789abcdef', left: 12, bottom: 88, width: 280, height: 36 }),
    ],
    ['closeNoteFormatSurface', () => commands.closeNoteFormatSurface('0123456789abcdef0123456789abcdef'), 'close_note_format_surface', () => ({ token: '0123456789abcdef0123456789abcdef' })],
  ]
  it.each(cases)('%s', async (_name, run, command, args) => {
    useBridge()
    await run()
    const expected = args()
    expect(bridge.calls).toEqual([{ command, args: expected }])
    // The native reader takes the keys in order; keep the order of the table.
    expect(Object.keys(bridge.calls[0]!.args ?? {})).toEqual(Object.keys(expected ?? {}))
  })

  const fixed: [string | null, boolean][] = [
    ['true', true],
    ['false', false],
    ['1', false],
    [null, false],
  ]
  it.each(fixed)('sends the stored calendar pinning %s as legacyEnabled %s', async (stored, legacyEnabled) => {
    useBridge()
    if (stored !== null) window.localStorage.setItem(CALENDAR_FIXED_KEY, stored)
    await commands.calendarFixedPreference()
    expect(bridge.calls[0]!.args).toEqual({ legacyEnabled })
  })
})

describe('replies and errors', () => {
  type Case = [name: string, run: () => Promise<unknown>, answer: 'ok' | 'fail', expected: { value?: unknown; error?: unknown }]
  const cases: Case[] = [
    ['showOsNotification succeeds', () => commands.showOsNotification('a', 'b'), 'ok', { value: true }],
    ['showOsNotification fails', () => commands.showOsNotification('a', 'b'), 'fail', { value: false }],
    ['setTrayAttention ignores errors', () => commands.setTrayAttention(true), 'fail', { value: undefined }],
    ['consumeStartupForceReveal turns errors into false', () => commands.consumeStartupForceReveal(), 'fail', { value: false }],
    ['consumeStartupForceReveal passes the flag', () => commands.consumeStartupForceReveal(), 'ok', { value: true }],
    ['getStartupHealth passes errors on', () => commands.getStartupHealth(), 'fail', { error: '数据存储暂时不可用' }],
    ['showMainWindow passes errors on', () => commands.showMainWindow(), 'fail', { error: '数据存储暂时不可用' }],
    ['prepareMainForStartup passes the reply', () => commands.prepareMainForStartup(), 'ok', { value: true }],
    ['loadSnapshot passes errors on', () => commands.loadSnapshot(), 'fail', { error: '数据存储暂时不可用' }],
    ['saveSnapshot passes errors on', () => commands.saveSnapshot({}), 'fail', { error: '数据存储暂时不可用' }],
    ['a lifecycle command passes other errors on', () => commands.cancelNativeQuit(), 'fail', { error: '数据存储暂时不可用' }],
  ]
  it.each(cases)('%s', async (_name, run, answer, expected) => {
    useBridge('main', () => {
      if (answer === 'fail') throw '数据存储暂时不可用'
      return true
    })
    const seen = await run().then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    )
    expect(seen).toEqual(expected)
  })
})

describe('commands an older native side lacks', () => {
  const missing: [string, string][] = [
    ['the native body is not built', 'command cancel_native_quit has no body'],
    ['the native side does not know the command', 'Command cancel_native_quit not found'],
  ]
  it.each(missing)('answer "not available" when %s', async (_name, text) => {
    useBridge('main', () => {
      throw text
    })
    await expect(commands.cancelNativeQuit()).resolves.toBe(commands.NOT_AVAILABLE)
    await expect(commands.confirmUnsavedExit()).resolves.toBe(false)
  })

  it('pass the reply of a native side that has them', async () => {
    useBridge('main', () => true)
    await expect(commands.confirmUnsavedExit()).resolves.toBe(true)
    await expect(commands.acknowledgeMainActivation(3)).resolves.toBe(true)
  })
})

describe('without the desktop bridge', () => {
  beforeEach(() => setPageBridge(createBrowserBridge({ fallbacks: commands.createCommandFallbacks() })))

  const activation = { status: 'ready', todoCount: 0, noteCount: 0, attachmentCount: 0 }
  const cases: [string, () => Promise<unknown>, unknown][] = [
    ['getStartupHealth', () => commands.getStartupHealth(), { previousExitUnclean: false, databaseStatus: 'healthy', recoveredBackup: null, quarantinedDatabase: null }],
    ['activateAccountData', () => commands.activateAccountData(), activation],
    ['claimLegacyAccountData', () => commands.claimLegacyAccountData(), activation],
    ['claimQaAccountData', () => commands.claimQaAccountData(), activation],
    ['claimAccountRecoveryData', () => commands.claimAccountRecoveryData(), activation],
    ['dismissAccountRecoveryData', () => commands.dismissAccountRecoveryData(), activation],
    ['deactivateAccountData', () => commands.deactivateAccountData(), undefined],
    ['accountDataScope', () => commands.accountDataScope(), 'browser-preview'],
    ['secureLoadLoginPassword', () => commands.secureLoadLoginPassword('138'), null],
    ['secureLoadRefreshToken', () => commands.secureLoadRefreshToken(), null],
    ['secureLoadAccountSession', () => commands.secureLoadAccountSession(), null],
    ['setAutostart', () => commands.setAutostart(true), undefined],
    ['initializeAutostart', () => commands.initializeAutostart(true), undefined],
    ['autostartEnabled', () => commands.autostartEnabled(), false],
    ['showQuickAdd', () => commands.showQuickAdd(), undefined],
    ['showCalendarWindow', () => commands.showCalendarWindow(), undefined],
    ['showTodoEditor', () => commands.showTodoEditor({}), undefined],
    ['updateTodoEditor', () => commands.updateTodoEditor({}), undefined],
    ['getTodoEditorPayload', () => commands.getTodoEditorPayload(), null],
    ['recordTodoEditorStage', () => commands.recordTodoEditorStage('x'), undefined],
    ['hideTodoEditor', () => commands.hideTodoEditor(), undefined],
    ['releaseTodoEditorCloseGrace', () => commands.releaseTodoEditorCloseGrace(), undefined],
    ['reminderDesktopReady', () => commands.reminderDesktopReady(), true],
    ['showOsNotification', () => commands.showOsNotification('a', 'b'), false],
    ['setTrayAttention', () => commands.setTrayAttention(true), undefined],
    ['setDesktopLayer', () => commands.setDesktopLayer(true), false],
    [
      'setWindowInteractiveRegion',
      () =>
        commands.setWindowInteractiveRegion({
          railTop: 0,
          railHeight: 1,
          railWidth: 1,
          panelVisible: true,
          railLeft: 0,
          floatingBounds: null,
          railShapes: [],
          retainSideRailViewport: false,
          railHoverGaps: [],
        }),
      true,
    ],
    ['clearWindowInteractiveRegion', () => commands.clearWindowInteractiveRegion(), undefined],
    ['recordRailGeometry', () => commands.recordRailGeometry({ railLeft: 0, railWidth: 1 }), undefined],
    ['snapCollapsedWindow', () => commands.snapCollapsedWindow(), undefined],
    ['updateRailWidthPreview', () => commands.updateRailWidthPreview(null), undefined],
    ['showLoginWindow', () => commands.showLoginWindow(), undefined],
    ['beginAccountTransition', () => commands.beginAccountTransition(), undefined],
    ['configureAccountSurface', () => commands.configureAccountSurface(false), undefined],
    ['focusMain', () => commands.focusMain(), undefined],
    ['showMainWindow', () => commands.showMainWindow(), undefined],
    ['consumeStartupForceReveal', () => commands.consumeStartupForceReveal(), false],
    ['prepareMainForStartup', () => commands.prepareMainForStartup(), true],
    ['showMainAfterStartup', () => commands.showMainAfterStartup(), true],
    ['prepareMainAfterLogin', () => commands.prepareMainAfterLogin(1, 1), undefined],
    ['showMainAfterLogin', () => commands.showMainAfterLogin(), undefined],
    ['minimizeLoginWindow', () => commands.minimizeLoginWindow(), undefined],
    ['hideMain', () => commands.hideMain(), undefined],
    ['listSystemFonts', () => commands.listSystemFonts(), []],
    ['exitApp', () => commands.exitApp(), undefined],
    ['noteWindowReady', () => commands.noteWindowReady(), undefined],
    ['startWindowResize', () => commands.startWindowResize('East'), false],
    ['startWindowDrag', () => commands.startWindowDrag(), undefined],
    ['broadcast', () => commands.broadcast('tivelark-saved', { at: 'now' }), undefined],
    ['loadSnapshot with nothing stored', () => commands.loadSnapshot(), null],
    ['autoCollapseWindow', () => commands.autoCollapseWindow(), false],
    ['widgetMetrics (a free window)', async () => { const m = await commands.widgetMetrics(); return [m.nearLeftEdge, m.nearRightEdge, m.nativeDockCollapsed, m.minimized] }, [false, false, null, false]],
  ]
  it.each(cases)('%s answers its fallback', async (_name, run, expected) => {
    await expect(run()).resolves.toEqual(expected)
  })

  it('keeps the secrets of this page in memory', async () => {
    await commands.secureStoreLoginPassword('138', 'pw')
    await commands.secureStoreLoginPassword('139', 'other')
    await commands.secureStoreRefreshToken('refresh')
    await commands.secureStoreAccountSession('{"userId":"u"}')
    expect(await commands.secureLoadLoginPassword('138')).toBe('pw')
    expect(await commands.secureLoadRefreshToken()).toBe('refresh')
    expect(await commands.secureLoadAccountSession()).toBe('{"userId":"u"}')

    await commands.secureDeleteLoginPassword('138')
    await commands.secureDeleteRefreshToken()
    await commands.secureDeleteAccountSession()
    expect(await commands.secureLoadLoginPassword('138')).toBeNull()
    expect(await commands.secureLoadLoginPassword('139')).toBe('other')
    expect(await commands.secureLoadRefreshToken()).toBeNull()
    expect(await commands.secureLoadAccountSession()).toBeNull()
  })

  it('keeps the snapshot in local storage and merges preferences into it', async () => {
    await commands.saveSnapshot({ schemaVersion: 10, settings: { themeId: 'warm-order', width: 480 } })
    await commands.saveLocalPreferences({ themeId: 'dark-heal', width: null })
    expect(await commands.loadSnapshot()).toEqual({ schemaVersion: 10, settings: { themeId: 'dark-heal' } })
    expect(JSON.parse(window.localStorage.getItem(commands.NEXT_SNAPSHOT_KEY)!)).toEqual({ schemaVersion: 10, settings: { themeId: 'dark-heal' } })
  })

  it('reads an unreadable stored snapshot as none', async () => {
    window.localStorage.setItem(commands.NEXT_SNAPSHOT_KEY, '{broken')
    await expect(commands.loadSnapshot()).resolves.toBeNull()
  })
})

describe('time-outs', () => {
  type Case = [name: string, run: () => Promise<unknown>, limit: number, text: string, reply: unknown, value: unknown]
  const cases: Case[] = [
    ['showQuickAdd', () => commands.showQuickAdd(), 3000, '快速添加窗口响应超时，请重试', null, undefined],
    ['reminderDesktopReady', () => commands.reminderDesktopReady(), 2000, '读取 Windows 桌面状态超时', false, false],
    ['loadSnapshot', () => commands.loadSnapshot(), 5000, '读取数据超时，请重新打开应用', { schemaVersion: 17 }, { schemaVersion: 17 }],
  ]
  const outcome = (promise: Promise<unknown>) =>
    promise.then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    )

  it.each(cases)('%s answers when the reply comes just in time', async (_name, run, limit, _text, reply, value) => {
    vi.useFakeTimers()
    const answer = deferred()
    useBridge('main', () => answer.promise)
    const seen = outcome(run())
    await vi.advanceTimersByTimeAsync(limit - 1)
    answer.resolve(reply)
    await vi.advanceTimersByTimeAsync(limit)
    expect(await seen).toEqual({ value })
  })

  it.each(cases)('%s rejects at its limit while the call may still answer later', async (_name, run, limit, text, reply) => {
    vi.useFakeTimers()
    const answer = deferred()
    useBridge('main', () => answer.promise)
    const seen = outcome(run())
    await vi.advanceTimersByTimeAsync(limit)
    expect(await seen).toEqual({ error: text })
    answer.resolve(reply)
    await vi.advanceTimersByTimeAsync(0)
    expect(await seen).toEqual({ error: text })
    expect(bridge.calls).toHaveLength(1)
  })
})

describe('calendar window', () => {
  it('checks the fixed preference first, then opens with the stored bounds, activation and the height for today', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2024, 5, 15, 9, 0))
    useBridge()
    window.localStorage.setItem(CALENDAR_FIXED_KEY, 'true')
    window.localStorage.setItem(CALENDAR_BOUNDS_KEY, JSON.stringify({ x: 10, y: 20, width: 900, height: 640 }))
    await commands.showCalendarWindow({ activate: false, weekStartsOn: 0, fontSize: 13 })
    expect(bridge.calls).toEqual([
      { command: 'calendar_fixed_preference', args: { legacyEnabled: true } },
      { command: 'show_calendar_window', args: { bounds: { x: 10, y: 20, width: 900, height: 640 }, activate: false, defaultHeight: 620 } },
    ])
  })

  it('sends null bounds for a stored record it cannot use and activates by default', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2021, 1, 10))
    useBridge()
    window.localStorage.setItem(CALENDAR_BOUNDS_KEY, JSON.stringify({ x: 10, y: 20, width: 20000, height: 640 }))
    await commands.showCalendarWindow()
    expect(bridge.calls.at(-1)).toEqual({ command: 'show_calendar_window', args: { bounds: null, activate: true, defaultHeight: 452 } })
  })

  it('does not open the window when the preference cannot be read', async () => {
    useBridge('main', (command) => {
      if (command === 'calendar_fixed_preference') throw '日历固定偏好读取失败：x'
      return null
    })
    await expect(commands.showCalendarWindow()).rejects.toBe('日历固定偏好读取失败：x')
    expect(bridge.commands()).toEqual(['calendar_fixed_preference'])
  })
})

describe('window drag and resize', () => {
  let operations: boolean[]
  const record = (event: Event) => operations.push((event as CustomEvent<WindowOperationDetail>).detail.active)
  beforeEach(() => {
    operations = []
    window.addEventListener(WINDOW_OPERATION_EVENT, record)
  })
  afterEach(() => {
    window.dispatchEvent(new MouseEvent('mouseup'))
    window.removeEventListener(WINDOW_OPERATION_EVENT, record)
  })

  type ResizeCase = [
    name: string,
    label: string,
    failures: Partial<Record<string, string>>,
    expected: { value?: boolean; error?: string },
    commands: string[],
    operations: boolean[],
  ]
  const prepare = 'prepare_main_window_resize'
  const start = 'plugin:window|start_resize_dragging'
  const cancel = 'cancel_main_window_resize'
  const resizeCases: ResizeCase[] = [
    ['another window resizes at once', 'calendar', {}, { value: true }, [start], []],
    ['another window passes errors on', 'calendar', { [start]: 'X' }, { error: 'X' }, [start], []],
    ['the main window prepares first', 'main', {}, { value: true }, [prepare, start], [true]],
    ['a released button is a quiet no', 'main', { [prepare]: 'WINDOW_RESIZE_CANCELLED' }, { value: false }, [prepare], [true, false]],
    ['a refused preparation is passed on', 'main', { [prepare]: '正在调整主面板大小' }, { error: '正在调整主面板大小' }, [prepare], [true, false]],
    ['a failed start cancels the preparation', 'main', { [start]: '窗口不存在' }, { error: '窗口不存在' }, [prepare, start, cancel], [true, false]],
    ['a cancelled start answers false', 'main', { [start]: 'WINDOW_RESIZE_CANCELLED' }, { value: false }, [prepare, start, cancel], [true, false]],
    ['a failing cancel is ignored', 'main', { [start]: 'WINDOW_RESIZE_CANCELLED', [cancel]: 'x' }, { value: false }, [prepare, start, cancel], [true, false]],
  ]
  it.each(resizeCases)('resize: %s', async (_name, label, failures, expected, sent, ops) => {
    useBridge(label, (command) => {
      if (failures[command]) throw failures[command]
      return null
    })
    const seen = await startWindowResize('SouthEast').then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    )
    expect(seen).toEqual(expected)
    expect(bridge.commands()).toEqual(sent)
    if (sent.includes(prepare)) expect(bridge.calls[0]!.args).toEqual({ label: 'main' })
    expect(bridge.calls.find((c) => c.command === start)?.args ?? { value: 'SouthEast' }).toEqual({ value: 'SouthEast' })
    expect(operations).toEqual(ops)
  })

  it.each([['main'], ['settings']])('resize is refused while a modal dialog is open (%s)', async (label) => {
    useBridge(label)
    document.body.innerHTML = '<div role="dialog" aria-modal="true"></div>'
    await expect(startWindowResize('East')).resolves.toBe(false)
    expect(bridge.calls).toEqual([])
    expect(operations).toEqual([])
  })

  type DragCase = [name: string, label: string, fails: boolean, operations: boolean[]]
  const dragCases: DragCase[] = [
    ['another window drags at once', 'note-1', false, []],
    ['the main window announces its drag until the button is released', 'main', false, [true]],
    ['a failed drag of the main window ends the operation', 'main', true, [true, false]],
  ]
  it.each(dragCases)('drag: %s', async (_name, label, fails, ops) => {
    useBridge(label, () => {
      if (fails) throw '窗口不存在'
      return null
    })
    const seen = await startWindowDrag().then(
      () => 'ok',
      (error: unknown) => error,
    )
    expect(seen).toBe(fails ? '窗口不存在' : 'ok')
    expect(bridge.commands()).toEqual(['plugin:window|start_dragging'])
    expect(operations).toEqual(ops)
  })
})

describe('broadcast', () => {
  it('emits to every window', async () => {
    useBridge()
    await commands.broadcast('tivelark-opacity-changed', { percent: 90 })
    expect(bridge.emitted).toEqual([{ target: null, event: 'tivelark-opacity-changed', payload: { percent: 90 } }])
  })
})
