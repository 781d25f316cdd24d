import { describe, expect, it } from 'vitest'
import { holidayLookupFrom, emptyHolidayLookup } from './repeat'
import { dayBuckets, EMPTY_FILTERS, listShownBy, moveSelection, withSource, belongsToDay, calendarDays, displayedWeekdays, isDayVisible, normaliseDisplaySettings, normaliseOpacity, shiftByDays, toggleWeekday, type DayRuleOptions, type HolidayLookup } from './calendar'

const none: HolidayLookup = emptyHolidayLookup

describe('calendar days', () => {
  it('lays out a month in whole weeks from the week start', () => {
    // February 2026 starts on a Sunday and has 28 days.
    const sunday = calendarDays('2026-02-14', 'month', 0)
    expect(sunday).toHaveLength(28)
    expect(sunday[0]).toBe('2026-02-01')
    const monday = calendarDays('2026-02-14', 'month', 1)
    expect(monday).toHaveLength(35)
    expect(monday[0]).toBe('2026-01-26')
    // August 2026 starts on a Saturday: six rows with either start.
    expect(calendarDays('2026-08-31', 'month', 0)).toHaveLength(42)
    expect(calendarDays('2026-08-31', 'month', 1)).toHaveLength(42)
    expect(calendarDays('2026-03-04', 'week', 1)).toEqual(['2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05', '2026-03-06', '2026-03-07', '2026-03-08'])
    expect(calendarDays('2026-03-04', 'week', 0)[0]).toBe('2026-03-01')
  })

  it('shows working days with holidays and make-up days', () => {
    const settings = normaliseDisplaySettings({ mode: 'workdays' })
    const holidays: HolidayLookup = holidayLookupFrom({ '2026-03-04': 'off', '2026-03-07': 'work' })
    const week = calendarDays('2026-03-04', 'week', 1)
    const visible = (day: string) => isDayVisible(day, '2026-03-04', 'month', settings, holidays)
    expect(week.filter(visible)).toEqual(['2026-03-02', '2026-03-03', '2026-03-05', '2026-03-06', '2026-03-07'])
    // In the month the Wednesday stays as a hidden cell of its column; the make-up Saturday brings its own.
    const month = calendarDays('2026-03-04', 'month', 1)
    expect(displayedWeekdays(month, visible, settings, 1)).toEqual([1, 2, 3, 4, 5, 6])
    const plain = (day: string) => isDayVisible(day, '2026-03-04', 'month', settings, none)
    expect(displayedWeekdays(month, plain, settings, 1)).toEqual([1, 2, 3, 4, 5])
  })

  it('keeps the last custom weekday', () => {
    expect(toggleWeekday([3], 3)).toEqual([3])
    expect(toggleWeekday([1, 3], 3)).toEqual([1])
    expect(toggleWeekday([3], 0)).toEqual([0, 3])
  })
})

describe('display settings', () => {
  it.each([
    [37, 35],
    [3, 10],
    ['x', 100],
    [undefined, 100],
    ['', 100],
    [101, 100],
    [62.4, 60],
  ])('opacity %s reads as %s', (stored, expected) => {
    expect(normaliseOpacity(stored)).toBe(expected)
    expect(normaliseDisplaySettings({ opacityPercent: stored }).opacityPercent).toBe(expected)
  })

  it('reads unreadable values as the defaults', () => {
    const settings = normaliseDisplaySettings({ mode: 'odd', weekdays: [9, 2, 2, 'x'], listIds: ['a', '__default__', '', 'a'], showCompleted: 0, colorMode: 'x', preserveScheduled: true })
    expect(settings).toMatchObject({ mode: 'all', weekdays: [2], listIds: ['a'], showCompleted: true, colorMode: 'list', preserveScheduled: false })
    expect(normaliseDisplaySettings('garbage').weekdays).toEqual([1, 2, 3, 4, 5])
  })
})

