// The privacy lock's rules and texts on the web side: the lock password and reset form checks, which
// run before any native call, and what each dialog says.
import type { PrivacyActionName } from '../stores/app/privacy'

export const LOCK_PASSWORD_MAX = 8
export const NEW_PASSWORD_HINT = '4–8位字母、数字或符号，不能包含空格'
export const MISMATCH_TEXT = '两次输入的隐私锁密码不一致'
export const RESET_DONE_TEXT = '隐私锁密码已重设'
export const FORGOT_LINK_TEXT = '忘记密码？验证账号后重设'

// Counts Unicode characters, not UTF-16 units, so that 4 Chinese characters are 4.
export function lockPasswordProblem(password: string): string | null {
  const length = [...password].length
  if (length === 0) return '请输入隐私锁密码'
  if (length < 4 || length > LOCK_PASSWORD_MAX) return '隐私锁密码应为4–8位'
  if (/\s/u.test(password)) return '密码不能包含空格'
  return null
}

export type ResetMethod = 'password' | 'sms'

export function resetFormProblem(phone: string, method: ResetMethod, credential: string): string | null {
  if (!/^1[3-9]\d{9}$/.test(phone)) return '当前账号手机号格式不正确，请输入完整的11位手机号'
  if (method === 'password') {
    const length = [...credential].length
    if (length === 0) return '请输入登录密码'
    if (length < 8) return '登录密码至少需要8位，请输入账号登录密码，而不是隐私锁密码'
    if (length > 16) return '登录密码最多16位'
    if (/\s/u.test(credential)) return '登录密码不能包含空格'
    return null
  }
  if (credential.length === 0) return '请输入新短信验证码'
  if (!/^\d{4,8}$/.test(credential)) return '短信验证码应为4–8位数字，请检查后重试'
  return null
}

const DIALOG_TEXTS: Partial<Record<PrivacyActionName, { title: string; help: string | null }>> = {
  reset: { title: '重设隐私锁密码', help: '验证当前账号后设置新密码，便签内容和保护设置不变。' },
  protect: { title: '加隐私锁', help: '请输入隐私锁密码。' },
  remove: { title: '取消隐私锁', help: '只取消这条便签的保护，不删除内容。' },
  unlock: { title: '解锁便签', help: null },
  'protect-group': { title: '分组加隐私锁', help: '保护组内便签；之后新建、移入的便签也会自动受到保护。' },
  'remove-group': { title: '取消分组隐私锁', help: '取消由该分组继承的保护，保留便签原先单独设置的隐私锁。' },
  'unlock-group': { title: '解锁分组', help: '验证后查看组内便签，自动锁定规则与单张便签一致。' },
  all: { title: '保护全部便签', help: '请输入隐私锁密码。' },
  selected: { title: '改为指定便签', help: '已加锁的便签继续受保护；新便签不再自动加锁。' },
  off: { title: '关闭隐私锁', help: '将取消所有便签的保护，不删除内容。' },
  export: { title: '验证导出', help: '验证后60秒内可以导出。导出文件不受隐私锁保护，请妥善保存。' },
  restore: { title: '恢复前验证', help: '恢复会替换当前内容，请先验证本机隐私锁密码。备份文件的密码将在导入时单独验证。' },
}

// A lock that is not configured asks for a new password first, whatever the action, except a reset.
export const settingUp = (action: PrivacyActionName, configured: boolean) => !configured && action !== 'reset'

export function dialogTexts(action: PrivacyActionName, configured: boolean): { title: string; help: string | null } {
  if (settingUp(action, configured)) return { title: '设置隐私锁密码', help: '该账号的受保护便签共用一个隐私锁密码。' }
  return DIALOG_TEXTS[action] ?? { title: '隐私锁', help: '请输入隐私锁密码。' }
}

export function submitLabel(action: PrivacyActionName, configured: boolean, busy: boolean): string {
  if (busy) return '正在验证…'
  if (settingUp(action, configured) || action === 'reset') return '保存'
  return action === 'unlock' ? '解锁' : '确认'
}

// The idle choices: 0 stands for 30 seconds.
export const IDLE_CHOICES: readonly { value: number; label: string }[] = [
  { value: 0, label: '30秒' },
  ...[1, 3, 5, 10, 20, 30].map((minutes) => ({ value: minutes, label: `${minutes}分钟` })),
]

export const shownIdleValue = (status: { idleMinutes: number; idleSeconds?: number | null }) => (status.idleSeconds === 30 ? 0 : status.idleMinutes)
