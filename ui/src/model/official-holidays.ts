// Official days off and make-up working days: the built-in years, holiday documents (their checks and
// their merge) and the holiday table one window keeps. Downloading and caching are the shell's.

export type HolidayStatus = 'off' | 'work'

export interface HolidayYear {
  year: number
  revision: number
  publishedAt: string
  sourceUrl: string
  noticeNumber: string
  days: Record<string, HolidayStatus>
}

export interface HolidayDocument {
  kind: typeof HOLIDAY_DOCUMENT_KIND
  years: HolidayYear[]
}

// The table as the store and the day cells read it; a new object after every change of the table.
export interface OfficialHolidayLookup {
  mark(day: string): HolidayStatus | null
  readonly years: readonly number[]
  readonly revision: number
}

export const HOLIDAY_DOCUMENT_KIND = 'cn-official-holidays-v1'
// The government site that publishes the notices; a document's sources must be on it.
export const OFFICIAL_NOTICE_HOST = 'www.gov.cn'
export const MAX_HOLIDAY_DOCUMENT_CHARS = 65536
export const HOLIDAY_ETAG_PATTERN = /^(?:"[0-9a-fA-F]{64}")?$/

export const HOLIDAY_FORMAT_INVALID = '节假日数据格式无效'
export const HOLIDAY_KIND_OR_SIZE_INVALID = '节假日数据版本或大小无效'
export const HOLIDAY_YEAR_INVALID = '节假日数据年份或修订号无效'
export const HOLIDAY_SOURCE_INVALID = '节假日官方来源无效'
export const HOLIDAY_PUBLISHED_INVALID = '节假日通知发布日期无效'
export const HOLIDAY_DAYS_INCOMPLETE = '节假日日期数据不完整'
export const HOLIDAY_DAY_INVALID = '节假日日期或班休状态无效'

const FIRST_YEAR = 2024
const LAST_YEAR = 2100

const pad = (n: number) => String(n).padStart(2, '0')

