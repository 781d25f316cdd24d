// An in-memory IndexedDB for tests: the part of the factory, database, transaction and object store
// that the page's fallbacks use (open with upgrade, get, put, delete, getAll by key order). Databases outlive
// their connections, so a test can open one again as a reloaded page would. `failWrites` makes every
// put fail with that message.
type Records = Map<string, unknown>

interface StoredDb {
  version: number
  stores: Map<string, { keyPath: string; records: Records }>
}

export interface FakeIndexedDb {
  factory: IDBFactory
  databases: Map<string, StoredDb>
  failWrites: string | null
  // The records of one store, for looking at what was written.
  records(db: string, store: string): unknown[]
}

const later = (run: () => void) => queueMicrotask(run)

function fakeRequest<T>(settle: (request: Record<string, unknown>) => { result?: T; error?: { message: string } }): IDBRequest<T> {
  const request: Record<string, unknown> = { onsuccess: null, onerror: null, result: undefined, error: null }
  later(() => {
    const outcome = settle(request)
    if (outcome.error) {
      request.error = outcome.error
      ;(request.onerror as (() => void) | null)?.()
    } else {
      request.result = outcome.result
      ;(request.onsuccess as (() => void) | null)?.()
    }
  })
  return request as unknown as IDBRequest<T>
}

export function createFakeIndexedDb(): FakeIndexedDb {
  const fake: FakeIndexedDb = {
    databases: new Map(),
    failWrites: null,
    records: (db, store) => [...(fake.databases.get(db)?.stores.get(store)?.records.values() ?? [])],
    factory: undefined as unknown as IDBFactory,
  }

  function connection(stored: StoredDb) {
    const names = () => ({ contains: (name: string) => stored.stores.has(name), length: stored.stores.size })
    return {
      get objectStoreNames() {
        return names()
      },
      get version() {
        return stored.version
      },
      createObjectStore(name: string, options: { keyPath: string }) {
        stored.stores.set(name, { keyPath: options.keyPath, records: new Map() })
      },
      close() {},
      transaction(name: string, _mode: IDBTransactionMode) {
        const store = stored.stores.get(name)
        if (!store) throw new DOMException(`No objectStore named ${name}`, 'NotFoundError')
        const transaction: Record<string, unknown> = { oncomplete: null, onerror: null, onabort: null, error: null }
        let failed: { message: string } | null = null
        const finish = () =>
          later(() => {
            if (failed) {
              transaction.error = failed
              ;(transaction.onerror as (() => void) | null)?.()
            } else (transaction.oncomplete as (() => void) | null)?.()
          })
        transaction.objectStore = () => ({
          get: (key: string) => {
            const request = fakeRequest(() => ({ result: store.records.get(key) }))
            finish()
            return request
          },
          getAll: () => {
            const request = fakeRequest(() => ({ result: [...store.records.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([, v]) => structuredClone(v)) }))
            finish()
            return request
          },
          put: (value: Record<string, unknown>) => {
            const request = fakeRequest(() => {
              if (fake.failWrites) {
                failed = { message: fake.failWrites }
                return { error: failed }
              }
              const key = value[store.keyPath] as string
              store.records.set(key, structuredClone(value))
              return { result: key }
            })
            finish()
            return request
          },
          delete: (key: string) => {
            const request = fakeRequest(() => {
              if (fake.failWrites) {
                failed = { message: fake.failWrites }
                return { error: failed }
              }
              store.records.delete(key)
              return { result: undefined }
            })
            finish()
            return request
          },
        })
        return transaction
      },
    }
  }

  fake.factory = {
    open(name: string, version?: number) {
      return fakeRequest((request) => {
        let stored = fake.databases.get(name)
        const wanted = version ?? stored?.version ?? 1
        if (stored && wanted < stored.version) return { error: { message: 'VersionError' } }
        if (!stored) {
          stored = { version: 0, stores: new Map() }
          fake.databases.set(name, stored)
        }
        const db = connection(stored)
        if (wanted > stored.version) {
          request.result = db
          stored.version = wanted
          ;(request.onupgradeneeded as (() => void) | undefined)?.()
        }
        return { result: db as unknown as IDBDatabase }
      })
    },
  } as unknown as IDBFactory
  return fake
}
