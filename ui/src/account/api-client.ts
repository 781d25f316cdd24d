// The request core of the account client: the route of each request (the native transport for the
// account paths inside the desktop program, the page's own fetch otherwise or as a fallback), its time
// limit, the judgement of the reply envelope, one error type for every failure, and the server's clock.
export class AuthApiError extends Error {
  readonly code: string
  readonly status: number
  readonly traceId: string
  readonly retryAfterSeconds?: number

  constructor(code: string, message: string, status = 0, traceId = '', retryAfterSeconds?: number) {
    super(message)
    this.name = 'AuthApiError'
    this.code = code
    this.status = status
    this.traceId = traceId
    if (retryAfterSeconds !== undefined) this.retryAfterSeconds = retryAfterSeconds
  }
}

export interface NativeAuthRequest {
  path: string
  method: string
  body: string | null
  authorization: string | null
  idempotencyKey?: string
}
export interface NativeAuthReply {
  status: number
  body: string
  traceId: string
}
export interface NativeAuthFailure {
  code?: unknown
  traceId?: unknown
  safeToFallback?: unknown
}

export interface FetchReply {
  status: number
  text(): Promise<string>
}

// What the request core needs from its surroundings; tests hand in fakes.
export interface ApiClientDeps {
  inDesktop: () => boolean
  authHttpRequest: (request: NativeAuthRequest) => Promise<NativeAuthReply>
  recordAuthResult: (traceId: string, outcome: string, status: number) => Promise<unknown>
  fetch: (url: string, init: RequestInit) => Promise<FetchReply>
  // The API host's origin for the fetch route (learned from the native side inside the program).
  origin: () => string | Promise<string>
  version: string
  userAgent: () => string
  now?: () => number
  monotonic?: () => number
}

export interface RequestOptions {
  method?: string
  body?: string | FormData
  headers?: Record<string, string>
  signal?: AbortSignal
}

export const NATIVE_TIMEOUT_MS = 35000

// The paths the native transport carries, whatever the method.
export const NATIVE_PATHS: ReadonlySet<string> = new Set([
  '/v1/auth/sms/send',
  '/v1/auth/sms/verify',
  '/v1/auth/password/login',
  '/v1/auth/password/set',
  '/v1/auth/token/refresh',
  '/v1/auth/logout',
  '/v1/account/phone/send',
  '/v1/account/phone/change',
  '/v1/account/password/change',
  '/v1/account/closure/send',
  '/v1/account/closure/confirm',
  '/v1/auth/diagnostics/feedback',
  '/v1/account/session',
  '/v1/account/profile',
])

export function fetchTimeoutMs(path: string): number {
  if (path.startsWith('/v1/calendar/connections')) return 60000
  if (path.startsWith('/v1/feedback/events?')) return 32000
  return 10000
}

const FEEDBACK_HINT = '可点击“反馈此问题”'

// Transport codes: the message without fallback, and the sentence after a failed fallback.
const TRANSPORT_TEXTS = {
  TIMEOUT: ['登录服务响应超时；若正在获取验证码，请先留意短信，稍后再试', '原生连接和备用连接均未成功'],
  DNS_ERROR: ['无法解析登录服务地址，请检查网络或 DNS 设置', '原生连接无法解析服务地址，备用连接也未成功'],
  TLS_ERROR: ['登录服务的安全证书验证未通过；请检查系统日期或 HTTPS 代理，不能跳过安全验证', '原生连接的安全证书验证失败，备用连接也未成功'],
  PROXY_ERROR: ['无法通过当前代理连接登录服务，请检查代理设置', '原生连接无法通过代理，备用连接也未成功'],
  CONNECT_ERROR: ['未能建立到登录服务的连接；可能涉及网络线路、代理或服务访问限制，请稍后重试', '登录服务连接未建立，备用连接也未成功'],
  RESPONSE_READ_ERROR: ['读取登录服务响应时连接中断，请稍后重试', '原生连接和备用连接均未成功'],
  RESPONSE_TOO_LARGE: [`登录服务返回内容异常，${FEEDBACK_HINT}`, '原生连接和备用连接均未成功'],
  CLIENT_ERROR: ['登录网络组件初始化失败，请重启应用后重试', '原生连接和备用连接均未成功'],
  NETWORK_ERROR: [`登录请求未能完成，${FEEDBACK_HINT}`, '原生连接和备用连接均未成功'],
} satisfies Record<string, [string, string]>
type TransportCode = keyof typeof TRANSPORT_TEXTS
const isTransportCode = (code: string): code is TransportCode => Object.hasOwn(TRANSPORT_TEXTS, code)

