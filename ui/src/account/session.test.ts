import { describe, expect, it } from 'vitest'
import { AuthApiError, type NativeAuthRequest } from './api-client'
import { createAccountSession, REFRESH_MARKER_KEY, SESSION_EXPIRED_TEXT } from './session'
import { createFakeService, envelope, failure, memorySecrets, memoryStorage } from './testing'

const TOKEN = 'r'.repeat(40)

function setUp(online = true) {
  const service = createFakeService()
  const { kept, secrets } = memorySecrets()
  const storage = memoryStorage()
  const session = createAccountSession({
    client: service.client,
    secrets,
    storage: () => storage,
    online: () => online,
    sha256Hex: async (text) => text.length.toString(16).padStart(8, '0').repeat(8),
  })
  return { service, kept, storage, session }
}

const refreshes = (requests: NativeAuthRequest[]) => requests.filter((request) => request.path === '/v1/auth/token/refresh')
const stored = (userId: string, serverTime = new Date().toISOString()) => JSON.stringify({ userId, phone: '138****0000', serverTime })

describe('the account session', () => {
  it('re-sends a renewal that timed out with the same Idempotency-Key; a later 401 without REFRESH_REJECTED keeps the token', async () => {
    const { service, kept, session } = setUp()
    kept.refreshToken = TOKEN
    kept.session = stored('u-1')
    service.script('/v1/auth/token/refresh', { fail: { code: 'TIMEOUT', traceId: '1'.repeat(32), safeToFallback: false } }, failure(401, 'UNAUTHORIZED'))
    const restored = await session.restoreSession()
    const sent = refreshes(service.requests)
    expect(sent).toHaveLength(2)
    expect(sent[0]?.idempotencyKey).toBeTruthy()
    expect(sent[1]?.idempotencyKey).toBe(sent[0]?.idempotencyKey)
    expect(restored).toMatchObject({ userId: 'u-1', restoredOffline: true })
    expect(kept.refreshToken).toBe(TOKEN)
  })

  it('forgets the token on a 401 REFRESH_REJECTED, still returning the offline session', async () => {
    const { service, kept, session, storage } = setUp()
    kept.refreshToken = TOKEN
    kept.session = stored('u-1')
    service.script('/v1/auth/token/refresh', { fail: { code: 'TIMEOUT', traceId: '1'.repeat(32), safeToFallback: false } }, failure(401, 'REFRESH_REJECTED'))
    expect(await session.restoreSession()).toMatchObject({ userId: 'u-1', restoredOffline: true })
    expect(kept.refreshToken).toBeNull()
    expect(storage.getItem(REFRESH_MARKER_KEY)).toBeNull()
  })

  it('keeps the renewal key across a restart while its outcome is uncertain', async () => {
    const first = setUp(false)
    first.kept.refreshToken = TOKEN
    first.service.script('/v1/auth/token/refresh', { fail: { code: 'TIMEOUT', traceId: '1'.repeat(32), safeToFallback: false } })
    await expect(first.session.restoreSession()).rejects.toBeInstanceOf(AuthApiError)
    const marker = JSON.parse(first.storage.getItem(REFRESH_MARKER_KEY) ?? '{}') as { id: string; uncertain: boolean }
    expect(marker.uncertain).toBe(true)
    expect(refreshes(first.service.requests)).toHaveLength(1)
  })

  it('sends a renewal cut off with the program under its first key, though the page storage lost the marker', async () => {
    const first = setUp(false)
    first.kept.refreshToken = TOKEN
    first.service.script('/v1/auth/token/refresh', { fail: { code: 'TIMEOUT', traceId: '1'.repeat(32), safeToFallback: false } })
    await expect(first.session.restoreSession()).rejects.toBeInstanceOf(AuthApiError)
    // The next start: the same credential store, a storage that never got the marker.
    const next = setUp()
    next.kept.refreshToken = TOKEN
    next.service.script('/v1/auth/token/refresh', envelope({ accessToken: 'access-1', refreshToken: 's'.repeat(40) }))
    next.service.script('/v1/account/session', envelope({ userId: 'u-1', phone: '138****0000', serverTime: new Date().toISOString() }))
    expect(await next.session.restoreSession()).toMatchObject({ userId: 'u-1' })
    const key = refreshes(first.service.requests)[0]?.idempotencyKey
    expect(key).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(refreshes(next.service.requests)[0]?.idempotencyKey).toBe(key)
    // Another token renews under another key.
    const other = setUp()
    other.kept.refreshToken = 't'.repeat(41)
    await other.session.restoreSession().catch(() => {})
    expect(refreshes(other.service.requests)[0]?.idempotencyKey).not.toBe(key)
  })

  it('makes one renewal for two concurrent restores and returns the renewed session', async () => {
    const { service, kept, session } = setUp()
    kept.refreshToken = TOKEN
    service.script('/v1/auth/token/refresh', envelope({ accessToken: 'access-1', refreshToken: 's'.repeat(40) }))
    service.script('/v1/account/session', envelope({ userId: 'u-1', phone: '138****0000', serverTime: new Date().toISOString() }))
    const [a, b] = await Promise.all([session.restoreSession(), session.restoreSession()])
    expect(refreshes(service.requests)).toHaveLength(1)
    expect(a).toBe(b)
    expect(a).toMatchObject({ userId: 'u-1' })
    expect(kept.refreshToken).toBe('s'.repeat(40))
    expect(service.requests.find((request) => request.path === '/v1/account/session')?.authorization).toBe('Bearer access-1')
    expect(session.currentAuthorization()).toBe('Bearer access-1')
  })

  it('refuses a stored session past its age and forgets the refresh token', async () => {
    const { kept, session } = setUp()
    kept.refreshToken = TOKEN
    kept.session = stored('u-1', new Date(Date.now() - 604800000 - 1000).toISOString())
    const error = await session.storedOfflineSession().catch((e: unknown) => e)
    expect(error).toBeInstanceOf(AuthApiError)
    expect([(error as AuthApiError).code, (error as AuthApiError).message, (error as AuthApiError).status]).toEqual(['SESSION_EXPIRED', SESSION_EXPIRED_TEXT, 401])
    expect(kept.refreshToken).toBeNull()
  })

  it('keeps a persistent sign-in in the credential store, a non-persistent one nowhere, and signs out clean', async () => {
    const { service, kept, session } = setUp()
    const reply = { userId: 'u-1', phone: '13800000000', accessToken: 'a1', refreshToken: TOKEN, serverTime: new Date().toISOString() }
    service.script('/v1/auth/sms/verify', envelope(reply))
    await session.signInWithSmsCode('13800000000', '123456', 'device-id-0123456789')
    expect(kept.refreshToken).toBe(TOKEN)
    expect(JSON.parse(kept.session ?? '{}')).toMatchObject({ userId: 'u-1', recordingPhone: '13800000000' })

    service.script('/v1/auth/password/login', envelope(reply))
    await session.signInWithPassword('13800000000', 'password1', 'device-id-0123456789', { persistSession: false })
    expect([kept.refreshToken, kept.session]).toEqual([null, null])
    expect(session.currentAuthorization()).toBe('Bearer a1')

    await session.signOut()
    expect(await session.restoreSession()).toBeNull()
    expect(session.currentAuthorization()).toBe('')
  })

  it('stays signed in when the credential store refuses the refresh token, asks it nothing more and says why', async () => {
    const { service, kept, session } = setUp()
    const reply = { userId: 'u-1', phone: '13800000000', accessToken: 'a1', refreshToken: TOKEN, serverTime: new Date().toISOString() }
    kept.session = stored('u-0')
    const asked: string[] = []
    const refusing = createAccountSession({
      client: service.client,
      secrets: {
        storeRefreshToken: async () => (asked.push('store token'), Promise.reject('无法写入 Windows 凭据管理器')),
        loadRefreshToken: async () => (asked.push('load token'), null),
        deleteRefreshToken: async () => void asked.push('delete token'),
        storeAccountSession: async () => void asked.push('store session'),
        loadAccountSession: async () => (asked.push('load session'), kept.session),
        deleteAccountSession: async () => void asked.push('delete session'),
        deleteLoginPassword: async () => void asked.push('delete password'),
      },
      storage: () => memoryStorage(),
      online: () => true,
      sha256Hex: async () => '0'.repeat(64),
    })
    service.script('/v1/auth/sms/verify', envelope(reply))
    const record = await refusing.signInWithSmsCode('13800000000', '123456', 'device-id-0123456789')
    expect(record).toMatchObject({ userId: 'u-1', recordingPhone: '13800000000' })
    expect(asked).toEqual(['store token'])
    expect(refusing.currentAuthorization()).toBe('Bearer a1')
    expect(refusing.unkeptSignIn()).toBe('无法写入 Windows 凭据管理器')

    // A renewal right after (the panel coming into view) does not ask the store again.
    service.script('/v1/account/session', envelope({ userId: 'u-1', phone: '138****0000', serverTime: new Date().toISOString() }))
    expect(await refusing.restoreSession()).toMatchObject({ userId: 'u-1' })
    expect(asked).toEqual(['store token'])
    expect(refusing.unkeptSignIn()).toBe('无法写入 Windows 凭据管理器')

    // A sign-in the store keeps, or one that asked for no persistence, survives or means to end.
    service.script('/v1/auth/sms/verify', envelope(reply))
    await session.signInWithSmsCode('13800000000', '123456', 'device-id-0123456789')
    expect(session.unkeptSignIn()).toBeNull()
    service.script('/v1/auth/password/login', envelope(reply))
    await refusing.signInWithPassword('13800000000', 'password1', 'device-id-0123456789', { persistSession: false })
    expect(refusing.unkeptSignIn()).toBeNull()
  })

  it('checks what a sign-in and a code request answer', async () => {
    const { service, session } = setUp()
    service.script('/v1/auth/password/login', envelope({ userId: 'u-1', accessToken: '' }))
    await expect(session.signInWithPassword('13800000000', 'password1', 'd')).rejects.toMatchObject({ code: 'INVALID_RESPONSE', message: '账号服务返回的登录凭据不完整，请重试登录' })
    service.script('/v1/auth/sms/send', envelope({ retryAfterSeconds: 4000 }), envelope({ retryAfterSeconds: 1.2 }))
    await expect(session.sendSmsCode('13800000000', 'd')).rejects.toMatchObject({ code: 'INVALID_RESPONSE' })
    expect(await session.sendSmsCode('13800000000', 'd')).toBe(2)
  })

  it('carries the account operations with the access token and checks their replies', async () => {
    const { service, kept, session } = setUp()
    service.script('/v1/auth/sms/verify', envelope({ userId: 'u-1', phone: '13800000000', accessToken: 'a1', refreshToken: TOKEN, serverTime: new Date().toISOString() }))
    await session.signInWithSmsCode('13800000000', '123456', 'device-id-0123456789')

    service.script('/v1/account/phone/send', envelope({ retryAfterSeconds: 60 }))
    expect(await session.sendPhoneChangeCode('13900001111', 'device-id-0123456789')).toBe(60)
    service.script('/v1/account/phone/change', envelope({ changed: true, phone: '13900001111' }))
    await session.changePhone('13900001111', '2468', 'device-id-0123456789')
    expect(JSON.parse(kept.session ?? '{}')).toMatchObject({ userId: 'u-1', phone: '13900001111', recordingPhone: '13900001111' })
    service.script('/v1/account/password/change', envelope({ changed: true }))
    await session.changePassword('current1', 'newpass88')

    const challenge = 'c'.repeat(32)
    service.script('/v1/account/closure/send', envelope({ challenge: 'C'.repeat(32), retryAfterSeconds: 60 }), envelope({ challenge, retryAfterSeconds: 0 }), envelope({ challenge, retryAfterSeconds: 59.5 }))
    for (let i = 0; i < 2; i += 1) await expect(session.sendClosureCode('device-id-0123456789', 'u-1')).rejects.toThrow('注销验证码服务返回内容不完整，请稍后重试')
    expect(await session.sendClosureCode('device-id-0123456789', 'u-1')).toEqual({ challenge, retryAfterSeconds: 59.5 })
    // Another signed-in account than the one the form was opened for sends nothing.
    await expect(session.sendClosureCode('device-id-0123456789', 'u-2')).rejects.toMatchObject({ code: 'ACCOUNT_CHANGED' })

    service.script('/v1/account/closure/confirm', envelope({ closed: true, userId: 'u-9' }), envelope({ closed: false, userId: 'u-1' }), envelope({ closed: true, userId: 'u-1' }))
    for (let i = 0; i < 2; i += 1) await expect(session.confirmClosure('device-id-0123456789', challenge, '654321', 'u-1')).rejects.toThrow('账号服务尚未确认注销，请稍后核对')
    await session.confirmClosure('device-id-0123456789', challenge, '654321', 'u-1')

    const sent = service.requests.filter((request) => request.path.startsWith('/v1/account/'))
    expect(sent.every((request) => request.authorization === 'Bearer a1' && request.method === 'POST')).toBe(true)
    expect(JSON.parse(sent.at(-1)?.body ?? '{}')).toEqual({ deviceId: 'device-id-0123456789', challenge, code: '654321' })
  })
})
