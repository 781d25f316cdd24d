// The reports waiting for the server: IndexedDB "tivelark-feedback" (store "outbox", keyed by id), and
// when that fails, a local-storage list per scope of the 20 newest reports without their images.
import type { FeedbackItem, FeedbackStatus } from './report'

export interface StoredAttachment {
  id: string
  name: string
  type: string
  size: number
  bytes: ArrayBuffer
}

export type OutboxRecord = Omit<FeedbackItem, 'attachments'> & {
  accountScope: string
  attemptCount: number
  nextAttemptAt: string
  lastError: string
  attachments: StoredAttachment[]
}

export interface Outbox {
  put(record: OutboxRecord): Promise<void>
  get(id: string): Promise<OutboxRecord | null>
  remove(id: string): Promise<void>
  // The records of one scope in key order.
  list(scope: string): Promise<OutboxRecord[]>
}

export const DB_NAME = 'tivelark-feedback'
export const STORE_NAME = 'outbox'
export const FALLBACK_LIMIT = 20
export const SAVE_FAILED_TEXT = '反馈保存失败'
export const fallbackKey = (scope: string) => `tivelark-feedback-outbox:${encodeURIComponent(scope)}`

const STATUSES: readonly FeedbackStatus[] = ['queued', 'sending', 'sent', 'failed']
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const text = (value: unknown) => (typeof value === 'string' ? value : '')

// A stored record as far as it can be trusted; null when it cannot be sent at all.
export function readRecord(value: unknown): OutboxRecord | null {
  if (!isObject(value)) return null
  const { id, accountScope, title } = value
  if (typeof id !== 'string' || !id || typeof accountScope !== 'string' || !accountScope || typeof title !== 'string') return null
  const attachments = Array.isArray(value.attachments)
    ? value.attachments.filter(
        (a): a is StoredAttachment => isObject(a) && typeof a.id === 'string' && typeof a.name === 'string' && a.bytes instanceof ArrayBuffer && a.bytes.byteLength > 0,
      )
    : []
  const attempts = value.attemptCount
  const record: OutboxRecord = {
    id,
    createdAt: text(value.createdAt),
    kind: value.kind === 'suggestion' ? 'suggestion' : 'problem',
    title,
    description: text(value.description),
    reproduction: text(value.reproduction),
    expected: text(value.expected),
    frequency: text(value.frequency),
    impact: text(value.impact),
    contact: text(value.contact),
    diagnostics: isObject(value.diagnostics) ? value.diagnostics : null,
    attachments: attachments.map((a) => ({ id: a.id, name: a.name, type: text(a.type), size: a.bytes.byteLength, bytes: a.bytes })),
    status: STATUSES.includes(value.status as FeedbackStatus) ? (value.status as FeedbackStatus) : 'queued',
    accountScope,
    attemptCount: typeof attempts === 'number' && Number.isInteger(attempts) && attempts >= 0 ? attempts : 0,
    nextAttemptAt: typeof value.nextAttemptAt === 'string' && !Number.isNaN(Date.parse(value.nextAttemptAt)) ? value.nextAttemptAt : new Date(0).toISOString(),
    lastError: text(value.lastError),
  }
  if (isObject(value.loginDiagnostic)) record.loginDiagnostic = value.loginDiagnostic
  return record
}

function settle<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'))
  })
}

function openDb(factory: IDBFactory): Promise<IDBDatabase> {
  const request = factory.open(DB_NAME, 1)
  request.onupgradeneeded = () => {
    const db = request.result
    if (!db.objectStoreNames.contains(STORE_NAME)) db.createObjectStore(STORE_NAME, { keyPath: 'id' })
  }
  return settle(request)
}

export interface OutboxDeps {
  indexedDB: () => IDBFactory | null
  storage: () => Storage | null
}

