// The account session of one window: the access token in memory, the refresh token and the session
// record in the credential store, their restart-safe renewal, the stored session for offline use, the
// sign-out, and the account operations of the screens.
import { errorText } from '../native/invoke'
import { AuthApiError, type ApiClient, type RequestOptions } from './api-client'

export const SESSION_EXPIRED_TEXT = '登录状态已过期，请联网后重新登录。'
export const SESSION_MAX_AGE_MS = 604800000
export const REFRESH_MARKER_KEY = 'quorvelle-refresh-recovery-v1'
export const LOGIN_HISTORY_KEY = 'quorvelle-login-account-history-v1'
export const CLOSURE_REPLY_INCOMPLETE_TEXT = '注销验证码服务返回内容不完整，请稍后重试'
export const CLOSURE_UNCONFIRMED_TEXT = '账号服务尚未确认注销，请稍后核对'
export const PHONE_RULE = /^1[3-9]\d{9}$/
// Said once the panel opens after a sign-in whose secrets the credential store did not keep.
export const UNKEPT_SIGN_IN_TITLE = '登录状态未保存到本机'
// After the store refused the refresh token it is asked again only this long after, with the regular
// renewal rather than at every focus: each ask may bring back the prompt the user just cancelled.
export const REFUSED_STORE_RETRY_MS = 600000
export const unkeptSignInMessage = (reason: string) => `${reason || '系统密钥环暂不可用'}。本次登录不受影响，下次启动时需要重新登录。`

export type SessionRecord = Record<string, unknown> & { userId: string; phone?: string; serverTime?: string; accessToken?: string; refreshToken?: string; recordingPhone?: string; restoredOffline?: boolean }

export interface SessionSecrets {
  storeRefreshToken(token: string): Promise<unknown>
  loadRefreshToken(): Promise<string | null>
  deleteRefreshToken(): Promise<unknown>
  storeAccountSession(session: string): Promise<unknown>
  loadAccountSession(): Promise<unknown>
  deleteAccountSession(): Promise<unknown>
  deleteLoginPassword(phone: string): Promise<unknown>
}

export interface SessionDeps {
  client: ApiClient
  secrets: SessionSecrets
  storage: () => Storage | null
  online: () => boolean
  sha256Hex: (text: string) => Promise<string>
}

interface RefreshMarker {
  fingerprint: string
  id: string
  uncertain: boolean
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value)
const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value.length > 0
const HEX64 = /^[0-9a-f]{64}$/
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/
const RETRY_CODES = new Set(['TIMEOUT', 'NETWORK_ERROR', 'RESPONSE_READ_ERROR', 'INVALID_RESPONSE'])

// The renewal key of a refresh token follows from the token (a UUID of version 8 from its digest):
// the page's storage reaches the disk seconds after a write, so a program killed during a renewal can
// lose the marker, and a retry under a new key would count as a stolen token and end the sign-in.
function renewalKey(fingerprint: string): string {
  const f = fingerprint
  const variant = ((Number.parseInt(f[16]!, 16) & 0x3) | 0x8).toString(16)
  return `${f.slice(0, 8)}-${f.slice(8, 12)}-8${f.slice(13, 16)}-${variant}${f.slice(17, 20)}-${f.slice(20, 32)}`
}

export function maskPhone(phone: string): string {
  return /^\d{11}$/.test(phone) ? `${phone.slice(0, 3)}****${phone.slice(7)}` : phone
}

function matchesPhone(candidate: string, phone: unknown): boolean {
  if (typeof phone !== 'string' || phone === '') return true
  return candidate === phone || maskPhone(candidate) === phone
}

export function readLoginHistory(storage: Storage | null): string[] {
  try {
    const parsed = JSON.parse(storage?.getItem(LOGIN_HISTORY_KEY) ?? '[]') as unknown
    return Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === 'string' && PHONE_RULE.test(entry)) : []
  } catch {
    return []
  }
}

