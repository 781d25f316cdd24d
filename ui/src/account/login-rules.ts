// The sign-in screen's field rules, its local storage and the SMS cool-downs.
import { PHONE_RULE, LOGIN_HISTORY_KEY, readLoginHistory } from './session'

export const AUTO_LOGIN_KEY = 'quorvelle-auto-login-v1'
export const COOLDOWNS_KEY = 'quorvelle-sms-cooldowns-v1'
export const DEVICE_ID_KEY = 'quorvelle-device-id'
export const LEGAL_KEY = 'quorvelle-legal-accepted'
export const LEGAL_VERSION = '2026-09-06'
const MAX_COOLDOWNS = 32
const MAX_COOLDOWN_MS = 86400000

export function phoneMessage(phone: string): string {
  if (!phone) return '请输入手机号'
  return PHONE_RULE.test(phone) ? '' : '手机号格式不正确，请检查后重试'
}

export function codeMessage(code: string): string {
  if (!code) return '请输入短信验证码'
  return /^\d{4,8}$/.test(code) ? '' : '请输入正确的短信验证码'
}

// Counted in code points: 16 Chinese characters are 16 characters.
export function passwordMessage(password: string): string {
  if (!password) return '请输入密码'
  const length = [...password].length
  if (length < 8) return '密码至少需要 8 个字符'
  if (length > 16) return '密码最多 16 个字符'
  if (/\s/u.test(password)) return '密码不能包含空格'
  return ''
}

export function confirmationMessage(password: string, confirmation: string): string {
  if (!confirmation) return '请再次输入密码'
  return confirmation === password ? '' : '两次输入的密码不一致'
}

export function rememberPhone(storage: Storage | null, phone: string): void {
  const history = [phone, ...readLoginHistory(storage).filter((entry) => entry !== phone)].slice(0, 5)
  try {
    storage?.setItem(LOGIN_HISTORY_KEY, JSON.stringify(history))
  } catch {
    /* the history is a convenience */
  }
}

export function deviceId(storage: Storage | null, make: () => string): string {
  const stored = storage?.getItem(DEVICE_ID_KEY)
  if (stored && stored.length >= 16 && stored.length <= 128) return stored
  const made = make()
  try {
    storage?.setItem(DEVICE_ID_KEY, made)
  } catch {
    /* a fresh id next time */
  }
  return made
}

type Cooldowns = Map<string, number>

// Cool-downs by phone digest, in memory and in storage; an entry counts while it lies in the next 24 h.
export function createCooldowns(storage: () => Storage | null, digest: (phone: string) => Promise<string>, now: () => number = Date.now) {
  const memory: Cooldowns = new Map()

  function readStored(): Cooldowns {
    const result: Cooldowns = new Map()
    try {
      const parsed = JSON.parse(storage()?.getItem(COOLDOWNS_KEY) ?? '{}') as unknown
      if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return result
      const at = now()
      for (const [key, until] of Object.entries(parsed as Record<string, unknown>)) {
        if (/^[0-9a-f]{64}$/i.test(key) && typeof until === 'number' && Number.isFinite(until) && until > at && until - at <= MAX_COOLDOWN_MS) result.set(key.toLowerCase(), until)
      }
    } catch {
      /* unreadable storage holds none */
    }
    return result
  }

  async function until(phone: string): Promise<number> {
    const key = await digest(phone)
    const at = now()
    const kept = memory.get(phone) ?? 0
    const stored = readStored().get(key) ?? 0
    const end = Math.max(kept, stored)
    return end > at ? end : 0
  }

  async function start(phone: string, seconds: number): Promise<number> {
    const at = now()
    const end = at + Math.min(seconds * 1000, MAX_COOLDOWN_MS)
    for (const [key, value] of memory) if (value <= at) memory.delete(key)
    memory.delete(phone)
    if (memory.size >= MAX_COOLDOWNS) memory.delete(memory.keys().next().value as string)
    memory.set(phone, end)
    const stored = readStored()
    stored.delete(await digest(phone))
    stored.set(await digest(phone), end)
    try {
      storage()?.setItem(COOLDOWNS_KEY, JSON.stringify(Object.fromEntries([...stored].slice(-MAX_COOLDOWNS))))
    } catch {
      /* memory still counts */
    }
    return end
  }

  return { until, start }
}