export const TIMEOUT_TEXT = TRANSPORT_TEXTS.TIMEOUT[0]

// The error of a reply whose body is not JSON, by its status.
export function errorForStatus(status: number, traceId = ''): AuthApiError {
  if (status === 403) return new AuthApiError('ACCESS_BLOCKED', '登录请求被访问策略拦截（HTTP 403），请稍后重试或反馈此问题', status, traceId)
  if (status === 429) return new AuthApiError('RATE_LIMITED', '请求过于频繁（HTTP 429），请稍候再试', status, traceId)
  if (status === 404) return new AuthApiError('ENDPOINT_UNAVAILABLE', '账号服务接口暂不可用（HTTP 404），请稍后重试或反馈此问题', status, traceId)
  if (status >= 300 && status <= 399) return new AuthApiError('UNEXPECTED_REDIRECT', '账号服务返回了异常跳转，已停止发送登录信息，请反馈此问题', status, traceId)
  if (status >= 500) return new AuthApiError('SERVER_ERROR', `登录服务暂时异常（HTTP ${status}），请稍后重试`, status, traceId)
  return new AuthApiError('INVALID_RESPONSE', `登录服务返回内容异常（HTTP ${status}），${FEEDBACK_HINT}`, status, traceId)
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value)

function clientPlatform(userAgent: string): string {
  if (userAgent.includes('Windows NT')) return 'windows'
  if (userAgent.includes('Macintosh')) return 'macos'
  return 'unknown'
}

class Aborted extends Error {}

export interface ApiClient {
  apiRequest<T = Record<string, unknown>>(path: string, options?: RequestOptions): Promise<T>
  serverNow(): number
}