export function resolveRecordingPhone(session: Record<string, unknown>, history: string[], stored: Record<string, unknown> | null): string | undefined {
  if (!nonEmptyText(session.userId)) return undefined
  if (typeof session.phone === 'string' && PHONE_RULE.test(session.phone)) return session.phone
  const fits = (value: unknown): value is string => typeof value === 'string' && PHONE_RULE.test(value) && matchesPhone(value, session.phone)
  if (fits(session.recordingPhone)) return session.recordingPhone
  if (stored && stored.userId === session.userId && fits(stored.recordingPhone)) return stored.recordingPhone
  const matching = history.filter((entry) => matchesPhone(entry, session.phone) && typeof session.phone === 'string' && session.phone !== '')
  return matching.length === 1 ? matching[0] : undefined
}

function parseJson(text: unknown): Record<string, unknown> | null {
  if (typeof text !== 'string' || text === '') return null
  try {
    const value = JSON.parse(text) as unknown
    return isObject(value) ? value : null
  } catch {
    return null
  }
}

export function createAccountSession(deps: SessionDeps) {
  const { client, secrets } = deps
  let accessToken = ''
  let refreshToken = ''
  let sessionText = ''
  let generation = 0
  let persist = false
  let signedOut = false
  let pending: { token: string; marker: RefreshMarker | null } | null = null
  let marker: RefreshMarker | null = null
  let restoring: Promise<SessionRecord | null> | null = null
  let clearing: Promise<void> | null = null
  let signingOut: Promise<void> | null = null
  let queue: Promise<unknown> = Promise.resolve()
  // Why the last persistent sign-in's refresh token could not be kept; "" when it was.
  let unkept = ''
  let refusedAt = Number.NEGATIVE_INFINITY

  // Credential-store writes run one after the other, whatever the previous one's outcome.
  function enqueue<T>(work: () => Promise<T>): Promise<T> {
    const next = queue.then(work, work)
    queue = next.catch(() => {})
    return next
  }

  function readMarker(): RefreshMarker | null {
    try {
      const value = JSON.parse(deps.storage()?.getItem(REFRESH_MARKER_KEY) ?? 'null') as unknown
      if (isObject(value) && typeof value.fingerprint === 'string' && HEX64.test(value.fingerprint) && typeof value.id === 'string' && UUID.test(value.id)) {
        return { fingerprint: value.fingerprint, id: value.id, uncertain: value.uncertain === true }
      }
    } catch {
      /* unreadable storage counts as no marker */
    }
    return marker
  }
  function writeMarker(value: RefreshMarker): boolean {
    marker = value
    try {
      const storage = deps.storage()
      if (!storage) return false
      storage.setItem(REFRESH_MARKER_KEY, JSON.stringify(value))
      return true
    } catch {
      return false
    }
  }
  function clearMarker(): void {
    marker = null
    try {
      deps.storage()?.removeItem(REFRESH_MARKER_KEY)
    } catch {
      /* nothing kept */
    }
  }

  function offline(session: Record<string, unknown> | null): SessionRecord | null {
    if (signedOut || !session || !nonEmptyText(session.userId)) return null
    if (expired(session)) return null
    return { ...session, restoredOffline: true } as SessionRecord
  }
  function expired(session: Record<string, unknown>): boolean {
    if (typeof session.serverTime !== 'string') return false
    const at = Date.parse(session.serverTime)
    return !Number.isNaN(at) && client.serverNow() - at >= SESSION_MAX_AGE_MS
  }

  async function storeRefreshToken(token: string, keep: boolean, at: number): Promise<boolean> {
    if (at !== generation) return false
    refreshToken = token
    if (keep) {
      try {
        await enqueue(() => secrets.storeRefreshToken(token))
      } catch (error) {
        if (at === generation) unkept = errorText(error)
        refusedAt = Date.now()
        return false
      }
    } else {
      await enqueue(() => secrets.deleteRefreshToken()).catch(() => {})
    }
    return at === generation
  }

  async function storedRecord(): Promise<Record<string, unknown> | null> {
    if (sessionText) return parseJson(sessionText)
    try {
      return parseJson(await secrets.loadAccountSession())
    } catch {
      return null
    }
  }

  // `keep` 'memory': the store just refused, so it is not asked again (a second prompt, a second wait).
  async function storeSession(session: Record<string, unknown>, keep: boolean | 'memory', at: number): Promise<SessionRecord> {
    const stored = keep === 'memory' ? parseJson(sessionText) : await storedRecord()
    const recordingPhone = resolveRecordingPhone(session, readLoginHistory(deps.storage()), stored)
    const record = { ...session, ...(recordingPhone ? { recordingPhone } : {}) } as SessionRecord
    if (at !== generation) return record
    const text = JSON.stringify(record)
    sessionText = text
    if (keep === 'memory') return record
    if (keep) await enqueue(() => secrets.storeAccountSession(text)).catch(() => {})
    else await enqueue(() => secrets.deleteAccountSession()).catch(() => {})
    return record
  }

  async function acceptSession(session: unknown, options: { persistSession?: boolean } = {}): Promise<SessionRecord> {
    if (!isObject(session) || !nonEmptyText(session.userId) || !nonEmptyText(session.accessToken) || !nonEmptyText(session.refreshToken)) {
      throw new AuthApiError('INVALID_RESPONSE', '账号服务返回的登录凭据不完整，请重试登录', 200)
    }
    await Promise.allSettled([clearing, signingOut])
    const at = ++generation
    signedOut = false
    restoring = null
    pending = null
    clearMarker()
    persist = options.persistSession !== false
    accessToken = session.accessToken
    unkept = ''
    const stored = await storeRefreshToken(session.refreshToken, persist, at)
    if (at !== generation) throw new AuthApiError('ACCOUNT_CHANGED', '登录账号已变化', 409)
    if (!stored && persist) pending = { token: session.refreshToken, marker: null }
    return storeSession(session, !stored && persist ? 'memory' : persist, at)
  }

  async function loadStoredSession(): Promise<Record<string, unknown> | null> {
    if (signedOut) return null
    const at = generation
    let text: unknown = sessionText
    if (!text) text = await secrets.loadAccountSession()
    if (at !== generation) return null
    const session = parseJson(text)
    if (!session) return null
    if (expired(session)) {
      await clearSession()
      throw new AuthApiError('SESSION_EXPIRED', SESSION_EXPIRED_TEXT, 401)
    }
    return session
  }

  async function storedOfflineSession(): Promise<SessionRecord | null> {
    return offline(await loadStoredSession())
  }

  async function fetchSession(at: number): Promise<SessionRecord> {
    const data = await client.apiRequest('/v1/account/session', { headers: { Authorization: `Bearer ${accessToken}` } })
    if (at !== generation) throw new Error('stale')
    // While the refresh token waits to be kept the store is not asked for the record either.
    return storeSession(data, pending && persist ? 'memory' : persist, at)
  }

  async function runRestore(): Promise<SessionRecord | null> {
    const at = generation
    const stored = await loadStoredSession()
    const fallback = (error: unknown): SessionRecord | null => {
      const session = offline(stored)
      if (session) return session
      throw error
    }
    if (at !== generation) return offline(stored)
    if (pending) {
      const kept = pending
      const refused = () => ((refusedAt = Date.now()), false)
      const saved = Date.now() - refusedAt >= REFUSED_STORE_RETRY_MS && (await enqueue(() => secrets.storeRefreshToken(kept.token)).then(() => true, refused))
      if (saved) {
        pending = null
        unkept = ''
        if (!kept.marker || readMarker()?.id === kept.marker.id) clearMarker()
      } else {
        if (!accessToken) return offline(stored)
        try {
          return await fetchSession(at)
        } catch (error) {
          return fallback(error)
        }
      }
    }
    let token = refreshToken
    if (!token) {
      try {
        token = (await secrets.loadRefreshToken()) ?? ''
      } catch (error) {
        return fallback(error)
      }
      if (token) persist = true
    }
    if (at !== generation) return offline(stored)
    if (!token) return offline(stored)
    let current: RefreshMarker
    try {
      const fingerprint = await deps.sha256Hex(token)
      if (at !== generation) throw new Error('登录账号已变化')
      const kept = readMarker()
      current = kept && kept.fingerprint === fingerprint ? kept : { fingerprint, id: renewalKey(fingerprint), uncertain: false }
      if (!writeMarker(current) && persist) throw new Error('暂时无法安全保存登录续期状态，请恢复本机存储后重试')
    } catch (error) {
      return fallback(error)
    }
    const renew = async () => {
      const data = await client.apiRequest('/v1/auth/token/refresh', {
        method: 'POST',
        headers: { 'Idempotency-Key': current.id },
        body: JSON.stringify({ refreshToken: token }),
      })
      if (!nonEmptyText(data.accessToken) || !nonEmptyText(data.refreshToken)) {
        throw new AuthApiError('INVALID_RESPONSE', '登录续期返回的凭据不完整', 200)
      }
      return data as { accessToken: string; refreshToken: string }
    }
    let renewed: { accessToken: string; refreshToken: string }
    try {
      try {
        renewed = await renew()
      } catch (error) {
        if (!(error instanceof AuthApiError) || !(error.status >= 500 || RETRY_CODES.has(error.code))) throw error
        current = { ...current, uncertain: true }
        if (readMarker()?.id === current.id || marker?.id === current.id) writeMarker(current)
        if (at !== generation || !deps.online()) throw error
        renewed = await renew()
      }
    } catch (error) {
      if (at !== generation) return offline(stored)
      if (error instanceof AuthApiError && error.status === 401) {
        if (!(current.uncertain && error.code !== 'REFRESH_REJECTED')) {
          await forgetRejectedRefreshToken(token)
          clearMarker()
        }
        return offline(stored)
      }
      return fallback(error)
    }
    if (at !== generation) return offline(stored)
    const saved = await storeRefreshToken(renewed.refreshToken, persist, at)
    if (saved) clearMarker()
    else if (at === generation) pending = { token: renewed.refreshToken, marker: current }
    accessToken = renewed.accessToken
    try {
      return await fetchSession(at)
    } catch (error) {
      return fallback(error)
    }
  }

  function restoreSession(): Promise<SessionRecord | null> {
    if (signedOut) return Promise.resolve(null)
    if (restoring) return restoring
    const run: Promise<SessionRecord | null> = runRestore().finally(() => {
      if (restoring === run) restoring = null
    })
    restoring = run
    return run
  }

  async function forgetRejectedRefreshToken(token: string): Promise<void> {
    accessToken = ''
    if (refreshToken === token) refreshToken = ''
    await enqueue(async () => {
      if ((await secrets.loadRefreshToken()) === token) await secrets.deleteRefreshToken()
    }).catch(() => {})
  }

  function clearSession(): Promise<void> {
    if (clearing) return clearing
    generation++
    accessToken = ''
    refreshToken = ''
    persist = false
    pending = null
    clearMarker()
    const run = enqueue(() => secrets.deleteRefreshToken())
      .then(() => undefined)
      .finally(() => {
        if (clearing === run) clearing = null
      })
    clearing = run
    return run
  }

  async function forgetSession(): Promise<void> {
    await clearSession()
    sessionText = ''
    await enqueue(() => secrets.deleteAccountSession())
  }

  function signOut(forgetPhone = false, onLogoutError?: (error: unknown) => void): Promise<void> {
    if (signingOut) return signingOut
    const at = ++generation
    signedOut = true
    const text = sessionText
    let token = refreshToken
    accessToken = ''
    refreshToken = ''
    sessionText = ''
    persist = false
    pending = null
    restoring = null
    clearMarker()
    const run = (async () => {
      if (forgetPhone) {
        const session = parseJson(text) ?? parseJson(await secrets.loadAccountSession().catch(() => null))
        const phone = session ? (typeof session.recordingPhone === 'string' ? session.recordingPhone : session.phone) : undefined
        if (typeof phone === 'string' && PHONE_RULE.test(phone)) {
          const storage = deps.storage()
          try {
            storage?.setItem(LOGIN_HISTORY_KEY, JSON.stringify(readLoginHistory(storage).filter((entry) => entry !== phone)))
          } catch {
            /* the history stays */
          }
          await secrets.deleteLoginPassword(phone).catch(() => {})
        }
      } else if (!token) {
        token = (await secrets.loadRefreshToken().catch(() => null)) ?? ''
      }
      await enqueue(async () => {
        if (at !== generation) return
        await secrets.deleteRefreshToken()
        await secrets.deleteAccountSession()
      })
      if (!forgetPhone && token) {
        client.apiRequest('/v1/auth/logout', { method: 'POST', body: JSON.stringify({ refreshToken: token }) }).catch((error: unknown) => onLogoutError?.(error))
      }
    })().finally(() => {
      if (signingOut === run) signingOut = null
    })
    signingOut = run
    return run
  }

  async function authorizedRequest<T = Record<string, unknown>>(path: string, options: RequestOptions = {}, expectedUserId?: string): Promise<T> {
    if (!accessToken) await restoreSession()
    if (!accessToken) throw new AuthApiError('LOGIN_REQUIRED', '请重新登录后提交反馈', 401)
    const send = () => {
      if (expectedUserId !== undefined && parseJson(sessionText)?.userId !== expectedUserId) throw new AuthApiError('ACCOUNT_CHANGED', '登录账号已变化', 409)
      return client.apiRequest<T>(path, { ...options, headers: { ...(options.headers ?? {}), Authorization: `Bearer ${accessToken}` } })
    }
    try {
      return await send()
    } catch (error) {
      if (!(error instanceof AuthApiError) || error.status !== 401) throw error
      accessToken = ''
      await restoreSession()
      if (!accessToken) throw error
      return send()
    }
  }

  const post = (path: string, body: Record<string, unknown>) => client.apiRequest(path, { method: 'POST', body: JSON.stringify(body) })

  async function sendSmsCode(phone: string, deviceId: string, purpose?: string): Promise<number> {
    const data = await post('/v1/auth/sms/send', { phone, deviceId, ...(purpose ? { purpose } : {}) })
    const seconds = data.retryAfterSeconds
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 1 || seconds > 3600) {
      throw new AuthApiError('INVALID_RESPONSE', '验证码服务返回内容不完整；如已收到短信可直接填写，否则请稍后重试', 200)
    }
    return Math.ceil(seconds)
  }

  async function signInWithSmsCode(phone: string, code: string, deviceId: string, options: { persistSession?: boolean } = {}) {
    const data = await post('/v1/auth/sms/verify', { phone, code, deviceId })
    return acceptSession({ ...data, recordingPhone: phone }, options)
  }

  async function signInWithPassword(phone: string, password: string, deviceId: string, options: { persistSession?: boolean } = {}) {
    const data = await post('/v1/auth/password/login', { phone, password, deviceId })
    return acceptSession({ ...data, recordingPhone: phone }, options)
  }

  async function setPasswordAndSignIn(phone: string, code: string, password: string, deviceId: string, purpose: 'register' | 'forgot', options: { persistSession?: boolean } = {}) {
    try {
      const data = await post('/v1/auth/password/set', { phone, code, password, deviceId, purpose })
      return await acceptSession({ ...data, recordingPhone: phone }, options)
    } catch (first) {
      if (!(first instanceof AuthApiError)) throw first
      const unknown = RETRY_CODES.has(first.code) || (first.status >= 500 && first.code !== 'SMS_UNAVAILABLE')
      if (!unknown) throw first
      try {
        return await signInWithPassword(phone, password, deviceId, options)
      } catch (second) {
        const what = purpose === 'register' ? '注册' : '密码重置'
        const detail = second instanceof Error && second.message ? second.message : '登录确认未完成'
        throw new AuthApiError('SETUP_OUTCOME_UNKNOWN', `${what}结果暂未确认，可能已成功。请先用刚设置的密码登录，不要重复提交。确认登录时：${detail}（原请求：${first.code}）`, first.status, first.traceId)
      }
    }
  }

  const authorizedPost = (path: string, body: Record<string, unknown>, expectedUserId?: string) =>
    authorizedRequest(path, { method: 'POST', body: JSON.stringify(body) }, expectedUserId)

  async function sendPhoneChangeCode(phone: string, deviceId: string): Promise<unknown> {
    const data = await authorizedPost('/v1/account/phone/send', { phone, deviceId })
    return data.retryAfterSeconds
  }

  async function changePhone(phone: string, code: string, deviceId: string): Promise<void> {
    const data = await authorizedPost('/v1/account/phone/change', { phone, code, deviceId })
    if (data.changed !== true || typeof data.phone !== 'string' || !PHONE_RULE.test(data.phone)) return
    const record = parseJson(sessionText)
    if (record) await storeSession({ ...record, phone: data.phone, recordingPhone: data.phone }, persist, generation)
  }

  async function changePassword(currentPassword: string, newPassword: string): Promise<void> {
    await authorizedPost('/v1/account/password/change', { currentPassword, newPassword })
  }

  async function sendClosureCode(deviceId: string, userId: string): Promise<{ challenge: string; retryAfterSeconds: number }> {
    const data = await authorizedPost('/v1/account/closure/send', { deviceId }, userId)
    const seconds = data.retryAfterSeconds
    if (typeof data.challenge !== 'string' || !/^[0-9a-f]{32}$/.test(data.challenge) || typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 1) {
      throw new Error(CLOSURE_REPLY_INCOMPLETE_TEXT)
    }
    return { challenge: data.challenge, retryAfterSeconds: seconds }
  }

  async function confirmClosure(deviceId: string, challenge: string, code: string, userId: string): Promise<void> {
    const data = await authorizedPost('/v1/account/closure/confirm', { deviceId, challenge, code }, userId)
    if (data.closed !== true || data.userId !== userId) throw new Error(CLOSURE_UNCONFIRMED_TEXT)
  }

  // The signed-in account's full phone, for forms that must name it; nothing when it is not known.
  async function currentPhone(): Promise<string | undefined> {
    try {
      const record = await storedRecord()
      return record ? resolveRecordingPhone(record, readLoginHistory(deps.storage()), record) : undefined
    } catch {
      return undefined
    }
  }

  return {
    currentPhone,
    acceptSession,
    restoreSession,
    loadStoredSession,
    storedOfflineSession,
    clearSession,
    forgetSession,
    signOut,
    authorizedRequest,
    sendSmsCode,
    signInWithSmsCode,
    signInWithPassword,
    setPasswordAndSignIn,
    sendPhoneChangeCode,
    changePhone,
    changePassword,
    sendClosureCode,
    confirmClosure,
    // The access token held now, for telling the native side who signed in; "" when none.
    currentAuthorization: () => (accessToken ? `Bearer ${accessToken}` : ''),
    // Why this sign-in will not survive a restart (the credential store's refusal); null when it will.
    unkeptSignIn: (): string | null => (pending ? unkept : null),
  }
}

export type AccountSession = ReturnType<typeof createAccountSession>
