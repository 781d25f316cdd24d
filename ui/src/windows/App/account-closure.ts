// The main panel's side of the account page's requests. Only this window's session holds the account's
// tokens, so the phone and password changes and the closure go through it (the native side sees the
// closure's confirmation there); then the local traces go. Each later step of the closure runs even when
// one before it failed; what failed is shown in one warning.
import { passwordFailureText } from '../../account/account-security'

export const CLOSURE_WARNING_TITLE = '账号已注销'
export const CLOSURE_INPUT_INVALID = '注销请求内容不完整'
export const SECURITY_OPERATION_UNKNOWN = '不支持的账号操作'
export const CLOSURE_RECORDING_KEPT = '正在录音，注销未继续'

export interface AccountClosureDeps {
  userId(): string
  // A running quick recording is saved first, once the user agrees; false when it was not.
  finishRecording(): Promise<boolean>
  sendClosureCode(deviceId: string, userId: string): Promise<{ challenge: string; retryAfterSeconds: number }>
  confirmClosure(deviceId: string, challenge: string, code: string, userId: string): Promise<void>
  clearClosedAccountProfile(): Promise<unknown>
  deactivateAccountData(): Promise<unknown>
  unloadData(): Promise<void> | void
  // Signs out and forgets the secrets; the login screen follows.
  signOut(): Promise<void>
  launchInstalledUninstaller(): Promise<unknown>
  warn(title: string, message: string): void
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const text = (value: unknown) => (typeof value === 'string' ? value : '')
const messageOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : String(error))

export function createAccountClosure(deps: AccountClosureDeps): (operation: unknown, input: unknown) => Promise<unknown> {
  async function confirm(input: Record<string, unknown>) {
    if (!(await deps.finishRecording())) throw new Error(CLOSURE_RECORDING_KEPT)
    const userId = deps.userId()
    await deps.confirmClosure(text(input.deviceId), text(input.challenge), text(input.code), userId)
    const problems: string[] = []
    const attempt = async (prefix: string, step: () => Promise<unknown> | unknown) => {
      try {
        await step()
      } catch (error) {
        problems.push(`${prefix}${messageOf(error)}`)
      }
    }
    // Local data is deleted only when the user asked for it; otherwise the data space is only closed.
    await attempt('本机数据处理未完成：', () => (input.clearLocal === true ? deps.clearClosedAccountProfile() : deps.deactivateAccountData()))
    await attempt('本机数据处理未完成：', () => deps.unloadData())
    await attempt('本机登录凭据清理未完成：', () => deps.signOut())
    if (input.uninstall === true) await attempt('', () => deps.launchInstalledUninstaller())
    if (problems.length) deps.warn(CLOSURE_WARNING_TITLE, problems.join('\n'))
    return { closed: true, userId }
  }

  return async (operation, input) => {
    if (!isRecord(input) || !text(input.deviceId)) throw new Error(CLOSURE_INPUT_INVALID)
    if (operation === 'send') return deps.sendClosureCode(text(input.deviceId), deps.userId())
    if (operation === 'confirm') return confirm(input)
    throw new Error(CLOSURE_INPUT_INVALID)
  }
}

export interface AccountSecurityDeps {
  sendPhoneChangeCode(phone: string, deviceId: string): Promise<unknown>
  changePhone(phone: string, code: string, deviceId: string): Promise<void>
  changePassword(currentPassword: string, newPassword: string): Promise<void>
  updateAccountPhone(phone: string): void
}

// Errors reach the settings window as text only, so the password change names a wrong current password here.
export function createAccountSecurity(deps: AccountSecurityDeps): (operation: unknown, input: unknown) => Promise<unknown> {
  return async (operation, input) => {
    const value = isRecord(input) ? input : {}
    switch (operation) {
      case 'phone-send':
        return deps.sendPhoneChangeCode(text(value.phone), text(value.deviceId))
      case 'phone-change':
        await deps.changePhone(text(value.phone), text(value.code), text(value.deviceId))
        deps.updateAccountPhone(text(value.phone))
        return null
      case 'password-change':
        try {
          await deps.changePassword(text(value.currentPassword), text(value.newPassword))
        } catch (error) {
          throw new Error(passwordFailureText(error))
        }
        return null
      default:
        throw new Error(SECURITY_OPERATION_UNKNOWN)
    }
  }
}
