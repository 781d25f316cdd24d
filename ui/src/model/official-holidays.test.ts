import { describe, expect, it } from 'vitest'
import {
  BUILT_IN_HOLIDAY_DOCUMENT,
  HOLIDAY_CACHE_KEY,
  createHolidayTable,
  holidayCacheText,
  mergeHolidayDocuments,
  parseHolidayCache,
  validateHolidayDocument,
  type HolidayYear,
} from './official-holidays'

// A valid 2028 entry of ten days; `change` rewrites what a case needs.
function year2028(change: (entry: Record<string, unknown>) => void = () => {}): Record<string, unknown> {
  const days: Record<string, string> = {}
  for (let d = 1; d <= 8; d += 1) days[`2028-10-0${d}`] = 'off'
  days['2028-09-30'] = 'work'
  days['2027-12-31'] = 'off'
  const entry: Record<string, unknown> = {
    year: 2028,
    revision: 1,
    publishedAt: '2027-11-10',
    sourceUrl: 'https://www.gov.cn/zhengce/content/2027-11/10/content_1.htm',
    noticeNumber: '国办发明电〔2027〕7号',
    days,
  }
  change(entry)
  return entry
}

const documentOf = (...years: unknown[]) => ({ kind: 'cn-official-holidays-v1', years })

describe('holiday document validation', () => {
  const days = (entry: Record<string, unknown>) => entry.days as Record<string, unknown>
  it.each<[string, unknown, string]>([
    ['null', null, '节假日数据格式无效'],
    ['an array', [documentOf(year2028())], '节假日数据格式无效'],
    ['another kind', { ...documentOf(year2028()), kind: 'cn-official-holidays-v2' }, '节假日数据版本或大小无效'],
    ['no years', documentOf(), '节假日数据版本或大小无效'],
    ['101 years', documentOf(...Array.from({ length: 101 }, () => year2028())), '节假日数据版本或大小无效'],
    ['65537 characters', { ...documentOf(year2028()), pad: 'x'.repeat(65537 - JSON.stringify({ ...documentOf(year2028()), pad: '' }).length) }, '节假日数据版本或大小无效'],
    ['year 2101', documentOf(year2028((e) => (e.year = 2101))), '节假日数据年份或修订号无效'],
    ['year 2023', documentOf(year2028((e) => (e.year = 2023))), '节假日数据年份或修订号无效'],
    ['a year twice', documentOf(year2028(), year2028()), '节假日数据年份或修订号无效'],
    ['year as text', documentOf(year2028((e) => (e.year = '2028'))), '节假日数据年份或修订号无效'],
    ['revision 0', documentOf(year2028((e) => (e.revision = 0))), '节假日数据年份或修订号无效'],
    ['revision unsafe', documentOf(year2028((e) => (e.revision = 2 ** 53))), '节假日数据年份或修订号无效'],
    ['a null entry', documentOf(null), '节假日数据年份或修订号无效'],
    ['source with a port', documentOf(year2028((e) => (e.sourceUrl = 'https://www.gov.cn:8443/zhengce/a.htm'))), '节假日官方来源无效'],
    ['source on another host', documentOf(year2028((e) => (e.sourceUrl = 'https://gov.cn.example.com/zhengce/a.htm'))), '节假日官方来源无效'],
    ['source with a fragment', documentOf(year2028((e) => (e.sourceUrl = 'https://www.gov.cn/zhengce/a.htm#top'))), '节假日官方来源无效'],
    ['source under /news/', documentOf(year2028((e) => (e.sourceUrl = 'https://www.gov.cn/news/a.htm'))), '节假日官方来源无效'],
    ['source climbing out of /zhengce/', documentOf(year2028((e) => (e.sourceUrl = 'https://www.gov.cn/zhengce/../news/a.htm'))), '节假日官方来源无效'],
    ['source with a user', documentOf(year2028((e) => (e.sourceUrl = 'https://me@www.gov.cn/zhengce/a.htm'))), '节假日官方来源无效'],
    ['source over http', documentOf(year2028((e) => (e.sourceUrl = 'http://www.gov.cn/zhengce/a.htm'))), '节假日官方来源无效'],
    ['source not a URL', documentOf(year2028((e) => (e.sourceUrl = 'zhengce/a.htm'))), '节假日官方来源无效'],
    ['notice number of 81', documentOf(year2028((e) => (e.noticeNumber = '号'.repeat(81)))), '节假日官方来源无效'],
    ['empty notice number', documentOf(year2028((e) => (e.noticeNumber = ''))), '节假日官方来源无效'],
    ['published 2026-12-01 for 2028', documentOf(year2028((e) => (e.publishedAt = '2026-12-01'))), '节假日通知发布日期无效'],
    ['published 2027-02-30', documentOf(year2028((e) => (e.publishedAt = '2027-02-30'))), '节假日通知发布日期无效'],
    ['9 days', documentOf(year2028((e) => delete days(e)['2028-10-08'])), '节假日日期数据不完整'],
    ['days as an array', documentOf(year2028((e) => (e.days = Object.entries(days(e))))), '节假日日期数据不完整'],
    ['2027-11-30 in a 2028 entry', documentOf(year2028((e) => (days(e)['2027-11-30'] = 'off'))), '节假日日期或班休状态无效'],
    ['2028-02-30', documentOf(year2028((e) => (days(e)['2028-02-30'] = 'off'))), '节假日日期或班休状态无效'],
    ['value "holiday"', documentOf(year2028((e) => (days(e)['2028-10-01'] = 'holiday'))), '节假日日期或班休状态无效'],
    ['a "__proto__" key', documentOf(year2028((e) => (e.days = JSON.parse(JSON.stringify(days(e)).replace('{', '{"__proto__":"off",'))))), '节假日日期或班休状态无效'],
  ])('%s is refused', (_name, document, message) => {
    expect(() => validateHolidayDocument(document)).toThrow(message)
  })

  it('accepts a 2028 entry with 2027-12-31 and a document of exactly 65536 characters, keeping only its own fields', () => {
    const base = documentOf(year2028())
    const padded = { ...base, pad: 'x'.repeat(65536 - JSON.stringify({ ...base, pad: '' }).length) }
    expect(JSON.stringify(padded).length).toBe(65536)
    const held = validateHolidayDocument(padded)
    expect(Object.keys(held)).toEqual(['kind', 'years'])
    expect(held.years[0]!.days['2027-12-31']).toBe('off')
  })

  it('refuses "2025-02-30" in the 2025 days and takes a leap day', () => {
    const entry = (key: string) => year2028((e) => {
      e.year = 2025
      e.publishedAt = '2024-11-12'
      const days: Record<string, string> = {}
      for (let d = 1; d <= 9; d += 1) days[`2025-10-0${d}`] = 'off'
      days[key] = 'work'
      e.days = days
    })
    expect(() => validateHolidayDocument(documentOf(entry('2025-02-30')))).toThrow('节假日日期或班休状态无效')
    expect(() => validateHolidayDocument(documentOf(entry('2025-02-28')))).not.toThrow()
  })
})