// A day text names a real day: read as a local date and written back, it comes out the same.
export function isHolidayDateText(text: unknown): text is string {
  if (typeof text !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return false
  const [year, month, day] = text.split('-').map(Number) as [number, number, number]
  const date = new Date(year, month - 1, day)
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` === text
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

function jsonLength(value: unknown): number {
  try {
    return JSON.stringify(value)?.length ?? Infinity
  } catch {
    // Too deep to write, or not JSON at all.
    return Infinity
  }
}

function checkSource(entry: Record<string, unknown>): void {
  const { sourceUrl, noticeNumber } = entry
  if (typeof sourceUrl !== 'string') throw new Error(HOLIDAY_SOURCE_INVALID)
  let url: URL
  try {
    url = new URL(sourceUrl)
  } catch {
    throw new Error(HOLIDAY_SOURCE_INVALID)
  }
  const official =
    url.protocol === 'https:' &&
    url.host === OFFICIAL_NOTICE_HOST &&
    url.username === '' &&
    url.password === '' &&
    !sourceUrl.includes('#') &&
    url.pathname.startsWith('/zhengce/')
  if (!official) throw new Error(HOLIDAY_SOURCE_INVALID)
  if (typeof noticeNumber !== 'string' || noticeNumber.length === 0 || [...noticeNumber].length > 80) throw new Error(HOLIDAY_SOURCE_INVALID)
}

// The year entry as held: fresh objects of the checked fields only.
function checkYear(entry: unknown, seen: Set<number>): HolidayYear {
  if (!isPlainObject(entry)) throw new Error(HOLIDAY_YEAR_INVALID)
  const { year, revision } = entry
  if (typeof year !== 'number' || !Number.isInteger(year) || year < FIRST_YEAR || year > LAST_YEAR || seen.has(year)) throw new Error(HOLIDAY_YEAR_INVALID)
  if (typeof revision !== 'number' || !Number.isSafeInteger(revision) || revision < 1) throw new Error(HOLIDAY_YEAR_INVALID)
  seen.add(year)
  checkSource(entry)
  const { publishedAt, days } = entry
  if (!isHolidayDateText(publishedAt)) throw new Error(HOLIDAY_PUBLISHED_INVALID)
  const publishedYear = Number(publishedAt.slice(0, 4))
  if (publishedYear !== year && publishedYear !== year - 1) throw new Error(HOLIDAY_PUBLISHED_INVALID)
  if (!isPlainObject(days)) throw new Error(HOLIDAY_DAYS_INCOMPLETE)
  const keys = Object.keys(days)
  if (keys.length < 10 || keys.length > 100) throw new Error(HOLIDAY_DAYS_INCOMPLETE)
  const held: Record<string, HolidayStatus> = {}
  for (const key of keys) {
    const status = days[key]
    if (!isHolidayDateText(key) || (status !== 'off' && status !== 'work')) throw new Error(HOLIDAY_DAY_INVALID)
    const keyYear = Number(key.slice(0, 4))
    if (keyYear !== year && !(keyYear === year - 1 && key.slice(5, 7) === '12')) throw new Error(HOLIDAY_DAY_INVALID)
    held[key] = status
  }
  return { year, revision, publishedAt, sourceUrl: entry.sourceUrl as string, noticeNumber: entry.noticeNumber as string, days: held }
}

// The document in the held form, or an error whose message says what is wrong with it.
export function validateHolidayDocument(value: unknown): HolidayDocument {
  if (!isPlainObject(value)) throw new Error(HOLIDAY_FORMAT_INVALID)
  const { kind, years } = value
  if (kind !== HOLIDAY_DOCUMENT_KIND || !Array.isArray(years) || years.length === 0 || years.length > 100 || jsonLength(value) > MAX_HOLIDAY_DOCUMENT_CHARS) {
    throw new Error(HOLIDAY_KIND_OR_SIZE_INVALID)
  }
  const seen = new Set<number>()
  return { kind: HOLIDAY_DOCUMENT_KIND, years: years.map((entry) => checkYear(entry, seen)) }
}

const byYear = (a: HolidayYear, b: HolidayYear) => a.year - b.year

// The received years over the cached ones: a received year wins unless the cached one has an equal or
// higher revision; cached years the server no longer sends stay. Both must be valid.
export function mergeHolidayDocuments(cached: HolidayDocument | null, received: HolidayDocument): HolidayDocument {
  const years = new Map<number, HolidayYear>()
  for (const entry of cached?.years ?? []) years.set(entry.year, entry)
  for (const entry of received.years) {
    const held = years.get(entry.year)
    if (!held || held.revision < entry.revision) years.set(entry.year, entry)
  }
  return { kind: HOLIDAY_DOCUMENT_KIND, years: [...years.values()].sort(byYear) }
}

// "MM-DD" or "MM-DD~MM-DD" (inclusive) of one year, as day texts.
function daysOf(year: number, spans: string): string[] {
  const days: string[] = []
  for (const span of spans.split(' ')) {
    const [first, last = first] = span.split('~') as [string, string?]
    const [m1, d1] = first.split('-').map(Number) as [number, number]
    const [m2, d2] = last.split('-').map(Number) as [number, number]
    const end = new Date(year, m2 - 1, d2)
    for (let day = new Date(year, m1 - 1, d1); day <= end; day.setDate(day.getDate() + 1)) {
      days.push(`${year}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`)
    }
  }
  return days
}

function tableOf(year: number, off: string, work: string): Array<[string, HolidayStatus]> {
  return [...daysOf(year, off).map((day) => [day, 'off'] as [string, HolidayStatus]), ...daysOf(year, work).map((day) => [day, 'work'] as [string, HolidayStatus])]
}

const BASE_TABLE: ReadonlyMap<string, HolidayStatus> = new Map([
  ...tableOf(2024, '01-01 02-10~02-17 04-04~04-06 05-01~05-05 06-08~06-10 09-15~09-17 10-01~10-07', '02-04 02-18 04-28 05-11 09-29 10-12'),
  ...tableOf(2025, '01-01 01-28~02-04 04-04~04-06 05-01~05-05 05-31~06-02 10-01~10-08', '01-26 02-08 04-27 09-28 10-11'),
  ...tableOf(2026, '01-01~01-03 02-15~02-23 04-04~04-06 05-01~05-05 06-19~06-21 09-25~09-27 10-01~10-07', '01-04 02-14 02-28 05-09 09-20 10-10'),
])

export const BUILT_IN_HOLIDAY_DOCUMENT: HolidayDocument = {
  kind: HOLIDAY_DOCUMENT_KIND,
  years: [
    {
      year: 2027,
      revision: 1,
      publishedAt: '2026-11-05',
      sourceUrl: `https://${OFFICIAL_NOTICE_HOST}/zhengce/zhengceku/202611/content_7085102.htm`,
      noticeNumber: '国办发明电〔2026〕10号',
      days: Object.fromEntries(tableOf(2027, '01-01~01-03 02-05~02-13 04-03~04-05 05-01~05-05 06-09 09-15 10-01~10-07', '01-31 02-14 05-08 09-26 10-09')),
    },
  ],
}