export function createApiClient(deps: ApiClientDeps): ApiClient {
  const now = deps.now ?? (() => Date.now())
  const monotonic = deps.monotonic ?? (() => performance.now())
  let serverMs: number | null = null
  let observedAt = 0

  const serverNow = () => (serverMs === null ? now() : serverMs + Math.max(0, monotonic() - observedAt))

  // Judges a reply: the envelope's `data`, or the error it stands for.
  function judge(status: number, text: string, traceId: string): { data?: Record<string, unknown>; error?: AuthApiError; outcome: string } {
    let parsed: unknown
    try {
      parsed = JSON.parse(text)
    } catch {
      return { error: errorForStatus(status, traceId), outcome: 'invalid_json' }
    }
    if (!isObject(parsed)) {
      return { error: new AuthApiError('INVALID_RESPONSE', `登录服务返回格式异常，${FEEDBACK_HINT}`, status, traceId), outcome: 'invalid_envelope' }
    }
    if (status < 200 || status > 299 || parsed.error !== undefined) {
      const failure = isObject(parsed.error) ? parsed.error : {}
      const code = typeof failure.code === 'string' && failure.code ? failure.code : 'REQUEST_FAILED'
      const message = typeof failure.message === 'string' && failure.message ? failure.message : `登录服务请求失败（HTTP ${status}），请稍后重试`
      const retry = failure.retryAfterSeconds
      const retryAfter = typeof retry === 'number' && Number.isInteger(retry) && retry >= 1 && retry <= 86400 ? retry : undefined
      return { error: new AuthApiError(code, message, status, traceId, retryAfter), outcome: 'http_error' }
    }
    if (!parsed.data || !isObject(parsed.data)) {
      return { error: new AuthApiError('INVALID_RESPONSE', `登录服务返回数据不完整，${FEEDBACK_HINT}`, status, traceId), outcome: 'invalid_envelope' }
    }
    const serverTime = parsed.data.serverTime
    if (typeof serverTime === 'string') {
      const at = Date.parse(serverTime)
      if (!Number.isNaN(at)) {
        serverMs = at
        observedAt = monotonic()
      }
    }
    return { data: parsed.data, outcome: 'success' }
  }

  async function apiRequest<T = Record<string, unknown>>(path: string, options: RequestOptions = {}): Promise<T> {
    const method = options.method ?? 'GET'
    const headers = options.headers ?? {}
    const native = deps.inDesktop() && NATIVE_PATHS.has(path)
    const controller = new AbortController()
    const abort = () => controller.abort()
    if (options.signal) {
      if (options.signal.aborted) abort()
      else options.signal.addEventListener('abort', abort, { once: true })
    }
    let timer: ReturnType<typeof setTimeout> | undefined
    const startTimer = (ms: number) => {
      if (timer !== undefined) clearTimeout(timer)
      timer = setTimeout(abort, ms)
    }
    // Rejects once the request is aborted, so a call that never answers still ends.
    const untilAborted = <R>(work: Promise<R>) =>
      new Promise<R>((resolve, reject) => {
        if (controller.signal.aborted) return reject(new Aborted())
        controller.signal.addEventListener('abort', () => reject(new Aborted()), { once: true })
        work.then(resolve, reject)
      })

    let traceId = ''
    let status = 0
    let outcome = 'http_error'
    let fellBack = false
    let nativeCode = ''
    try {
      let reply: { status: number; text: string } | null = null
      if (native) {
        startTimer(NATIVE_TIMEOUT_MS)
        const request: NativeAuthRequest = {
          path,
          method,
          body: typeof options.body === 'string' ? options.body : null,
          authorization: headers.Authorization ?? null,
        }
        if (headers['Idempotency-Key'] !== undefined) request.idempotencyKey = headers['Idempotency-Key']
        try {
          const answer = await untilAborted(deps.authHttpRequest(request))
          traceId = answer.traceId
          status = answer.status
          reply = { status: answer.status, text: answer.body }
        } catch (error) {
          if (error instanceof Aborted) throw error
          const failure: NativeAuthFailure = isObject(error) ? error : {}
          if (failure.safeToFallback !== true) {
            const code = typeof failure.code === 'string' ? failure.code : ''
            const known: TransportCode = isTransportCode(code) ? code : 'CLIENT_ERROR'
            const failureTrace = typeof failure.traceId === 'string' && failure.traceId ? failure.traceId : traceId
            throw new AuthApiError(known, `${TRANSPORT_TEXTS[known][0]}（${known}）`, 0, failureTrace)
          }
          traceId = typeof failure.traceId === 'string' ? failure.traceId : ''
          nativeCode = typeof failure.code === 'string' ? failure.code : ''
          fellBack = true
          await deps.recordAuthResult(traceId, 'webview_started', 0).catch(() => {})
        }
      }
      if (!reply) {
        startTimer(fetchTimeoutMs(path))
        const sent: Record<string, string> = { Accept: 'application/json', 'X-Quorvelle-Client-Version': deps.version }
        if (path.startsWith('/v1/auth/') || path.startsWith('/v1/account/') || path === '/v1/bootstrap') {
          sent['X-Quorvelle-Client-Platform'] = clientPlatform(deps.userAgent())
        }
        if (typeof options.body === 'string') sent['Content-Type'] = 'application/json'
        Object.assign(sent, headers)
        let response: FetchReply
        try {
          response = await untilAborted(
            Promise.resolve()
              .then(() => deps.origin())
              .then((origin) => deps.fetch(`${origin}${path}`, { method, body: options.body, headers: sent, cache: 'no-store', signal: controller.signal })),
          )
        } catch (error) {
          if (error instanceof Aborted || controller.signal.aborted) throw new Aborted()
          if (fellBack) {
            outcome = 'webview_network_error'
            const code = nativeCode || 'NETWORK_ERROR'
            const sentence = TRANSPORT_TEXTS[isTransportCode(code) ? code : 'NETWORK_ERROR'][1]
            throw new AuthApiError(code, `${sentence}。请稍后重试，或点击“反馈此问题”`, 0, traceId)
          }
          throw new AuthApiError('NETWORK_ERROR', `${TRANSPORT_TEXTS.NETWORK_ERROR[0]}（NETWORK_ERROR）`, 0, traceId)
        }
        status = response.status
        reply = { status: response.status, text: await untilAborted(response.text()) }
      }
      const judged = judge(reply.status, reply.text, traceId)
      outcome = judged.outcome
      if (judged.error) throw judged.error
      if (fellBack) outcome = 'webview_success'
      return judged.data as T
    } catch (error) {
      if (error instanceof AuthApiError) throw error
      if (error instanceof Aborted || controller.signal.aborted) {
        outcome = 'aborted'
        throw new AuthApiError('TIMEOUT', TIMEOUT_TEXT, 0, traceId)
      }
      throw new AuthApiError('NETWORK_ERROR', `${TRANSPORT_TEXTS.NETWORK_ERROR[0]}（NETWORK_ERROR）`, 0, traceId)
    } finally {
      if (timer !== undefined) clearTimeout(timer)
      options.signal?.removeEventListener('abort', abort)
      if (traceId) await deps.recordAuthResult(traceId, outcome, status).catch(() => {})
    }
  }

  return { apiRequest, serverNow }
}
