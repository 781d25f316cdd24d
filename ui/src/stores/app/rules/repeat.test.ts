import { describe, expect, it } from 'vitest'
import {
  customRuleProduces,
  describeCustomRule,
  holidayLookupFrom,
  isValidRepeatRule,
  isWorkingDay,
  nextCustomOccurrence,
  nextOccurrence,
  parseCustomRule,
  repeatRuleLabel,
  scheduleOnOccurrenceDay,
  type HolidayLookup,
} from './repeat'

const custom = (rule: Record<string, unknown>) => `custom:${JSON.stringify(rule)}`

function walk(rule: string, from: string, count: number, holidays?: HolidayLookup): string[] {
  const days: string[] = []
  let day = from
  for (let i = 0; i < count; i++) {
    const next = nextOccurrence(rule, day, undefined, holidays)
    if (!next) break
    days.push(next)
    day = next
  }
  return days
}

// 2026: 1 May (Friday) is a day off, 9 May (Saturday) a make-up working day.
const holidays = holidayLookupFrom({ '2026-05-01': 'off', '2026-05-04': 'off', '2026-05-09': 'work' })

describe('named rules', () => {
  const cases: [string, string, string, number, string[]][] = [
    ['monthly from 31 January (leap year)', 'monthly', '2024-01-31', 3, ['2024-02-29', '2024-03-29', '2024-04-29']],
    ['monthly from 31 January', 'monthly', '2026-01-31', 2, ['2026-02-28', '2026-03-28']],
    ['daily', 'daily', '2026-12-31', 2, ['2027-01-01', '2027-01-02']],
    ['weekdays skip the weekend', 'weekdays', '2026-03-06', 2, ['2026-03-09', '2026-03-10']],
    ['weekly', 'weekly', '2026-03-04', 2, ['2026-03-11', '2026-03-18']],
    ['after-week', 'after-week', '2026-03-10', 1, ['2026-03-17']],
  ]
  it.each(cases)('%s', (_name, rule, from, count, expected) => {
    expect(walk(rule, from, count)).toEqual(expected)
  })

  it('statutory working days skip a weekday off and take a Saturday marked work', () => {
    expect(walk('statutory-workdays', '2026-04-30', 4, holidays)).toEqual(['2026-05-05', '2026-05-06', '2026-05-07', '2026-05-08'].slice(0, 4))
    expect(walk('statutory-workdays', '2026-05-08', 2, holidays)).toEqual(['2026-05-09', '2026-05-11'])
    expect(walk('weekdays', '2026-04-30', 1, holidays)).toEqual(['2026-05-01'])
  })

  it('marks working days from the holiday data, Monday to Friday otherwise', () => {
    expect([isWorkingDay('2026-05-01', holidays), isWorkingDay('2026-05-09', holidays), isWorkingDay('2026-05-10', holidays), isWorkingDay('2026-05-11')]).toEqual([
      false,
      true,
      false,
      true,
    ])
  })

  it('ends at repeatUntil', () => {
    expect(nextOccurrence('daily', '2026-03-05', '2026-03-06')).toBe('2026-03-06')
    expect(nextOccurrence('daily', '2026-03-06', '2026-03-06')).toBeNull()
    expect(nextOccurrence('daily', '2026-03-06', 'not a day')).toBe('2026-03-07')
  })
})