describe('the holiday table', () => {
  it('holds the base years and the built-in 2027, 2024 to 2027', () => {
    const table = createHolidayTable()
    expect(table.years()).toEqual([2024, 2025, 2026, 2027])
    expect(table.status('2024-02-04')).toBe('work')
    expect(table.status('2026-02-23')).toBe('off')
    expect(table.status('2027-02-13')).toBe('off')
    expect(table.status('2027-01-31')).toBe('work')
    expect(table.status('2027-03-01')).toBeNull()
    expect(Object.keys(BUILT_IN_HOLIDAY_DOCUMENT.years[0]!.days)).toHaveLength(34)
  })

  it('ignores an equal revision, replaces on a higher one, and never removes a base date', () => {
    const table = createHolidayTable()
    const lookup = table.lookup()
    const builtIn = BUILT_IN_HOLIDAY_DOCUMENT.years[0]!
    expect(table.apply({ ...BUILT_IN_HOLIDAY_DOCUMENT, years: [{ ...builtIn, days: { ...builtIn.days, '2027-03-01': 'off' } }] })).toBe(false)
    expect(table.status('2027-03-01')).toBeNull()
    expect(table.lookup()).toBe(lookup)

    // Revision 2 of 2027 lists other days, and December 2026 too: the base table's 2026 stays.
    const days: Record<string, string> = { '2026-12-31': 'work' }
    for (let d = 1; d <= 10; d += 1) days[`2027-03-${String(d).padStart(2, '0')}`] = 'off'
    expect(table.apply(documentOf({ ...builtIn, revision: 2, days }))).toBe(true)
    expect(table.status('2027-03-01')).toBe('off')
    expect(table.status('2027-02-13')).toBeNull()
    expect(table.status('2026-12-31')).toBe('work')
    expect(table.status('2026-10-01')).toBe('off')
    expect(table.status('2026-02-28')).toBe('work')
    expect(table.version()).toBe(lookup.revision + 1)
    expect(table.lookup().revision).toBe(table.version())
    expect(table.lookup().mark('2027-03-01')).toBe('off')
    expect(lookup.mark('2027-03-01')).toBeNull()
  })

  it('lets a later year win the December days it lists, tells its listeners, and keeps its table on a refusal', () => {
    const table = createHolidayTable()
    const heard: number[] = []
    table.subscribe((lookup) => heard.push(lookup.revision))
    expect(table.apply(documentOf(year2028((e) => ((e.days as Record<string, string>)['2027-12-31'] = 'work'))))).toBe(true)
    expect(table.status('2027-12-31')).toBe('work')
    expect(table.years()).toEqual([2024, 2025, 2026, 2027, 2028])
    expect(heard).toEqual([table.version()])
    expect(() => table.apply(documentOf(year2028((e) => (e.revision = 5)), null))).toThrow('节假日数据年份或修订号无效')
    expect(table.status('2028-10-01')).toBe('off')
    expect(heard).toHaveLength(1)
  })

  it('holds its own copy of a document', () => {
    const table = createHolidayTable()
    const entry = year2028()
    table.apply(documentOf(entry))
    ;(entry.days as Record<string, string>)['2028-10-01'] = 'work'
    expect(table.status('2028-10-01')).toBe('off')
  })
})

