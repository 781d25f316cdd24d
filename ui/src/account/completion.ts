// Sign-in completion and the start of the main panel: the switch from the login surface to the panel,
// mounting the account's data space on the native side and loading its snapshot, without ever
// unloading the previous account's unsaved edits.
import { errorText } from '../native/invoke'
import type { AccountDataActivation } from '../shell/native-commands'
import { UNKEPT_SIGN_IN_TITLE, unkeptSignInMessage, type SessionRecord } from './session'

export const UNSAVED_SWITCH_TEXT = '上次编辑尚未保存，请先使用原账号重新登录完成保存，再切换账号。'
export const LOAD_FAILED_TEXT = '账号数据读取失败，已停止加载以保护原数据'
export const UNSAVED_EXPIRED_TEXT = '上次编辑尚未保存，已保留原内容，请恢复账号编辑权限后重试。'
export const RECOVERY_NOTICE = { title: '历史数据已恢复', message: '已重新读取合并后的数据库；原有待办、便签和后来新增的内容均已保留。' }
export const LOGIN_WIDTH = 460
export const LOGIN_HEIGHT = 600

export interface CompletionStore {
  ready: boolean
  lastError: string
  hasUnsavedChanges(): boolean
  saveNow(): Promise<unknown>
  initialize(): Promise<void>
  unloadProfile(): void
  settings: Record<string, unknown>
}

export interface CompletionAccount {
  signedInUserId: string
  requiresLogin: boolean
  completeServerLogin(session: SessionRecord, phone: string): void
}

export interface CompletionNative {
  beginAccountTransition(): Promise<void>
  activateAccountData(): Promise<AccountDataActivation>
  confirmSignedInAccount(authorization: string | null): Promise<unknown>
  currentAuthorization(): string
  // Why the sign-in just made will not survive a restart; null when it will.
  unkeptSignIn?(): string | null
  configureAccountSurface(loginRequired: boolean): Promise<void>
  showLoginWindow(): Promise<void>
  prepareMainAfterLogin(width: number, height: number): Promise<void>
  showMainAfterLogin(): Promise<void>
  setWindowSize(width: number, height: number): Promise<void>
  claimAccountData(status: AccountDataActivation['status']): Promise<AccountDataActivation>
  dismissAccountRecoveryData(): Promise<AccountDataActivation>
}

// What the root shows: the login surface (with the account error), the ownership dialog (a summary
// needing a decision, or an error), or the panel.
export interface CompletionView {
  surface: 'login' | 'ownership' | 'panel'
  ownership: AccountDataActivation | null
  ownershipError: string
  loginError: string
  // A claim or a dismissal of the ownership dialog is running.
  ownershipBusy?: boolean
  // The notice the panel shows once it opens (after a recovery claim).
  notice?: { title: string; message: string } | null
}

const ignore = () => {}

export function panelSize(settings: Record<string, unknown>): { width: number; height: number } {
  const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0)
  const width = Math.max(number(settings.expandedWidth) || number(settings.width) || 480, 420)
  const height = Math.max(number(settings.expandedHeight) || number(settings.height) || 680, 560)
  return { width, height }
}

