// The feedback client: the server calls, the outbox with its retries, the background flusher and the
// environment a report carries.
import { LOGIN_DIAGNOSTICS_SCOPE, retryDelayMs, type FeedbackImage, type FeedbackItem } from './report'
import type { Outbox, OutboxRecord } from './outbox'

export interface FeedbackRequestOptions {
  method?: string
  body?: string | FormData
  headers?: Record<string, string>
  signal?: AbortSignal
}

export interface FeedbackClientDeps {
  // The account session's authorised request; `expectedUserId` binds it to that account.
  request: <T = Record<string, unknown>>(path: string, options?: FeedbackRequestOptions, expectedUserId?: string) => Promise<T>
  // The request core without a token, for the sign-in diagnostics path.
  publicRequest: <T = Record<string, unknown>>(path: string, options?: FeedbackRequestOptions) => Promise<T>
  outbox: Outbox
  now?: () => number
  online?: () => boolean
  // The native half of the environment; null where the program's bridge is absent.
  nativeEnvironment?: (() => Promise<unknown>) | null
  // Where the flusher listens for the browser coming online.
  events?: Pick<Window, 'addEventListener' | 'removeEventListener'> | null
}

export const NOT_CONFIRMED_TEXT = '反馈未确认接收'
export const DIAGNOSTIC_NOT_CONFIRMED_TEXT = '诊断反馈未确认接收'
export const MISSING_TEXT = '待提交反馈不存在'
export const FLUSH_FIRST_MS = 4000
export const FLUSH_EVERY_MS = 120000
export const FLUSH_BATCH = 5
export const ATTACHMENT_READS = 2

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const messageOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : String(error))
// The account an account data scope names; none for the signed-out and diagnostics scopes.
const accountOf = (scope: string) => (scope && scope !== 'signed-out' && scope !== LOGIN_DIAGNOSTICS_SCOPE ? scope : undefined)

async function toRecord(report: FeedbackItem, scope: string, now: number): Promise<OutboxRecord> {
  const attachments = await Promise.all(
    report.attachments.map(async (image) => ({ id: image.id, name: image.name, type: image.type, size: image.size, bytes: await image.file.arrayBuffer() })),
  )
  return { ...report, attachments, accountScope: scope, attemptCount: 0, nextAttemptAt: new Date(now).toISOString(), lastError: '' }
}

export function toReport(record: OutboxRecord): FeedbackItem {
  const { accountScope: _scope, attemptCount: _attempts, nextAttemptAt: _next, lastError: _error, attachments, ...report } = record
  const images: FeedbackImage[] = attachments
    .filter((a) => a.bytes.byteLength > 0)
    .map((a) => ({ id: a.id, name: a.name, type: a.type, size: a.bytes.byteLength, file: new File([a.bytes], a.name, { type: a.type }) }))
  return { ...report, attachments: images }
}