export interface HolidayTable {
  // Validates and merges a document; answers whether the table changed. Throws the validation's error.
  apply(document: unknown): boolean
  status(day: string): HolidayStatus | null
  years(): number[]
  // Raised after every change.
  version(): number
  lookup(): OfficialHolidayLookup
  // Called with the new lookup after every change; answers the stop.
  subscribe(listener: (lookup: OfficialHolidayLookup) => void): () => void
}

// A table of the base years with the built-in document applied.
export function createHolidayTable(): HolidayTable {
  const held = new Map<number, HolidayYear>()
  let effective: ReadonlyMap<string, HolidayStatus> = BASE_TABLE
  let version = 0
  let current: OfficialHolidayLookup
  const listeners = new Set<(lookup: OfficialHolidayLookup) => void>()

  const yearsNow = () => [...new Set([...[...BASE_TABLE.keys()].map((day) => Number(day.slice(0, 4))), ...held.keys()])].sort((a, b) => a - b)
  const makeLookup = (): OfficialHolidayLookup => {
    const table = effective
    return { mark: (day) => table.get(day) ?? null, years: Object.freeze(yearsNow()), revision: version }
  }
  current = makeLookup()

  function apply(document: unknown): boolean {
    const checked = validateHolidayDocument(document)
    let changed = false
    for (const entry of checked.years) {
      const previous = held.get(entry.year)
      if (previous && previous.revision >= entry.revision) continue
      held.set(entry.year, entry)
      changed = true
    }
    if (!changed) return false
    const next = new Map(BASE_TABLE)
    for (const entry of [...held.values()].sort(byYear)) {
      for (const [day, status] of Object.entries(entry.days)) next.set(day, status)
    }
    effective = next
    version += 1
    current = makeLookup()
    for (const listener of [...listeners]) listener(current)
    return true
  }

  const table: HolidayTable = {
    apply,
    status: (day) => effective.get(day) ?? null,
    years: () => [...current.years],
    version: () => version,
    lookup: () => current,
    subscribe(listener) {
      listeners.add(listener)
      return () => void listeners.delete(listener)
    },
  }
  table.apply(BUILT_IN_HOLIDAY_DOCUMENT)
  return table
}

export const HOLIDAY_CACHE_KEY = 'quorvelle-official-holidays-v1'

// The local-storage cache: when the last download was tried, the tag and the merged document.
export interface HolidayCache {
  checkedAt: number
  etag: string
  document: HolidayDocument | null
}

export const emptyHolidayCache = (): HolidayCache => ({ checkedAt: 0, etag: '', document: null })

// The stored cache; anything damaged in it reads as the empty cache.
export function parseHolidayCache(text: string | null | undefined): HolidayCache {
  if (typeof text !== 'string' || text.length > MAX_HOLIDAY_DOCUMENT_CHARS * 2) return emptyHolidayCache()
  try {
    const value: unknown = JSON.parse(text)
    if (!isPlainObject(value)) return emptyHolidayCache()
    const { checkedAt, etag, document } = value
    if (typeof checkedAt !== 'number' || !Number.isFinite(checkedAt) || checkedAt < 0) return emptyHolidayCache()
    if (typeof etag !== 'string' || etag.length > 100) return emptyHolidayCache()
    const held = document === undefined ? null : validateHolidayDocument(document)
    return { checkedAt, etag: held && HOLIDAY_ETAG_PATTERN.test(etag) ? etag : '', document: held }
  } catch {
    return emptyHolidayCache()
  }
}

export function holidayCacheText(cache: HolidayCache): string {
  return JSON.stringify(cache.document ? cache : { checkedAt: cache.checkedAt, etag: '' })
}