export function createOutbox(deps: OutboxDeps): Outbox {
  let opening: Promise<IDBDatabase> | null = null
  const db = () => {
    const factory = deps.indexedDB()
    if (!factory) return Promise.reject(new Error('IndexedDB is unavailable'))
    opening ??= openDb(factory).catch((error: unknown) => {
      opening = null
      throw error
    })
    return opening
  }
  async function run<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
    const database = await db()
    const transaction = database.transaction(STORE_NAME, mode)
    const result = settle(work(transaction.objectStore(STORE_NAME)))
    if (mode === 'readonly') return result
    const done = new Promise<void>((resolve, reject) => {
      transaction.oncomplete = () => resolve()
      transaction.onerror = () => reject(transaction.error ?? new Error('IndexedDB write failed'))
      transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB write aborted'))
    })
    const [value] = await Promise.all([result, done])
    return value
  }

  const readFallback = (scope: string): OutboxRecord[] => {
    try {
      const raw = deps.storage()?.getItem(fallbackKey(scope))
      const list: unknown = raw ? JSON.parse(raw) : []
      return Array.isArray(list) ? list.map(readRecord).filter((r): r is OutboxRecord => r !== null && r.accountScope === scope) : []
    } catch {
      return []
    }
  }
  const writeFallback = (scope: string, records: OutboxRecord[]) => {
    const storage = deps.storage()
    if (!storage) throw new Error(SAVE_FAILED_TEXT)
    const key = fallbackKey(scope)
    if (records.length === 0) storage.removeItem(key)
    else storage.setItem(key, JSON.stringify(records.map((record) => ({ ...record, attachments: [] }))))
  }
  const scopeOf = (id: string): string | null => {
    const storage = deps.storage()
    if (!storage) return null
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i)
      if (!key?.startsWith('tivelark-feedback-outbox:')) continue
      const scope = decodeURIComponent(key.slice('tivelark-feedback-outbox:'.length))
      if (readFallback(scope).some((record) => record.id === id)) return scope
    }
    return null
  }

  return {
    async put(record) {
      try {
        await run('readwrite', (store) => store.put(record))
        return
      } catch {
        // Kept below without its images.
      }
      try {
        const kept = readFallback(record.accountScope).filter((r) => r.id !== record.id)
        kept.push(record)
        const newest = kept
          .map((r, order) => ({ r, order }))
          .sort((a, b) => (a.r.createdAt < b.r.createdAt ? -1 : a.r.createdAt > b.r.createdAt ? 1 : a.order - b.order))
          .slice(-FALLBACK_LIMIT)
          .map(({ r }) => r)
        writeFallback(record.accountScope, newest)
      } catch {
        throw new Error(SAVE_FAILED_TEXT)
      }
    },
    async get(id) {
      try {
        const found = readRecord(await run('readonly', (store) => store.get(id) as IDBRequest<unknown>))
        if (found) return found
      } catch {
        // Looked for in local storage below.
      }
      const scope = scopeOf(id)
      return scope === null ? null : (readFallback(scope).find((record) => record.id === id) ?? null)
    },
    async remove(id) {
      let removed = false
      try {
        await run('readwrite', (store) => store.delete(id) as IDBRequest<unknown>)
        removed = true
      } catch {
        // It may live in local storage only.
      }
      const scope = scopeOf(id)
      if (scope !== null) writeFallback(scope, readFallback(scope).filter((record) => record.id !== id))
      else if (!removed) throw new Error('待提交反馈未能移除')
    },
    async list(scope) {
      let stored: OutboxRecord[] = []
      try {
        const all = await run('readonly', (store) => store.getAll() as IDBRequest<unknown[]>)
        stored = all.map(readRecord).filter((r): r is OutboxRecord => r !== null && r.accountScope === scope)
      } catch {
        stored = []
      }
      const ids = new Set(stored.map((record) => record.id))
      const merged = [...stored, ...readFallback(scope).filter((record) => !ids.has(record.id))]
      return merged.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    },
  }
}

// The page's outbox over the browser's storage.
export function browserOutbox(): Outbox {
  return createOutbox({
    indexedDB: () => {
      try {
        return window.indexedDB ?? null
      } catch {
        return null
      }
    },
    storage: () => {
      try {
        return window.localStorage
      } catch {
        return null
      }
    },
  })
}