export function createFeedbackClient(deps: FeedbackClientDeps) {
  const now = deps.now ?? (() => Date.now())
  const online = deps.online ?? (() => navigator.onLine !== false)
  const submissions = new Map<string, Promise<Record<string, unknown>>>()
  const flushes = new Map<string, Promise<number>>()

  async function upload(report: FeedbackItem, scope: string): Promise<Record<string, unknown>> {
    if (report.loginDiagnostic) {
      const body: Record<string, unknown> = { id: report.id, ...report.loginDiagnostic, diagnostics: report.diagnostics }
      if (report.contact) body.contact = report.contact
      const reply = await deps.publicRequest('/v1/auth/diagnostics/feedback', { method: 'POST', body: JSON.stringify(body) })
      if (!isObject(reply) || reply.accepted !== true || typeof reply.feedbackId !== 'string' || !reply.feedbackId) throw new Error(DIAGNOSTIC_NOT_CONFIRMED_TEXT)
      return reply
    }
    const form = new FormData()
    const appVersion = report.diagnostics && typeof report.diagnostics.appVersion === 'string' ? report.diagnostics.appVersion : ''
    const { kind, title, description, reproduction, expected, frequency, impact, contact, diagnostics } = report
    form.append('metadata', JSON.stringify({ kind, title, description, reproduction, expected, frequency, impact, contact, diagnostics, appVersion }))
    for (const image of report.attachments) form.append('attachment', image.file, image.name)
    const reply = await deps.request('/v1/feedback', { method: 'POST', body: form, headers: { 'Idempotency-Key': report.id } }, accountOf(scope))
    if (!isObject(reply) || typeof reply.feedbackId !== 'string' || !reply.feedbackId) throw new Error(NOT_CONFIRMED_TEXT)
    return reply
  }

  // Concurrent submissions of one report for one scope share one request.
  function submit(report: FeedbackItem, scope: string): Promise<Record<string, unknown>> {
    const key = `${scope}\n${report.id}`
    const running = submissions.get(key)
    if (running) return running
    const started = upload(report, scope).finally(() => submissions.delete(key))
    submissions.set(key, started)
    return started
  }

  async function markFailed(record: OutboxRecord, error: unknown): Promise<void> {
    const attempts = record.attemptCount + 1
    await deps.outbox.put({
      ...record,
      attemptCount: attempts,
      nextAttemptAt: new Date(now() + retryDelayMs(attempts)).toISOString(),
      status: 'failed',
      lastError: messageOf(error),
    })
  }

  async function enqueue(report: FeedbackItem, scope: string): Promise<void> {
    await deps.outbox.put(await toRecord({ ...report, status: 'queued' }, scope, now()))
  }

  async function storedRecord(id: string, scope: string): Promise<OutboxRecord | null> {
    const found = await deps.outbox.get(id)
    return found && found.accountScope === scope ? found : null
  }

  async function sendNow(id: string, scope: string, report?: FeedbackItem): Promise<Record<string, unknown>> {
    const stored = await storedRecord(id, scope)
    const item = stored ? toReport(stored) : report && report.id === id ? report : null
    if (!item) throw new Error(MISSING_TEXT)
    try {
      const reply = await submit({ ...item, status: 'sending' }, scope)
      if (stored) await deps.outbox.remove(id)
      return reply
    } catch (error) {
      await markFailed(stored ?? (await toRecord(item, scope, now())), error).catch(() => {})
      throw error
    }
  }

  async function runFlush(scope: string): Promise<number> {
    const due = (await deps.outbox.list(scope)).filter((record) => Date.parse(record.nextAttemptAt) <= now()).slice(0, FLUSH_BATCH)
    let sent = 0
    for (const record of due) {
      try {
        await submit({ ...toReport(record), status: 'sending' }, scope)
        await deps.outbox.remove(record.id)
        sent += 1
      } catch (error) {
        await markFailed(record, error).catch(() => {})
        if (!online()) break
      }
    }
    return sent
  }

  // One flush per scope at a time; a second call joins the running one.
  function flushOutbox(scope: string): Promise<number> {
    const running = flushes.get(scope)
    if (running) return running
    const started = runFlush(scope).finally(() => flushes.delete(scope))
    flushes.set(scope, started)
    return started
  }

  function startFlusher(currentScope: () => string): () => void {
    const flushAll = () => {
      const scope = currentScope()
      const scopes = accountOf(scope) ? [scope, LOGIN_DIAGNOSTICS_SCOPE] : [LOGIN_DIAGNOSTICS_SCOPE]
      for (const each of scopes) void flushOutbox(each).catch((error: unknown) => console.error('flush feedback outbox', error))
    }
    let interval: ReturnType<typeof setInterval> | undefined
    const first = setTimeout(() => {
      flushAll()
      interval = setInterval(flushAll, FLUSH_EVERY_MS)
    }, FLUSH_FIRST_MS)
    deps.events?.addEventListener('online', flushAll)
    return () => {
      clearTimeout(first)
      if (interval !== undefined) clearInterval(interval)
      deps.events?.removeEventListener('online', flushAll)
    }
  }

  const outboxCount = async (scope: string) => (await deps.outbox.list(scope)).length

  // At most two attachment reads at once; the others wait in order.
  let reading = 0
  const waiting: (() => void)[] = []
  async function readAttachment(feedbackId: string, attachmentId: string): Promise<string> {
    if (reading >= ATTACHMENT_READS) await new Promise<void>((resolve) => waiting.push(resolve))
    reading += 1
    try {
      const reply = await deps.request(`/v1/feedback/${encodeURIComponent(feedbackId)}/attachment/${encodeURIComponent(attachmentId)}`)
      if (!isObject(reply) || typeof reply.src !== 'string') throw new Error('附件读取失败')
      return reply.src
    } finally {
      reading -= 1
      waiting.shift()?.()
    }
  }

  async function addMessage(feedbackId: string, content: string, key: string, images: FeedbackImage[] = []): Promise<void> {
    const path = `/v1/feedback/${encodeURIComponent(feedbackId)}/messages`
    const headers = { 'Idempotency-Key': key }
    if (images.length === 0) {
      await deps.request(path, { method: 'POST', body: JSON.stringify({ content }), headers: { ...headers, 'Content-Type': 'application/json' } })
      return
    }
    const form = new FormData()
    form.append('content', content)
    for (const image of images) form.append('attachment', image.file, image.name)
    await deps.request(path, { method: 'POST', body: form, headers })
  }

  async function setStatus(feedbackId: string, status: 'new' | 'reviewing' | 'resolved'): Promise<void> {
    await deps.request(`/v1/feedback/${encodeURIComponent(feedbackId)}/status`, { method: 'POST', body: JSON.stringify({ status }) })
  }

  async function listReports(scope?: string): Promise<unknown[]> {
    const reply = await deps.request<Record<string, unknown>>('/v1/feedback', {}, scope === undefined ? undefined : accountOf(scope))
    return isObject(reply) && Array.isArray(reply.items) ? reply.items : []
  }

  async function waitForChanges(after: string, signal?: AbortSignal, scope?: string): Promise<string> {
    const reply = await deps.request<Record<string, unknown>>(`/v1/feedback/events?after=${encodeURIComponent(after)}&wait=25`, { signal }, scope === undefined ? undefined : accountOf(scope))
    const revision = isObject(reply) ? reply.revision : undefined
    return typeof revision === 'string' ? revision : typeof revision === 'number' ? String(revision) : after
  }

  async function collectEnvironment(): Promise<Record<string, unknown>> {
    const supports = (rule: string) => {
      try {
        return typeof CSS !== 'undefined' && typeof CSS.supports === 'function' && CSS.supports(rule)
      } catch {
        return false
      }
    }
    const prefers = (query: string) => {
      try {
        return typeof window.matchMedia === 'function' && window.matchMedia(query).matches
      } catch {
        return false
      }
    }
    const environment: Record<string, unknown> = {
      viewportWidth: window.innerWidth,
      viewportHeight: window.innerHeight,
      screenWidth: window.screen?.width ?? 0,
      screenHeight: window.screen?.height ?? 0,
      devicePixelRatio: window.devicePixelRatio || 1,
      colorMix: supports('color: color-mix(in srgb, red 50%, blue)'),
      relativeColor: supports('color: rgb(from red r g b)'),
      backdropFilter: supports('backdrop-filter: blur(1px)') || supports('-webkit-backdrop-filter: blur(1px)'),
      reducedMotion: prefers('(prefers-reduced-motion: reduce)'),
      forcedColors: prefers('(forced-colors: active)'),
    }
    if (deps.nativeEnvironment) {
      try {
        const native = await deps.nativeEnvironment()
        if (isObject(native)) Object.assign(environment, native)
        else environment.nativeStatus = 'unavailable'
      } catch {
        environment.nativeStatus = 'unavailable'
      }
    }
    return environment
  }

  return { submit, enqueue, sendNow, flushOutbox, startFlusher, outboxCount, readAttachment, addMessage, setStatus, listReports, waitForChanges, collectEnvironment }
}

export type FeedbackClient = ReturnType<typeof createFeedbackClient>
