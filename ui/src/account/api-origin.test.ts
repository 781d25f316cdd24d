import { describe, expect, it } from 'vitest'
import { API_ORIGIN_UNKNOWN_TEXT, createApiOrigin } from './api-origin'
import { createFakeService, envelope } from './testing'

const PAGE = 'quorvelle://localhost'
const API = 'https://api.stand-in.test:8443'

function originWith(inDesktop: boolean, ...replies: unknown[]) {
  const asked: number[] = []
  const origin = createApiOrigin({
    inDesktop: () => inDesktop,
    runtimeInfo: async () => {
      asked.push(1)
      const next = replies.length > 1 ? replies.shift() : replies[0]
      if (next instanceof Error) throw next
      return next
    },
    pageOrigin: () => PAGE,
  })
  return { origin, asked }
}

describe('the origin of the page-side requests', () => {
  it('is the API host the native side names, asked once, inside the program', async () => {
    const { origin, asked } = originWith(true, { version: '0.1.0', platform: 'linux', arch: 'x86_64', apiOrigin: API })
    expect(await Promise.all([origin(), origin()])).toEqual([API, API])
    expect(await origin()).toBe(API)
    expect(asked).toHaveLength(1)
  })

  it('stays the page origin in a browser preview, without asking the native side', async () => {
    const { origin, asked } = originWith(false, { apiOrigin: API })
    expect(await origin()).toBe(PAGE)
    expect(asked).toHaveLength(0)
  })

  it.each([
    ['no apiOrigin', { version: '0.1.0' }],
    ['a path after the origin', { apiOrigin: `${API}/v1` }],
    ['another scheme', { apiOrigin: 'javascript:alert(1)' }],
    ['not an object', null],
  ])('refuses a reply with %s and never falls back to the page origin', async (_, reply) => {
    const { origin } = originWith(true, reply)
    await expect(origin()).rejects.toThrow(API_ORIGIN_UNKNOWN_TEXT)
  })

  it('asks again after a failed answer', async () => {
    const { origin, asked } = originWith(true, new Error('bridge not ready'), { apiOrigin: API })
    await expect(origin()).rejects.toThrow('bridge not ready')
    expect(await origin()).toBe(API)
    expect(asked).toHaveLength(2)
  })
})

describe('the fetch route', () => {
  it('sends a path outside the native list to the learned origin', async () => {
    const fetched: string[] = []
    const service = createFakeService({
      origin: async () => API,
      fetch: async (url) => (fetched.push(url), { status: 200, text: async () => JSON.stringify({ data: { sources: [] } }) }),
    })
    expect(await service.client.apiRequest('/v1/calendar/connections')).toEqual({ sources: [] })
    expect(fetched).toEqual([`${API}/v1/calendar/connections`])
    expect(service.requests).toEqual([])
  })

  it('answers NETWORK_ERROR when the origin is unknown, and the fallback sentence after a native failure', async () => {
    const unknown = async () => {
      throw new Error(API_ORIGIN_UNKNOWN_TEXT)
    }
    const fetched: string[] = []
    const fetch = async (url: string) => (fetched.push(url), { status: 200, text: async () => JSON.stringify(envelope({})) })
    const plain = createFakeService({ origin: unknown, fetch })
    await expect(plain.client.apiRequest('/v1/calendar/connections')).rejects.toMatchObject({ code: 'NETWORK_ERROR', status: 0 })

    const fellBack = createFakeService({ origin: unknown, fetch })
    fellBack.script('/v1/auth/password/login', { fail: { code: 'CONNECT_ERROR', traceId: 'f'.repeat(32), safeToFallback: true } })
    await expect(fellBack.client.apiRequest('/v1/auth/password/login', { method: 'POST', body: '{}' })).rejects.toMatchObject({
      code: 'CONNECT_ERROR',
      message: '登录服务连接未建立，备用连接也未成功。请稍后重试，或点击“反馈此问题”',
    })
    expect(fellBack.outcomes.at(-1)).toEqual(['f'.repeat(32), 'webview_network_error', 0])
    expect(fetched).toEqual([])
  })
})
