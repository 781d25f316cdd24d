// The account page's rules: the new phone, the password change and the closure form, each giving the
// text shown next to its control.
import { PHONE_RULE } from './session'

export const SECURITY_TEXTS = {
  phoneMissing: '请输入新手机号',
  phoneInvalid: '请输入正确的 11 位手机号',
  phoneCodeSent: '验证码已发送到新手机号',
  phoneCodeFailed: '验证码发送失败',
  phoneCodeInvalid: '验证码错误或格式不正确',
  phoneChanged: '手机号换绑成功，账号数据保持不变',
  phoneChangeFailed: '手机号更换失败',
  currentMissing: '请输入当前密码',
  currentLength: '当前密码应为 8–16 个字符',
  nextMissing: '请输入新密码',
  nextLength: '新密码需要 8–16 个字符',
  repeatMissing: '请再次输入新密码',
  repeatDiffers: '两次输入的新密码不一致',
  currentWrong: '当前密码不正确',
  passwordFailed: '密码修改失败',
  passwordChanged: '密码已修改，其他设备需要重新登录',
  closureUnconfirmed: '账号服务尚未确认注销',
  closureDone: '账号已注销。',
  closureHintBefore: '验证码将发送到绑定的手机号。',
  closureHintAfter: '验证码已发送到绑定的手机号。',
  closureNotOpen: '自助注销暂未开放，请发送邮件至 support@quorvelle.example 联系我们注销账号。',
  backupDone: '导出成功',
  backupDoneMessage: '备份已保存，包含数据和设置。',
} as const

export const DEVICE_ID_KEY = 'quorvelle-device-id'

// Any stored id is taken as it is; one is made and kept only when none is stored.
export function accountDeviceId(storage: Pick<Storage, 'getItem' | 'setItem'> | null, make: () => string): string {
  try {
    const stored = storage?.getItem(DEVICE_ID_KEY)
    if (stored) return stored
  } catch {
    // An unreadable store gets a fresh id for this page.
  }
  const made = make()
  try {
    storage?.setItem(DEVICE_ID_KEY, made)
  } catch {
    // The id still serves this page.
  }
  return made
}

export function phoneProblem(phone: string): string {
  const value = phone.trim()
  if (!value) return SECURITY_TEXTS.phoneMissing
  return PHONE_RULE.test(value) ? '' : SECURITY_TEXTS.phoneInvalid
}

export const phoneCodeProblem = (code: string) => (/^\d{4,8}$/.test(code.trim()) ? '' : SECURITY_TEXTS.phoneCodeInvalid)

const length = (text: string) => [...text].length

export function passwordProblem(current: string, next: string, repeat: string): string {
  if (!current) return SECURITY_TEXTS.currentMissing
  if (length(current) < 8 || length(current) > 16) return SECURITY_TEXTS.currentLength
  if (!next) return SECURITY_TEXTS.nextMissing
  if (length(next) < 8 || length(next) > 16) return SECURITY_TEXTS.nextLength
  if (!repeat) return SECURITY_TEXTS.repeatMissing
  return repeat === next ? '' : SECURITY_TEXTS.repeatDiffers
}

const codeOf = (error: unknown) => (typeof error === 'object' && error !== null && typeof (error as { code?: unknown }).code === 'string' ? (error as { code: string }).code : '')
const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : typeof (error as { message?: unknown })?.message === 'string' ? (error as { message: string }).message : ''

// The text of a failure: the error's own message, or the action's fallback when it has none.
export const failureText = (error: unknown, fallback: string) => messageOf(error) || fallback

export const passwordFailureText = (error: unknown) => (codeOf(error) === 'INVALID_CURRENT_PASSWORD' ? SECURITY_TEXTS.currentWrong : failureText(error, SECURITY_TEXTS.passwordFailed))

// A closure service that is not there yet answers 404: the user is told whom to write instead.
export function closureFailureText(error: unknown): string {
  const text = messageOf(error)
  return text.includes('HTTP 404') ? SECURITY_TEXTS.closureNotOpen : text || SECURITY_TEXTS.closureUnconfirmed
}

export const closureCodeReady = (challenge: string, code: string) => challenge !== '' && /^\d{6}$/.test(code)

export function retrySeconds(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.ceil(value) : 0
}
