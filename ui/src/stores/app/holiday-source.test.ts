import { describe, expect, it } from 'vitest'
import { createHolidayTable } from '../../model/official-holidays'
import { dayMarkOf } from '../../model/day-marks'
import { createTestStore } from './testing'

describe("the store follows the window's holiday table", () => {
  it('takes each new lookup, so the holiday years, the working days and the day marks move with it', () => {
    const table = createHolidayTable()
    const source = { lookup: () => table.lookup(), subscribe: table.subscribe }
    const { store } = createTestStore({ environment: { holidays: source.lookup(), holidaySource: source } })
    expect(store.holidayYears).toEqual([2024, 2025, 2026, 2027])
    expect(store.isWorkingDay('2027-02-08')).toBe(false)
    const before = store.holidays
    const flagOf = (day: string) => dayMarkOf(day, store.holidays, (store.holidays as unknown as { revision: number }).revision).flag
    expect(flagOf('2028-10-02')).toBe('')

    const days: Record<string, string> = { '2028-09-30': 'work' }
    for (let d = 1; d <= 9; d += 1) days[`2028-10-0${d}`] = 'off'
    table.apply({
      kind: 'cn-official-holidays-v1',
      years: [{ year: 2028, revision: 1, publishedAt: '2027-11-10', sourceUrl: 'https://www.gov.cn/zhengce/a.htm', noticeNumber: '国办发明电〔2027〕7号', days }],
    })
    expect(store.holidays).not.toBe(before)
    expect(store.holidayYears).toEqual([2024, 2025, 2026, 2027, 2028])
    expect(store.isWorkingDay('2028-10-02')).toBe(false)
    expect(store.isWorkingDay('2028-09-30')).toBe(true)
    expect(flagOf('2028-10-02')).toBe('休')
    expect(flagOf('2028-09-30')).toBe('班')
  })
})
