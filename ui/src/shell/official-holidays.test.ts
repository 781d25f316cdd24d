import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { HOLIDAY_CACHE_KEY, createHolidayTable, parseHolidayCache, type HolidayTable } from '../model/official-holidays'
import { HOLIDAYS_UPDATED_EVENT, HOLIDAY_CHECK_INTERVAL_MS, HOLIDAY_NOT_CACHED, startHolidayUpdater, type HolidayUpdaterOptions } from './official-holidays'
import type { HolidayResponse } from './native-commands'

const TAG = `"${'b'.repeat(64)}"`
const START = Date.UTC(2027, 10, 20, 1, 0, 0)

function document2028(revision = 1, firstDay = '2028-10-01') {
  const days: Record<string, string> = { [firstDay]: 'off' }
  for (let d = 2; d <= 10; d += 1) days[`2028-10-${String(d).padStart(2, '0')}`] = 'off'
  days['2028-09-30'] = 'work'
  return {
    kind: 'cn-official-holidays-v1',
    years: [{ year: 2028, revision, publishedAt: '2027-11-10', sourceUrl: 'https://www.gov.cn/zhengce/content/a.htm', noticeNumber: '国办发明电〔2027〕7号', days }],
  }
}

function memoryStorage(): Storage {
  const items = new Map<string, string>()
  return {
    get length() {
      return items.size
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, value),
  }
}

// One window's updater over fake timers, storage and event channel.
function harness(overrides: Partial<HolidayUpdaterOptions> = {}) {
  const storage = overrides.storage ?? memoryStorage()
  const table: HolidayTable = overrides.table ?? createHolidayTable()
  const errors: unknown[] = []
  const emitted: unknown[] = []
  const handlers: Array<(payload: unknown) => void> = []
  const etags: string[] = []
  let reply: () => Promise<HolidayResponse> = async () => ({ notModified: false, etag: TAG, document: document2028() })
  const updater = startHolidayUpdater({
    network: true,
    win: window,
    storage,
    table,
    now: () => Date.now(),
    download: (etag) => {
      etags.push(etag)
      return reply()
    },
    onError: (error) => errors.push(error),
    listenEvent: async (_event, handler) => {
      handlers.push(handler)
      return () => handlers.splice(handlers.indexOf(handler), 1)
    },
    emitEvent: async (event, payload) => void emitted.push([event, payload]),
    ...overrides,
  })
  return {
    storage,
    table,
    errors,
    emitted,
    handlers,
    etags,
    updater,
    answer: (next: () => Promise<HolidayResponse>) => (reply = next),
    cache: () => parseHolidayCache(storage.getItem(HOLIDAY_CACHE_KEY)),
  }
}