describe('the day rule', () => {
  const plan: DayRuleOptions = { todoDateMode: 'plan', overdueTodoMode: 'hide', today: '2026-03-10', viewHasToday: true }
  const item = (over: Partial<Parameters<typeof belongsToDay>[0]>) => ({ isDone: false, dueDate: null, dueEndDate: null, completedAt: null, ...over })
  const daysOf = (value: ReturnType<typeof item>, options: DayRuleOptions) =>
    calendarDays('2026-03-10', 'week', 1).filter((day) => belongsToDay(value, day, options))

  it('places done items by plan or record', () => {
    const range = item({ isDone: true, dueDate: '2026-03-09', dueEndDate: '2026-03-12', completedAt: '2026-03-10T08:00:00' })
    expect(daysOf(range, plan)).toEqual(['2026-03-10'])
    const lateRange = item({ ...range, completedAt: '2026-03-14T08:00:00' })
    expect(daysOf(lateRange, plan)).toEqual(['2026-03-12'])
    expect(daysOf(lateRange, { ...plan, todoDateMode: 'record' })).toEqual(['2026-03-14'])
    const single = item({ isDone: true, dueDate: '2026-03-09', completedAt: '2026-03-11T08:00:00' })
    expect(daysOf(single, plan)).toEqual(['2026-03-09'])
    expect(daysOf(single, { ...plan, todoDateMode: 'record' })).toEqual(['2026-03-11'])
    expect(daysOf(item({ isDone: true, completedAt: '2026-03-13T09:00:00' }), plan)).toEqual(['2026-03-13'])
    expect(daysOf(item({ isDone: true, dueDate: '2026-03-11', deletedAt: 'x' } as never), plan)).toEqual([])
  })

  it('shows open items on their days, and overdue ones on today with "show"', () => {
    expect(daysOf(item({}), plan)).toEqual([])
    expect(daysOf(item({ dueDate: '2026-03-11T09:00:00', dueEndDate: '2026-03-13T18:00:00' }), plan)).toEqual(['2026-03-11', '2026-03-12', '2026-03-13'])
    const late = item({ dueDate: '2026-03-09' })
    expect(daysOf(late, plan)).toEqual(['2026-03-09'])
    const show = { ...plan, overdueTodoMode: 'show' }
    expect(daysOf(late, show)).toEqual(['2026-03-10'])
    expect(daysOf(late, { ...show, viewHasToday: false })).toEqual(['2026-03-09'])
    const started = item({ dueDate: '2026-03-01', dueEndDate: '2026-03-03' })
    expect(daysOf(started, show)).toEqual(['2026-03-10'])
  })

  it('moves a step by whole days keeping its times', () => {
    expect(shiftByDays('2025-03-03T09:30:00', 2)).toBe('2025-03-05T09:30:00')
    expect(shiftByDays('2025-03-04T18:00:00', 2)).toBe('2025-03-06T18:00:00')
    expect(shiftByDays(null, 2)).toBeNull()
  })
})

describe('calendar selection and filters', () => {
  it('moves the selection by a day or a row, passing over hidden cells and stopping at the edges', () => {
    // A week of Monday..Sunday with Wednesday and Thursday hidden.
    const week = calendarDays('2026-03-04', 'week', 1)
    const hidden = (day: string) => day === '2026-03-04' || day === '2026-03-05'
    const cases: [from: string, step: number, to: string][] = [
      ['2026-03-03', 1, '2026-03-06'],
      ['2026-03-06', -1, '2026-03-03'],
      ['2026-03-08', 1, '2026-03-08'],
      ['2026-03-02', -1, '2026-03-02'],
      ['2026-03-03', 7, '2026-03-03'],
    ]
    for (const [from, step, to] of cases) expect(moveSelection(week, hidden, from, step), `${from} ${step}`).toBe(to)
    // In a month a row down over a hidden cell lands on the next row's day.
    const month = calendarDays('2026-03-04', 'month', 1)
    expect(moveSelection(month, (day) => day === '2026-03-11', '2026-03-04', 7)).toBe('2026-03-18')
  })

  it('resets status and tag when only external events are chosen, and shows lists by the display settings', () => {
    const filters = { ...EMPTY_FILTERS, status: 'done' as const, tag: 'g1', priority: 2, search: '周报' }
    expect(withSource(filters, 'external')).toEqual({ ...filters, source: 'external', status: 'all', tag: 'all' })
    expect(withSource(filters, 'local')).toEqual({ ...filters, source: 'local' })
    const selected = normaliseDisplaySettings({ listScope: 'selected', listIds: ['a'] })
    const hiddenLists = normaliseDisplaySettings({ showLists: false })
    expect([null, '__default__', 'a', 'b'].map((id) => listShownBy(selected, id))).toEqual([true, true, true, false])
    expect([null, '__default__', 'a'].map((id) => listShownBy(hiddenLists, id))).toEqual([true, true, false])
  })
})

describe('day buckets', () => {
  it('hold the same items as the day rule tried on every day', () => {
    const days = calendarDays('2026-03-15', 'month', 1)
    const item = (dueDate: string | null, dueEndDate: string | null, isDone = false, completedAt: string | null = null) => ({ dueDate, dueEndDate, isDone, completedAt })
    const items = [
      item('2026-03-04T00:00:00', null), item('2026-02-20T00:00:00', '2026-03-03T00:00:00'), item('2026-03-10T00:00:00', '2026-03-12T00:00:00', true, '2026-03-11T08:00:00'),
      item(null, null, true, '2026-03-20T10:00:00'), item('2026-03-01T00:00:00', null), item('2026-04-30T00:00:00', null, true, '2026-03-09T08:00:00'),
    ]
    for (const mode of ['plan', 'record'] as const) {
      const options = { todoDateMode: mode, overdueTodoMode: 'show', today: '2026-03-15', viewHasToday: true }
      const buckets = dayBuckets(items, days, options)
      for (const day of days) expect(buckets.get(day), `${mode} ${day}`).toEqual(items.filter((i) => belongsToDay(i, day, options)))
    }
  })
})
