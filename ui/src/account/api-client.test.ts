import { describe, expect, it } from 'vitest'
import { AuthApiError, type NativeAuthReply } from './api-client'
import { createFakeService, envelope } from './testing'

const reply = (status: number, body: string): NativeAuthReply => ({ status, body, traceId: 'd'.repeat(32) })

async function failureOf(promise: Promise<unknown>): Promise<AuthApiError> {
  try {
    await promise
  } catch (error) {
    expect(error).toBeInstanceOf(AuthApiError)
    return error as AuthApiError
  }
  throw new Error('the request succeeded')
}

describe('the request core', () => {
  const cases: { name: string; answer: NativeAuthReply | { fail: Record<string, unknown> }; code: string; message: string; status: number; retryAfter?: number }[] = [
    { name: '500 with a non-JSON body', answer: reply(500, '<html>oops</html>'), code: 'SERVER_ERROR', message: '登录服务暂时异常（HTTP 500），请稍后重试', status: 500 },
    { name: '302', answer: reply(302, ''), code: 'UNEXPECTED_REDIRECT', message: '账号服务返回了异常跳转，已停止发送登录信息，请反馈此问题', status: 302 },
    { name: '403 not JSON', answer: reply(403, 'blocked'), code: 'ACCESS_BLOCKED', message: '登录请求被访问策略拦截（HTTP 403），请稍后重试或反馈此问题', status: 403 },
    { name: '429 not JSON', answer: reply(429, 'slow down'), code: 'RATE_LIMITED', message: '请求过于频繁（HTTP 429），请稍候再试', status: 429 },
    { name: '404 not JSON', answer: reply(404, 'nope'), code: 'ENDPOINT_UNAVAILABLE', message: '账号服务接口暂不可用（HTTP 404），请稍后重试或反馈此问题', status: 404 },
    { name: '200 not JSON', answer: reply(200, 'garbage'), code: 'INVALID_RESPONSE', message: '登录服务返回内容异常（HTTP 200），可点击“反馈此问题”', status: 200 },
    { name: 'a JSON array', answer: reply(200, '[1]'), code: 'INVALID_RESPONSE', message: '登录服务返回格式异常，可点击“反馈此问题”', status: 200 },
    { name: 'data null', answer: reply(200, '{"data":null}'), code: 'INVALID_RESPONSE', message: '登录服务返回数据不完整，可点击“反馈此问题”', status: 200 },
    { name: 'an error inside 200', answer: reply(200, '{"error":{"code":"INVALID_CODE","message":"验证码不正确"}}'), code: 'INVALID_CODE', message: '验证码不正确', status: 200 },
    { name: 'an error without code or message', answer: reply(400, '{"error":{}}'), code: 'REQUEST_FAILED', message: '登录服务请求失败（HTTP 400），请稍后重试', status: 400 },
    { name: 'retryAfterSeconds 0 dropped', answer: reply(429, '{"error":{"code":"RATE_LIMITED","message":"稍后","retryAfterSeconds":0}}'), code: 'RATE_LIMITED', message: '稍后', status: 429 },
    { name: 'retryAfterSeconds 90000 dropped', answer: reply(429, '{"error":{"code":"RATE_LIMITED","message":"稍后","retryAfterSeconds":90000}}'), code: 'RATE_LIMITED', message: '稍后', status: 429 },
    { name: 'retryAfterSeconds 60 kept', answer: reply(429, '{"error":{"code":"RATE_LIMITED","message":"稍后","retryAfterSeconds":60}}'), code: 'RATE_LIMITED', message: '稍后', status: 429, retryAfter: 60 },
    { name: 'native INVALID_REQUEST', answer: { fail: { code: 'INVALID_REQUEST', traceId: '', safeToFallback: false } }, code: 'CLIENT_ERROR', message: '登录网络组件初始化失败，请重启应用后重试（CLIENT_ERROR）', status: 0 },
    { name: 'native TLS_ERROR without fallback', answer: { fail: { code: 'TLS_ERROR', traceId: 'e'.repeat(32), safeToFallback: false } }, code: 'TLS_ERROR', message: '登录服务的安全证书验证未通过；请检查系统日期或 HTTPS 代理，不能跳过安全验证（TLS_ERROR）', status: 0 },
  ]
  it.each(cases)('maps $name', async ({ answer, code, message, status, retryAfter }) => {
    const service = createFakeService()
    service.script('/v1/auth/sms/send', answer)
    const error = await failureOf(service.client.apiRequest('/v1/auth/sms/send', { method: 'POST', body: '{}' }))
    expect([error.code, error.message, error.status, error.retryAfterSeconds]).toEqual([code, message, status, retryAfter])
  })

  it('falls back to fetch only when the native failure says it is safe, and records both outcomes', async () => {
    const fetched: string[] = []
    const unsafe = createFakeService({ fetch: async (url) => (fetched.push(url), { status: 200, text: async () => JSON.stringify({ data: { ok: 1 } }) }) })
    unsafe.script('/v1/auth/password/login', { fail: { code: 'DNS_ERROR', traceId: 'f'.repeat(32), safeToFallback: false } })
    expect((await failureOf(unsafe.client.apiRequest('/v1/auth/password/login', { method: 'POST', body: '{}' }))).code).toBe('DNS_ERROR')
    expect(fetched).toEqual([])
    expect(unsafe.outcomes).toEqual([])

    const safe = createFakeService()
    safe.script('/v1/auth/password/login', { fail: { code: 'DNS_ERROR', traceId: 'f'.repeat(32), safeToFallback: true } })
    const error = await failureOf(safe.client.apiRequest('/v1/auth/password/login', { method: 'POST', body: '{}' }))
    expect([error.code, error.message]).toEqual(['DNS_ERROR', '原生连接无法解析服务地址，备用连接也未成功。请稍后重试，或点击“反馈此问题”'])
    expect(safe.outcomes).toEqual([
      ['f'.repeat(32), 'webview_started', 0],
      ['f'.repeat(32), 'webview_network_error', 0],
    ])

    const rescued = createFakeService({ fetch: async () => ({ status: 200, text: async () => JSON.stringify({ data: { ok: 1 } }) }) })
    rescued.script('/v1/auth/password/login', { fail: { code: 'CONNECT_ERROR', traceId: 'f'.repeat(32), safeToFallback: true } })
    expect(await rescued.client.apiRequest('/v1/auth/password/login', { method: 'POST', body: '{}' })).toEqual({ ok: 1 })
    expect(rescued.outcomes.at(-1)).toEqual(['f'.repeat(32), 'webview_success', 200])
  })

  it('passes the authorization and idempotency key to the native route and keeps the server clock', async () => {
    const service = createFakeService()
    service.script('/v1/auth/token/refresh', envelope({ accessToken: 'a', serverTime: '2030-01-01T00:00:00.000Z' }))
    await service.client.apiRequest('/v1/auth/token/refresh', { method: 'POST', body: '{}', headers: { Authorization: 'Bearer x', 'Idempotency-Key': 'k' } })
    expect(service.requests[0]).toEqual({ path: '/v1/auth/token/refresh', method: 'POST', body: '{}', authorization: 'Bearer x', idempotencyKey: 'k' })
    expect(service.client.serverNow()).toBeGreaterThanOrEqual(Date.parse('2030-01-01T00:00:00.000Z'))
    expect(service.outcomes).toEqual([['a'.repeat(32), 'success', 200]])
  })

  it('carries the profile read and write on the native route, not the page fetch', async () => {
    const fetched: string[] = []
    const service = createFakeService({ fetch: async (url) => (fetched.push(url), { status: 200, text: async () => '{}' }) })
    service.script('/v1/account/profile', envelope({ userId: 'u-1', nickname: '晨光' }))
    for (const method of ['GET', 'POST']) {
      expect(await service.client.apiRequest('/v1/account/profile', { method, ...(method === 'POST' ? { body: '{"nickname":"晨光"}' } : {}) })).toEqual({ userId: 'u-1', nickname: '晨光' })
    }
    expect(service.requests.map((request) => [request.method, request.path])).toEqual([
      ['GET', '/v1/account/profile'],
      ['POST', '/v1/account/profile'],
    ])
    expect(fetched).toEqual([])
  })

  it('turns a caller abort into TIMEOUT with status 0', async () => {
    const service = createFakeService()
    service.script('/v1/auth/sms/send', () => new Promise(() => {}))
    const controller = new AbortController()
    const pending = service.client.apiRequest('/v1/auth/sms/send', { method: 'POST', body: '{}', signal: controller.signal })
    controller.abort()
    const error = await failureOf(pending)
    expect([error.code, error.status]).toEqual(['TIMEOUT', 0])
  })
})
