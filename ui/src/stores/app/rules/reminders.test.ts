import { describe, expect, it } from 'vitest'
import type { AdvancedReminder, TodoRecord } from '../../../model/records'
import { dueReminders, quietShift, timeUntilNextReminder, WAIT_CAP_MS, type QuietHours } from './reminders'

const at = (text: string) => new Date(text).getTime()
const quiet = (start = '22:00', end = '07:00', enabled = true): QuietHours => ({ enabled, start, end })

describe('quiet hours', () => {
  const cases: [string, QuietHours, string, string][] = [
    ['late evening waits for the next morning', quiet(), '2026-03-10T23:30:00', '2026-03-11T07:00:00'],
    ['just before the end waits for the end', quiet(), '2026-03-10T06:59:00', '2026-03-10T07:00:00'],
    ['the start itself is inside', quiet(), '2026-03-10T22:00:00', '2026-03-11T07:00:00'],
    ['the end itself is outside', quiet(), '2026-03-10T07:00:00', '2026-03-10T07:00:00'],
    ['daytime is untouched', quiet(), '2026-03-10T12:00:00', '2026-03-10T12:00:00'],
    ['start equal to end means off', quiet('07:00', '07:00'), '2026-03-10T23:30:00', '2026-03-10T23:30:00'],
    ['disabled', quiet('22:00', '07:00', false), '2026-03-10T23:30:00', '2026-03-10T23:30:00'],
    ['a window within one day', quiet('12:00', '14:00'), '2026-03-10T13:10:00', '2026-03-10T14:00:00'],
    ['an invalid time means off', quiet('25:00', '07:00'), '2026-03-10T23:30:00', '2026-03-10T23:30:00'],
  ]
  it.each(cases)('%s', (_, hours, time, expected) => {
    expect(quietShift(at(time), hours)).toBe(at(expected))
  })
})

function todo(fields: Partial<TodoRecord>): TodoRecord {
  return {
    id: 't', title: 't', isDone: false, progressPercent: 0, progressVisible: null, progressMode: null, repeatUntil: null, createdAt: '2026-03-01T08:00:00.000',
    completedAt: null, updatedAt: null, completionTimeChanges: [], dueDate: null, dueEndDate: null, remindAt: null, reminderFired: false, reminderAcknowledgedAt: null,
    notes: '', sortOrder: 0, priority: 0, categoryId: 'todo', tagIds: [], repeatRule: null, repeatAheadCount: null, repeatContentVersion: null, repeatSeriesId: null,
    repeatParentId: null, repeatOccurrenceDate: null, steps: [], deletedAt: null, isPinned: false, pinOrder: 0, ...fields,
  }
}

describe('due reminders', () => {
  const now = at('2026-03-10T10:00:00')
  const off = quiet('22:00', '07:00', false)
  const cases: [string, Partial<TodoRecord>, boolean][] = [
    ['a reminder of this morning', { remindAt: '2026-03-10T09:00:00', dueDate: '2026-03-10T00:00:00' }, true],
    ['a missed reminder of yesterday', { remindAt: '2026-03-09T09:00:00', dueDate: '2026-03-09T00:00:00' }, false],
    ["yesterday's reminder of a repeating to-do due today", { remindAt: '2026-03-09T21:00:00', dueDate: '2026-03-10T00:00:00', repeatRule: 'daily' }, true],
    ['an earlier occurrence of a repeating to-do', { remindAt: '2026-03-09T09:00:00', dueDate: '2026-03-09T00:00:00', repeatRule: 'daily' }, false],
    ['a fired one', { remindAt: '2026-03-10T09:00:00', reminderFired: true }, false],
    ['a later one', { remindAt: '2026-03-10T11:00:00' }, false],
    ['a done to-do', { remindAt: '2026-03-10T09:00:00', isDone: true }, false],
    ['an unparsable time', { remindAt: '2026-03-10T9:00' }, false],
  ]
  it.each(cases)('%s', (_, fields, due) => {
    expect(dueReminders([todo(fields)], [], now, { quiet: off }).length).toBe(due ? 1 : 0)
  })

  it('labels base reminders and drops those at or before a migration cutoff', () => {
    const list = [todo({ id: 'a', remindAt: '2026-03-10T09:00:00' }), todo({ id: 'b', remindAt: '2026-03-10T08:00:00' })]
    expect(dueReminders(list, [], now, { quiet: off }).map((d) => [d.todo.id, d.label])).toEqual([['b', '到点提醒'], ['a', '到点提醒']])
    expect(dueReminders(list, [], now, { quiet: off, cutoff: '2026-03-10T09:00:00' })).toEqual([])
  })

  it('holds a reminder in quiet hours until they end', () => {
    const list = [todo({ remindAt: '2026-03-10T23:30:00' })]
    const night = at('2026-03-10T23:45:00')
    expect(dueReminders(list, [], night, { quiet: quiet() })).toEqual([])
    expect(timeUntilNextReminder(list, night, [], { quiet: quiet() })).toBe(at('2026-03-11T07:00:00') - night)
  })
})

describe('time until the next reminder', () => {
  const now = at('2026-03-10T10:00:00')
  const off = quiet('22:00', '07:00', false)
  const reminder = (remindAt: string): AdvancedReminder => ({
    id: 'r', sourcePlanId: null, repeatUntilDone: false, todoId: 't', remindAt, kind: 'custom', label: '', offsetMinutes: null, repeatIntervalMinutes: null,
    repeatRemaining: 0, status: 'scheduled', firedAt: null, dismissedAt: null, createdAt: '', updatedAt: '',
  })

  it('is null without reminders, zero for a due one and capped for a far one', () => {
    expect(timeUntilNextReminder([todo({})], now, [], { quiet: off })).toBeNull()
    expect(timeUntilNextReminder([todo({ remindAt: '2026-03-10T09:30:00' })], now, [], { quiet: off })).toBe(0)
    expect(timeUntilNextReminder([todo({ remindAt: '2027-03-10T10:00:00' })], now, [], { quiet: off })).toBe(WAIT_CAP_MS)
    expect(timeUntilNextReminder([todo({})], now, [reminder('2026-03-10T10:05:00')], { quiet: off })).toBe(5 * 60_000)
    expect(timeUntilNextReminder([todo({})], now, [reminder('2026-03-10T10:05:00')], { quiet: off, includeAdvanced: false })).toBeNull()
  })
})
