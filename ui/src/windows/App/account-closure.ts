// The main panel's side of the account closure the settings window asks for: the code is sent and the
// closure confirmed through this window's account session (so the native side sees the confirmation),
// then the local traces go. Each later step runs even when one before it failed; what failed is shown
// in one warning.
export const CLOSURE_WARNING_TITLE = '账号已注销'
export const CLOSURE_INPUT_INVALID = '注销请求内容不完整'

export interface AccountClosureDeps {
  userId(): string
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