describe('the holiday updater', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(START)
  })
  afterEach(() => vi.useRealTimers())

  it('downloads first between 15 and 60 seconds after start, then not again for three days', async () => {
    for (const random of [0, 0.999]) {
      vi.spyOn(Math, 'random').mockReturnValue(random)
      vi.setSystemTime(START)
      const h = harness({ initialDelay: undefined })
      await vi.advanceTimersByTimeAsync(14_999)
      expect(h.etags).toEqual([])
      await vi.advanceTimersByTimeAsync(45_001)
      expect(h.etags).toEqual([''])
      expect(h.table.status('2028-10-01')).toBe('off')
      expect(h.cache()).toMatchObject({ etag: TAG, checkedAt: h.cache().checkedAt })
      expect(h.emitted).toHaveLength(1)
      expect((h.emitted[0] as unknown[])[0]).toBe(HOLIDAYS_UPDATED_EVENT)

      await h.updater.check()
      await vi.advanceTimersByTimeAsync(HOLIDAY_CHECK_INTERVAL_MS - 61_000)
      expect(h.etags).toHaveLength(1)
      await vi.advanceTimersByTimeAsync(61_000)
      expect(h.etags).toEqual(['', TAG])
      h.updater.dispose()
      vi.restoreAllMocks()
    }
  })

  it('writes checkedAt before the request, so a failure waits three days and keeps the table', async () => {
    const h = harness({ initialDelay: 20_000 })
    let seenBefore = -1
    h.answer(async () => {
      seenBefore = h.cache().checkedAt
      throw new Error('节假日请求失败：connect')
    })
    await vi.advanceTimersByTimeAsync(20_000)
    expect(seenBefore).toBe(START + 20_000)
    expect(h.errors).toHaveLength(1)
    expect(h.table.years()).toEqual([2024, 2025, 2026, 2027])
    await h.updater.check()
    await vi.advanceTimersByTimeAsync(HOLIDAY_CHECK_INTERVAL_MS - 1)
    expect(h.etags).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(h.etags).toHaveLength(2)
    h.updater.dispose()
  })

  it('fails a 304 without a cached document, keeps the cache on a 304 with one, and refuses a bad document', async () => {
    const h = harness({ initialDelay: 1 })
    h.answer(async () => ({ notModified: true, etag: TAG, document: null }))
    await vi.advanceTimersByTimeAsync(1)
    expect((h.errors[0] as Error).message).toBe(HOLIDAY_NOT_CACHED)

    const storage = memoryStorage()
    storage.setItem(HOLIDAY_CACHE_KEY, JSON.stringify({ checkedAt: START - HOLIDAY_CHECK_INTERVAL_MS, etag: TAG, document: document2028() }))
    const cached = harness({ storage, initialDelay: 1 })
    const startedAt = Date.now()
    expect(cached.table.status('2028-10-01')).toBe('off')
    cached.answer(async () => ({ notModified: true, etag: '', document: null }))
    await vi.advanceTimersByTimeAsync(1)
    expect(cached.etags).toEqual([TAG])
    expect(cached.errors).toEqual([])
    expect(cached.cache()).toMatchObject({ checkedAt: startedAt + 1, etag: TAG })

    const hostile = harness({ initialDelay: 1, storage: memoryStorage() })
    hostile.answer(async () => ({ notModified: false, etag: 'W/"x"', document: { kind: 'cn-official-holidays-v1', years: [{ __proto__: { year: 2028 } }] } }))
    await vi.advanceTimersByTimeAsync(1)
    expect((hostile.errors[0] as Error).message).toBe('节假日数据年份或修订号无效')
    expect(hostile.table.years()).toEqual([2024, 2025, 2026, 2027])
    expect(hostile.cache()).toEqual({ checkedAt: Date.now(), etag: '', document: null })
    for (const one of [h, cached, hostile]) one.updater.dispose()
  })

  it('merges a download into the cached document and keeps only a well-formed tag', async () => {
    const storage = memoryStorage()
    const cachedDoc = document2028(3)
    cachedDoc.years.push({ ...document2028().years[0]!, year: 2029, publishedAt: '2028-11-01', days: Object.fromEntries(Object.entries(document2028().years[0]!.days).map(([d, s]) => [d.replace('2028', '2029'), s])) })
    storage.setItem(HOLIDAY_CACHE_KEY, JSON.stringify({ checkedAt: 0, etag: '', document: cachedDoc }))
    const h = harness({ storage, initialDelay: 1 })
    h.answer(async () => ({ notModified: false, etag: 'W/"weak"', document: document2028(2, '2028-10-11') }))
    await vi.advanceTimersByTimeAsync(1)
    expect(h.errors).toEqual([])
    const cache = h.cache()
    expect(cache.etag).toBe('')
    expect(cache.document!.years.map((y) => [y.year, y.revision])).toEqual([[2028, 3], [2029, 1]])
    h.updater.dispose()
  })

  it('reads a damaged cache as empty', () => {
    const storage = memoryStorage()
    storage.setItem(HOLIDAY_CACHE_KEY, '{"checkedAt":5,"etag":"","document":{"kind":"cn-official-holidays-v1","years":[{"year":2028}]}}')
    const h = harness({ storage, network: false })
    expect(h.table.years()).toEqual([2024, 2025, 2026, 2027])
    expect(h.errors).toEqual([])
    h.updater.dispose()
  })

  it('never downloads in another window; it follows the storage event and the broadcast', async () => {
    const storage = memoryStorage()
    const other = harness({ storage, network: false, initialDelay: 1 })
    await vi.advanceTimersByTimeAsync(HOLIDAY_CHECK_INTERVAL_MS * 2)
    await other.updater.check()
    window.dispatchEvent(new Event('focus'))
    expect(other.etags).toEqual([])

    storage.setItem(HOLIDAY_CACHE_KEY, JSON.stringify({ checkedAt: Date.now(), etag: TAG, document: document2028() }))
    window.dispatchEvent(new StorageEvent('storage', { key: 'something-else' }))
    expect(other.table.status('2028-10-01')).toBeNull()
    window.dispatchEvent(new StorageEvent('storage', { key: HOLIDAY_CACHE_KEY }))
    expect(other.table.status('2028-10-01')).toBe('off')

    expect(other.handlers).toHaveLength(1)
    other.handlers[0]!(document2028(2, '2028-10-11'))
    expect(other.table.status('2028-10-11')).toBe('off')
    other.handlers[0]!({ kind: 'cn-official-holidays-v1', years: 'all' })
    expect((other.errors[0] as Error).message).toBe('节假日数据版本或大小无效')
    expect(other.table.status('2028-10-11')).toBe('off')

    other.updater.dispose()
    await vi.advanceTimersByTimeAsync(0)
    expect(other.handlers).toHaveLength(0)
    window.dispatchEvent(new StorageEvent('storage', { key: HOLIDAY_CACHE_KEY }))
  })

  it('runs one download at a time and a check on focus once due', async () => {
    const h = harness({ initialDelay: 1 })
    let release: (value: HolidayResponse) => void = () => {}
    h.answer(() => new Promise((resolve) => (release = resolve)))
    vi.setSystemTime(START + 10)
    const first = h.updater.check()
    const second = h.updater.check()
    release({ notModified: false, etag: TAG, document: document2028() })
    await Promise.all([first, second])
    expect(h.etags).toEqual([''])

    h.answer(async () => ({ notModified: true, etag: TAG, document: null }))
    vi.setSystemTime(START + 10 + HOLIDAY_CHECK_INTERVAL_MS)
    window.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(0)
    expect(h.etags).toEqual(['', TAG])
    h.updater.dispose()
  })
})