describe('merging and the cache', () => {
  const held = (year: number, revision: number, day: string): HolidayYear => {
    const entry = validateHolidayDocument(documentOf(year2028())).years[0]!
    return { ...entry, year, revision, days: { ...entry.days, [day]: 'off' } }
  }

  it('keeps cached years the server no longer sends and a cached higher revision, in year order', () => {
    const cached = { kind: 'cn-official-holidays-v1' as const, years: [held(2028, 3, '2028-05-01'), held(2029, 1, '2029-05-01')] }
    const received = { kind: 'cn-official-holidays-v1' as const, years: [held(2030, 1, '2030-05-01'), held(2028, 2, '2028-05-02'), held(2029, 2, '2029-05-02')] }
    const merged = mergeHolidayDocuments(cached, received)
    expect(merged.years.map((y) => [y.year, y.revision])).toEqual([[2028, 3], [2029, 2], [2030, 1]])
    expect(mergeHolidayDocuments(null, received).years.map((y) => y.year)).toEqual([2028, 2029, 2030])
  })

  it('reads a damaged or hostile cache as empty and keeps a tag only with a document', () => {
    const document = documentOf(year2028())
    const tag = `"${'a'.repeat(64)}"`
    expect(HOLIDAY_CACHE_KEY).toBe('quorvelle-official-holidays-v1')
    for (const text of [
      null,
      '',
      '{',
      '[]',
      '{"checkedAt":-1,"etag":""}',
      '{"checkedAt":"1","etag":""}',
      '{"checkedAt":1e999,"etag":""}',
      `{"checkedAt":1,"etag":"${'x'.repeat(101)}"}`,
      JSON.stringify({ checkedAt: 1, etag: tag, document: { ...document, kind: 'x' } }),
      JSON.stringify({ checkedAt: 1, etag: tag, document: { ...document, years: { __proto__: [] } } }),
      `{"checkedAt":1,"etag":"","document":${'['.repeat(20000)}${']'.repeat(20000)}}`,
    ]) {
      expect(parseHolidayCache(text)).toEqual({ checkedAt: 0, etag: '', document: null })
    }
    expect(parseHolidayCache(JSON.stringify({ checkedAt: 5, etag: tag }))).toEqual({ checkedAt: 5, etag: '', document: null })
    expect(parseHolidayCache(JSON.stringify({ checkedAt: 5, etag: 'W/"x"', document }))).toMatchObject({ checkedAt: 5, etag: '' })
    const kept = parseHolidayCache(JSON.stringify({ checkedAt: 5, etag: tag, document }))
    expect(kept).toMatchObject({ checkedAt: 5, etag: tag })
    expect(parseHolidayCache(holidayCacheText(kept))).toEqual(kept)
  })
})
