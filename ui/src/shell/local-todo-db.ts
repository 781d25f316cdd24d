// The browser database that keeps to-do pictures and remarks when the page runs without the desktop
// program, declared once here with its version and stores; the remark fallback opens it.
export const LOCAL_TODO_DB = 'tivelark-local-todo-images'
export const LOCAL_TODO_DB_VERSION = 2
export const IMAGES_STORE = 'images'
export const REMARKS_STORE = 'remarks'
export const LOCAL_TODO_DB_FAILED = '图片保存失败'

// The browser's database factory, or null where the page has none.
export function defaultIndexedDb(): IDBFactory | null {
  try {
    return typeof indexedDB === 'undefined' ? null : indexedDB
  } catch {
    return null
  }
}

// A failure of the database as the caller shows it: the browser's own message, else the save text.
export function localDbError(error: unknown): Error {
  const message = error && typeof error === 'object' && 'message' in error ? String((error as { message: unknown }).message) : ''
  return new Error(message || LOCAL_TODO_DB_FAILED)
}

export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(localDbError(request.error))
  })
}

// Opens the database, making the stores that are missing; null when the page has no IndexedDB.
export async function openLocalTodoDb(factory: IDBFactory | null = defaultIndexedDb()): Promise<IDBDatabase | null> {
  if (!factory) return null
  const request = factory.open(LOCAL_TODO_DB, LOCAL_TODO_DB_VERSION)
  request.onupgradeneeded = () => {
    const db = request.result
    for (const name of [IMAGES_STORE, REMARKS_STORE]) if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: 'id' })
  }
  return requestResult(request)
}

// Runs `work` in one transaction over `store` and answers its result once the transaction completed.
export async function withLocalStore<T>(db: IDBDatabase, store: string, mode: IDBTransactionMode, work: (objects: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const transaction = db.transaction(store, mode)
  const done = new Promise<void>((resolve, reject) => {
    transaction.oncomplete = () => resolve()
    transaction.onerror = () => reject(localDbError(transaction.error))
    transaction.onabort = () => reject(localDbError(transaction.error))
  })
  const result = requestResult(work(transaction.objectStore(store)))
  const [value] = await Promise.all([result, done])
  return value
}
