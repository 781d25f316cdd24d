// A scripted feedback service for the client, inbox and page tests: every request is kept, and each
// path answers from its handler (a failure when none is set).
import { createFakeIndexedDb } from '../testing/fake-indexeddb'
import { createFeedbackClient, type FeedbackClientDeps, type FeedbackRequestOptions } from './client'
import { createOutbox } from './outbox'
import type { FeedbackItem } from './report'

export interface SentRequest {
  path: string
  method: string
  headers: Record<string, string>
  body: string | FormData | undefined
  expectedUserId: string | undefined
}

type Handler = (request: SentRequest) => unknown

export function createFakeFeedbackService(options: { indexedDb?: boolean; online?: () => boolean; now?: () => number } = {}) {
  const requests: SentRequest[] = []
  const handlers: [RegExp, Handler][] = []
  const on = (path: RegExp, handler: Handler) => handlers.unshift([path, handler])
  const fakeDb = createFakeIndexedDb()
  const storage = window.localStorage
  const request = async <T>(path: string, opts: FeedbackRequestOptions = {}, expectedUserId?: string): Promise<T> => {
    const sent: SentRequest = { path, method: opts.method ?? 'GET', headers: opts.headers ?? {}, body: opts.body, expectedUserId }
    requests.push(sent)
    const found = handlers.find(([pattern]) => pattern.test(path))
    if (!found) throw new Error('暂时无法连接反馈服务')
    return (await found[1](sent)) as T
  }
  const outbox = createOutbox({ indexedDB: () => (options.indexedDb === false ? null : fakeDb.factory), storage: () => storage })
  const deps: FeedbackClientDeps = {
    request,
    publicRequest: (path, opts) => request(path, opts),
    outbox,
    online: options.online ?? (() => true),
    now: options.now,
    nativeEnvironment: null,
    events: window,
  }
  const client = createFeedbackClient(deps)
  return { client, requests, on, fakeDb, outbox, deps }
}

export function sampleReport(overrides: Partial<FeedbackItem> = {}): FeedbackItem {
  return {
    id: 'LOCAL-20260105013012-AB12',
    createdAt: '2026-01-05T01:30:12.000Z',
    kind: 'problem',
    title: '标题',
    description: '描述',
    reproduction: '',
    expected: '',
    frequency: '',
    impact: '',
    contact: '',
    diagnostics: null,
    attachments: [],
    status: 'queued',
    ...overrides,
  }
}

export const pngFile = (name = 'a.png', size = 8) => new File([new Uint8Array(size).fill(7)], name, { type: 'image/png' })