export function createSignInCompletion(store: CompletionStore, account: CompletionAccount, native: CompletionNative, view: CompletionView) {
  let running: Promise<void> | null = null
  // The user whose data the store holds (loaded or with edits kept after a session end).
  let loadedUser = ''

  // The login surface: in the taskbar, never above other windows.
  async function toLoginState(): Promise<void> {
    await native.configureAccountSurface(true).catch(ignore)
    await native.showLoginWindow().catch(ignore)
  }

  // The data decision takes the login surface at a lower height.
  async function toDecisionState(): Promise<void> {
    await toLoginState()
    await native.setWindowSize(LOGIN_WIDTH, LOGIN_HEIGHT).catch(ignore)
  }

  async function ownershipError(text: string): Promise<void> {
    view.surface = 'ownership'
    view.ownership = null
    view.ownershipError = text
    await toDecisionState()
  }

  // Tells the native side who signed in, mounts the data space and loads the snapshot.
  async function mountAndLoad(userId: string): Promise<boolean> {
    const authorization = native.currentAuthorization()
    if (authorization) {
      try {
        await native.confirmSignedInAccount(authorization)
      } catch (error) {
        await ownershipError(errorText(error))
        return false
      }
    }
    let activation: AccountDataActivation
    try {
      activation = await native.activateAccountData()
    } catch (error) {
      await ownershipError(errorText(error))
      return false
    }
    if (activation.status !== 'ready') {
      view.surface = 'ownership'
      view.ownership = activation
      view.ownershipError = ''
      await toDecisionState()
      return false
    }
    return load(userId)
  }

  // Saves the previous account's edits, then loads the signed-in account's snapshot.
  async function load(userId: string): Promise<boolean> {
    if (loadedUser && (store.ready || store.hasUnsavedChanges())) {
      if (store.hasUnsavedChanges()) {
        try {
          await store.saveNow()
        } catch {
          /* judged below */
        }
        if (store.hasUnsavedChanges()) {
          await ownershipError(store.lastError || UNSAVED_EXPIRED_TEXT)
          return false
        }
      }
    }
    if (loadedUser !== userId) store.unloadProfile()
    await store.initialize()
    if (!store.ready) {
      await ownershipError(LOAD_FAILED_TEXT)
      return false
    }
    loadedUser = userId
    return true
  }

  // `present` is false at start, where the root's first reveal shows the panel once it has drawn.
  async function enterPanel(present = true): Promise<void> {
    view.surface = 'panel'
    view.ownership = null
    view.ownershipError = ''
    view.loginError = ''
    if (!present) {
      await native.configureAccountSurface(false).catch(ignore)
      return
    }
    const { width, height } = panelSize(store.settings)
    let prepared = true
    await native.prepareMainAfterLogin(width, height).catch(() => {
      prepared = false
    })
    await native.configureAccountSurface(false).catch(ignore)
    await native.showMainAfterLogin().catch(async () => {
      if (!prepared) await native.setWindowSize(width, height).catch(ignore)
    })
  }

  async function complete(session: SessionRecord, phone: string): Promise<void> {
    await native.beginAccountTransition().catch(ignore)
    if (loadedUser && loadedUser !== session.userId && store.hasUnsavedChanges()) {
      view.surface = 'login'
      view.loginError = UNSAVED_SWITCH_TEXT
      throw new Error(UNSAVED_SWITCH_TEXT)
    }
    try {
      account.completeServerLogin(session, phone)
    } catch (error) {
      view.surface = 'login'
      view.loginError = errorText(error)
      throw error
    }
    // Shown once the panel is up, after a data decision too.
    const unkept = native.unkeptSignIn?.()
    if (typeof unkept === 'string') view.notice = { title: UNKEPT_SIGN_IN_TITLE, message: unkeptSignInMessage(unkept) }
    if (await mountAndLoad(session.userId)) await enterPanel()
  }

  // One completion at a time; a second request while one runs is ignored.
  function completeSignIn(session: SessionRecord, phone: string): Promise<void> {
    if (running) return running
    const run = complete(session, phone).finally(() => {
      running = null
    })
    running = run
    return run
  }

  // At start, when the account state found a signed-in account.
  async function openSignedIn(): Promise<void> {
    if (await mountAndLoad(account.signedInUserId)) await enterPanel(false)
  }

  // The session ended (sign-out or expiry): the login surface returns; edits of an expired session stay.
  function sessionEnded(keepEdits: boolean): void {
    if (!keepEdits) {
      store.unloadProfile()
      loadedUser = ''
    }
    view.surface = 'login'
    view.ownership = null
    view.ownershipError = ''
    void toLoginState()
  }

  // The ownership dialog's primary button: the claim its status asks for, then load and open the panel.
  // A failure stays in the dialog; a second press while one runs is ignored.
  async function claimOwnership(): Promise<void> {
    const status = view.ownership?.status
    if (!status || view.ownershipBusy) return
    await decide(() => native.claimAccountData(status), status === 'account_recovery_required')
  }

  // The secondary button of the recovery offer: decline it and go on with the current data.
  async function dismissRecovery(): Promise<void> {
    if (view.ownership?.status !== 'account_recovery_required' || view.ownershipBusy) return
    await decide(() => native.dismissAccountRecoveryData(), false)
  }

  async function decide(action: () => Promise<AccountDataActivation>, recovered: boolean): Promise<void> {
    view.ownershipBusy = true
    try {
      try {
        await action()
      } catch (error) {
        view.ownershipError = errorText(error)
        return
      }
      if (!(await load(account.signedInUserId))) return
      await enterPanel()
      if (recovered) view.notice = { ...RECOVERY_NOTICE }
    } finally {
      view.ownershipBusy = false
    }
  }

  return { completeSignIn, openSignedIn, enterPanel, sessionEnded, claimOwnership, dismissRecovery, loadedUser: () => loadedUser }
}
