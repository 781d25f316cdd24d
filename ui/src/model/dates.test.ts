import { describe, expect, it } from 'vitest'
import { addDays, dateTimeLabel, dayKey, localTimeText, monthDayLabel, monthDayTimeLabel, newId, parseTime, weekdayEntries } from './dates'

describe('day keys and times', () => {
  const keys: [unknown, string][] = [
    ['2026-03-05', '2026-03-05'],
    ['2026-03-05T23:59:59.999', '2026-03-05'],
    ['2026-02-29T10:00', ''],
    ['2026-13-01', ''],
    ['soon', ''],
    [null, ''],
    [new Date(2026, 0, 31, 23, 0), '2026-01-31'],
  ]
  it.each(keys)('the day key of %j is %j', (value, key) => {
    expect(dayKey(value)).toBe(key)
  })

  it('reads zoneless texts as local time and keeps up to nine fraction digits to the millisecond', () => {
    expect(localTimeText(parseTime('2026-03-05T14:07:09.123456789')!)).toBe('2026-03-05T14:07:09.123')
    expect(parseTime('2026-03-05T14:07:60')).toBeNull()
    expect(parseTime('2026-03-05T00:00:00Z')!.getTime()).toBe(Date.UTC(2026, 2, 5))
    expect(parseTime('2026-03-05T08:00:00+08:00')!.getTime()).toBe(Date.UTC(2026, 2, 5))
  })

  it('adds days across months and years', () => {
    expect([addDays('2026-12-31', 1), addDays('2024-03-01', -1), addDays('bad', 1)]).toEqual(['2027-01-01', '2024-02-29', ''])
  })

  it('labels days and times', () => {
    expect(monthDayLabel('2026-03-05')).toBe('3月5日')
    expect(monthDayTimeLabel('2026-03-05T09:04:00')).toBe('3月5日 09:04')
    expect(monthDayTimeLabel('nope')).toBe('')
    expect(dateTimeLabel('2026-03-05T09:04:00', '/')).toBe('2026/03/05 09:04')
    expect(dateTimeLabel(null)).toBe('未记录')
    expect(weekdayEntries('0').map((d) => d.label).join('')).toBe('日一二三四五六')
    expect(weekdayEntries(1)[0]).toEqual({ day: 1, label: '一' })
  })

  it('makes ids of 32 lower-case hexadecimal digits', () => {
    expect(newId()).toMatch(/^[0-9a-f]{32}$/)
  })
})
