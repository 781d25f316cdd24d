import { describe, expect, it } from 'vitest'
import { completionDay, gridDays, isOverdue, isValidTimedPair, moveScheduleToDay, normaliseSchedule, scheduleSpan, shownOnDay, spanLabel } from './schedule'

describe('spans', () => {
  it('swaps an end before the start; no start means no span and never overdue', () => {
    expect(scheduleSpan('2026-03-05T00:00:00', '2026-03-02T00:00:00')).toEqual({ start: '2026-03-02', end: '2026-03-05' })
    expect(scheduleSpan(null, '2026-03-02T00:00:00')).toBeNull()
    expect(isOverdue(null, '2026-03-02T00:00:00', '2026-03-10')).toBe(false)
    expect(isOverdue('2026-03-01T00:00:00', null, '2026-03-02')).toBe(true)
  })

  const labels: [string | null, string | null, string][] = [
    [null, null, '待安排'],
    ['2026-03-05T00:00:00', null, '今天'],
    ['2026-03-09T00:00:00', null, '3月9日'],
    ['2026-03-09T00:00:00', '2026-03-11T00:00:00', '3月9日—3月11日'],
  ]
  it.each(labels)('labels %s to %s as %s', (start, end, label) => {
    expect(spanLabel(start, end, '2026-03-05')).toBe(label)
  })
})

describe('timed schedules', () => {
  const pairs: [string, unknown, unknown, boolean][] = [
    ['a start alone', '2026-03-05T10:00', null, true],
    ['an end later to the minute', '2026-03-05T10:00:00', '2026-03-05T10:01:00', true],
    ['an end equal to the start to the minute', '2026-03-05T10:00:00', '2026-03-05T10:00:59', false],
    ['a start without a time', '2026-03-05', null, false],
    ['a day that does not exist', '2026-02-30T10:00', null, false],
    ['an hour of 24', '2026-03-05T24:00', null, false],
  ]
  it.each(pairs)('%s is %s', (_name, start, end, valid) => {
    expect(isValidTimedPair(start, end)).toBe(valid)
  })

  it('normalises timed and untimed schedules', () => {
    expect(normaliseSchedule('2026-03-05T10:00', '2026-03-05T11:30', true)).toEqual({ dueDate: '2026-03-05T10:00:00', dueEndDate: '2026-03-05T11:30:00', scheduleHasTime: true })
    expect(normaliseSchedule('2026-03-05T10:00', '2026-03-05T09:00', true)).toEqual({ dueDate: null, dueEndDate: null, scheduleHasTime: false })
    expect(normaliseSchedule('2026-03-05T15:00:00', '2026-03-05T18:00:00', false)).toEqual({ dueDate: '2026-03-05T00:00:00', dueEndDate: null, scheduleHasTime: false })
    expect(normaliseSchedule('2026-03-07', '2026-03-05', false)).toEqual({ dueDate: '2026-03-05T00:00:00', dueEndDate: '2026-03-07T00:00:00', scheduleHasTime: false })
  })

  it('moving a timed 10:00 to 11:30 to-do keeps its times; an untimed span keeps its length', () => {
    expect(moveScheduleToDay('2026-03-05T10:00:00', '2026-03-05T11:30:00', true, '2026-04-01')).toEqual({ dueDate: '2026-04-01T10:00:00', dueEndDate: '2026-04-01T11:30:00', scheduleHasTime: true })
    expect(moveScheduleToDay('2026-03-05T00:00:00', '2026-03-07T00:00:00', false, '2026-03-31')).toEqual({ dueDate: '2026-03-31T00:00:00', dueEndDate: '2026-04-02T00:00:00', scheduleHasTime: false })
  })
})

describe('completion day', () => {
  const span = { dueDate: '2026-03-02T00:00:00', dueEndDate: '2026-03-04T00:00:00', isDone: true }
  const cases: [string, string, string, string][] = [
    ['on its second day, plan', '2026-03-03T12:00:00', 'plan', '2026-03-03'],
    ['on its second day, record', '2026-03-03T12:00:00', 'record', '2026-03-03'],
    ['two days after its end, plan', '2026-03-06T12:00:00', 'plan', '2026-03-04'],
    ['two days after its end, record', '2026-03-06T12:00:00', 'record', '2026-03-06'],
  ]
  it.each(cases)('a three-day to-do completed %s', (_name, completedAt, mode, day) => {
    expect(completionDay({ ...span, completedAt }, mode)).toBe(day)
  })

  it('shows an overdue single-day to-do on today only with the keep-overdue flag', () => {
    const todo = { dueDate: '2026-03-01T00:00:00' }
    expect(shownOnDay(todo, '2026-03-05', 'plan', true, '2026-03-05')).toBe(true)
    expect(shownOnDay(todo, '2026-03-01', 'plan', true, '2026-03-05')).toBe(false)
    expect(shownOnDay(todo, '2026-03-01', 'plan', false, '2026-03-05')).toBe(true)
    expect(shownOnDay({ ...todo, deletedAt: 'x' }, '2026-03-01', 'plan', false, '2026-03-05')).toBe(false)
  })

  it('builds week and month grids from the week start', () => {
    expect(gridDays('2026-03-05', 'week', 1)).toEqual(['2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05', '2026-03-06', '2026-03-07', '2026-03-08'])
    const month = gridDays('2026-03-05', 'month', 0)
    expect([month[0], month.at(-1), month.length]).toEqual(['2026-03-01', '2026-04-04', 35])
  })
})
