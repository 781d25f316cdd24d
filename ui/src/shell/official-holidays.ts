// The window's holiday table kept up to date: the main panel downloads a newer holiday document at
// most once every three days and shares it through the local-storage cache and an event; every other
// window only reads the cache and listens.
import { emit, listen, unlisten, type Unlisten } from '../native/event'
import {
  HOLIDAY_CACHE_KEY,
  HOLIDAY_ETAG_PATTERN,
  createHolidayTable,
  emptyHolidayCache,
  holidayCacheText,
  mergeHolidayDocuments,
  parseHolidayCache,
  validateHolidayDocument,
  type HolidayCache,
  type HolidayTable,
  type OfficialHolidayLookup,
} from '../model/official-holidays'
import { fetchOfficialHolidays, type HolidayResponse } from './native-commands'

export const HOLIDAYS_UPDATED_EVENT = 'official-holidays-updated'
export const HOLIDAY_CHECK_INTERVAL_MS = 259_200_000
export const HOLIDAY_NOT_CACHED = '服务器确认缓存，但本机没有有效节假日缓存'
export const HOLIDAY_UPDATE_WARNING = '节假日更新未完成，继续使用本地数据'

// The one table of this window's page.
export const windowHolidays: HolidayTable = createHolidayTable()

// Where the store takes the window's holidays from once the boot has started the updater.
export interface HolidaySource {
  lookup(): OfficialHolidayLookup
  subscribe(listener: (lookup: OfficialHolidayLookup) => void): () => void
}
let installedSource: HolidaySource | null = null
export const windowHolidaySource = (): HolidaySource | null => installedSource

export interface HolidayUpdaterOptions {
  // Whether this window downloads.
  network: boolean
  win?: Window
  storage?: Storage
  table?: HolidayTable
  now?: () => number
  initialDelay?: number
  download?: (etag: string) => Promise<HolidayResponse>
  onError?: (error: unknown) => void
  listenEvent?: (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>
  emitEvent?: (event: string, payload: unknown) => Promise<void>
}

export interface HolidayUpdater {
  check(): Promise<void>
  dispose(): void
}

function readCache(storage: Storage | undefined): HolidayCache {
  try {
    return parseHolidayCache(storage?.getItem(HOLIDAY_CACHE_KEY))
  } catch {
    return emptyHolidayCache()
  }
}

export function startHolidayUpdater(options: HolidayUpdaterOptions): HolidayUpdater {
  const win = options.win ?? window
  const storage = options.storage ?? win.localStorage
  const table = options.table ?? windowHolidays
  const now = options.now ?? (() => Date.now())
  const download = options.download ?? fetchOfficialHolidays
  const onError = options.onError ?? ((error: unknown) => console.warn(HOLIDAY_UPDATE_WARNING, error))
  const network = options.network
  const earliest = now() + (options.initialDelay ?? 15_000 + Math.random() * 45_000)
  let held = readCache(storage)
  let timer: ReturnType<typeof setTimeout> | null = null
  let running: Promise<void> | null = null
  let disposed = false

  const applySafely = (document: unknown) => {
    try {
      table.apply(document)
    } catch (error) {
      onError(error)
    }
  }
  const writeCache = (cache: HolidayCache) => {
    try {
      storage.setItem(HOLIDAY_CACHE_KEY, holidayCacheText(cache))
    } catch (error) {
      onError(error)
    }
  }
  if (held.document) applySafely(held.document)

  function schedule(): void {
    if (timer) clearTimeout(timer)
    timer = null
    if (disposed || !network) return
    const at = now()
    const due = held.checkedAt > at ? at : held.checkedAt ? held.checkedAt + HOLIDAY_CHECK_INTERVAL_MS : earliest
    timer = setTimeout(() => void check(), Math.max(1, Math.max(earliest, due) - at))
  }

  async function downloadOnce(at: number): Promise<void> {
    // Written before the request, so that a failed attempt waits its three days too.
    held = { ...held, checkedAt: at }
    writeCache(held)
    try {
      const response = await download(held.etag)
      if (disposed) return
      if (response.notModified) {
        if (!held.document) throw new Error(HOLIDAY_NOT_CACHED)
        return
      }
      const received = validateHolidayDocument(response.document)
      const merged = mergeHolidayDocuments(held.document, received)
      table.apply(merged)
      const etag = typeof response.etag === 'string' && HOLIDAY_ETAG_PATTERN.test(response.etag) ? response.etag : ''
      held = { checkedAt: at, etag, document: merged }
      writeCache(held)
      await (options.emitEvent ?? emit)(HOLIDAYS_UPDATED_EVENT, merged)
    } catch (error) {
      onError(error)
    } finally {
      if (!disposed) schedule()
    }
  }

  async function check(): Promise<void> {
    if (disposed || !network) return
    if (running) return running
    const stored = readCache(storage)
    if (stored.checkedAt > held.checkedAt) {
      held = stored
      if (stored.document) applySafely(stored.document)
    }
    const at = now()
    const since = at - held.checkedAt
    if (at < earliest || (held.checkedAt && since >= 0 && since < HOLIDAY_CHECK_INTERVAL_MS)) {
      schedule()
      return
    }
    running = downloadOnce(at).finally(() => (running = null))
    return running
  }

  const onStorage = (event: StorageEvent) => {
    if (event.key !== HOLIDAY_CACHE_KEY) return
    const stored = readCache(storage)
    if (stored.document) applySafely(stored.document)
    if (stored.checkedAt >= held.checkedAt) held = stored
    schedule()
  }
  const onCheck = () => void check()
  const onVisibility = () => {
    if (win.document.visibilityState === 'visible') void check()
  }
  win.addEventListener('focus', onCheck)
  win.addEventListener('online', onCheck)
  win.document.addEventListener('visibilitychange', onVisibility)
  win.addEventListener('storage', onStorage)
  const stopEvent = (options.listenEvent ?? ((event, handler) => listen(event, (message) => handler(message.payload))))(
    HOLIDAYS_UPDATED_EVENT,
    (payload) => applySafely(payload),
  ).catch((error: unknown) => {
    onError(error)
    return () => {}
  })
  schedule()

  return {
    check,
    dispose() {
      disposed = true
      if (timer) clearTimeout(timer)
      timer = null
      win.removeEventListener('focus', onCheck)
      win.removeEventListener('online', onCheck)
      win.document.removeEventListener('visibilitychange', onVisibility)
      win.removeEventListener('storage', onStorage)
      void unlisten(stopEvent)
    },
  }
}

// The boot's step: only the window whose address has no query downloads (the main panel).
export function installOfficialHolidays(win: Window, query: URLSearchParams): HolidayUpdater {
  installedSource = { lookup: () => windowHolidays.lookup(), subscribe: (listener) => windowHolidays.subscribe(listener) }
  const updater = startHolidayUpdater({ network: [...query.keys()].length === 0, win })
  win.addEventListener('pagehide', () => updater.dispose(), { once: true })
  return updater
}