describe('custom rules', () => {
  it('every 2 weeks on Monday from a Wednesday starts 12 days later, then every 14 days', () => {
    const rule = custom({ scope: 'yearly', months: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], mode: 'weekdays', weekdays: [1], weekInterval: 2, start: '2026-03-04' })
    expect(walk(rule, '2026-03-01', 3)).toEqual(['2026-03-16', '2026-03-30', '2026-04-13'])
  })

  it('the last day of each month in "dates" mode', () => {
    const rule = custom({ scope: 'this-year', year: 2026, months: [4, 5], mode: 'dates', dates: [], lastDay: true, start: '2026-01-01' })
    expect(walk(rule, '2026-01-01', 3)).toEqual(['2026-04-30', '2026-05-31'])
  })

  it('rolls a matching Saturday forward to Monday, and a holiday Monday to the next working day', () => {
    const rule = custom({ scope: 'yearly', months: [5], mode: 'dates', dates: [2, 4], skipHolidays: true, rollForwardToWorkday: true, start: '2026-01-01' })
    const parsed = parseCustomRule(rule)!
    // 2 May 2026 is a Saturday; 4 May is a Monday marked off.
    expect(customRuleProduces(parsed, '2026-05-02', holidays)).toBe(false)
    expect(nextCustomOccurrence(parsed, '2026-05-01', { holidays })).toBe('2026-05-05')
    // Both days roll onto 5 May; the next year's 2 May is a Sunday.
    expect(nextCustomOccurrence(parsed, '2026-05-05', { holidays })).toBe('2027-05-03')
  })

  it('skips non-working days without rolling forward', () => {
    const rule = custom({ range: 'dates', start: '2026-05-01', end: '2026-05-12', frequency: 'daily', skipHolidays: true })
    expect(walk(rule, '2026-04-30', 5, holidays)).toEqual(['2026-05-05', '2026-05-06', '2026-05-07', '2026-05-08', '2026-05-09'])
  })

  const invalid: [string, unknown][] = [
    ['text that is no JSON', 'custom:{bad'],
    ['a missing start', custom({ scope: 'yearly', months: [1], mode: 'dates', dates: [1] })],
    ['a start that is no real day', custom({ scope: 'yearly', months: [1], mode: 'dates', dates: [1], start: '2026-02-30' })],
    ['an end before the start', custom({ range: 'dates', start: '2026-03-05', end: '2026-03-01', frequency: 'daily' })],
    ['a week interval of 53', custom({ scope: 'yearly', months: [1], mode: 'weekdays', weekdays: [1], weekInterval: 53, start: '2026-01-01' })],
    ['no weekdays in weekday mode', custom({ scope: 'yearly', months: [1], mode: 'weekdays', weekdays: [9], start: '2026-01-01' })],
    ['an unknown frequency', custom({ range: 'dates', start: '2026-03-01', end: '2026-03-05', frequency: 'hourly' })],
    ['an unknown named rule', 'yearly'],
  ]
  it.each(invalid)('%s means no repeat', (_name, rule) => {
    expect(isValidRepeatRule(rule)).toBe(false)
    expect(repeatRuleLabel(rule)).toBe('不重复')
    expect(nextOccurrence(rule, '2026-03-01')).toBeNull()
  })

  it('keeps only valid list entries, sorted and once each', () => {
    const parsed = parseCustomRule(custom({ scope: 'yearly', months: [12, 3, 3, 0, 13, 'x'], mode: 'dates', dates: [31, 1, 1.5], start: '2026-01-01' }))
    expect(parsed).toMatchObject({ months: [3, 12], dates: [1, 31] })
  })
})

describe('labels and descriptions', () => {
  const labels: [unknown, string][] = [
    ['daily', '每天'],
    ['statutory-workdays', '法定工作日'],
    ['after-week', '完成后7天（原设置）'],
    [custom({ scope: 'yearly', months: [1], mode: 'dates', dates: [1], start: '2026-01-01' }), '自定义'],
    [null, '不重复'],
  ]
  it.each(labels)('%j reads %s', (rule, label) => {
    expect(repeatRuleLabel(rule)).toBe(label)
  })

  const descriptions: [string, Record<string, unknown>, string][] = [
    [
      'a date range on selected weekdays every 2 weeks',
      { range: 'dates', start: '2026-03-04', end: '2026-06-30', frequency: 'selected-weekdays', weekdays: [1, 3], weekInterval: 2, skipHolidays: true },
      '2026/03/04 - 2026/06/30，每2周的周一、周三，跳过法定休息日，以2026/03/04所在周起算',
    ],
    ['a date range of working days', { range: 'dates', start: '2026-03-01', end: '2026-03-31', frequency: 'statutory-workdays', skipHolidays: true }, '2026/03/01 - 2026/03/31，每个法定工作日'],
    [
      'a pattern of this year',
      { scope: 'this-year', year: 2026, months: [3, 4], mode: 'dates', dates: [1, 15], lastDay: true, skipHolidays: true, rollForwardToWorkday: true, start: '2026-01-01' },
      '仅2026年，3、4月，每月1号、15号、最后一天，休息日顺延至下一工作日',
    ],
    ['a yearly weekday pattern', { scope: 'yearly', months: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], mode: 'weekdays', weekdays: [1, 5], start: '2026-01-01' }, '每年，全年，每周一、五'],
  ]
  it.each(descriptions)('%s', (_name, rule, text) => {
    expect(describeCustomRule(custom(rule))).toBe(text)
  })
})

describe('occurrence day on a schedule', () => {
  it('moves the schedule keeping its length and times', () => {
    expect(scheduleOnOccurrenceDay({ dueDate: '2026-03-02T10:00:00', dueEndDate: '2026-03-03T11:30:00', scheduleHasTime: true }, 'daily', '2026-03-10')).toEqual({
      dueDate: '2026-03-10T10:00:00',
      dueEndDate: '2026-03-11T11:30:00',
      scheduleHasTime: true,
    })
  })

  it('gives a custom rule with a start time that time, moving the end by the same amount', () => {
    const rule = custom({ scope: 'yearly', months: [3], mode: 'dates', dates: [10], startTime: '09:15', start: '2026-01-01' })
    expect(scheduleOnOccurrenceDay({ dueDate: '2026-03-02T08:00:00', dueEndDate: '2026-03-02T10:00:00', scheduleHasTime: true }, rule, '2026-03-10')).toEqual({
      dueDate: '2026-03-10T09:15:00',
      dueEndDate: '2026-03-10T11:15:00',
      scheduleHasTime: true,
    })
    expect(scheduleOnOccurrenceDay({ dueDate: '2026-03-02T00:00:00', dueEndDate: null }, rule, '2026-03-10')).toEqual({
      dueDate: '2026-03-10T09:15:00',
      dueEndDate: null,
      scheduleHasTime: true,
    })
  })
})
