import { describe, expect, it } from 'vitest'
import type { AdvancedReminder, TodoRecord } from '../../../model/records'
import { dueReminders, messageTitle, nextSlot, pendingCounts, quietShift, snoozedTimelineDueAt, timeUntilNextReminder, type QuietHours } from './reminders'
import { WAIT_CAP_MS } from './timers'
import { holidayLookupFrom, type HolidayLookup } from './repeat'
import { todoRecord } from '../test-records'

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
  return todoRecord('t', fields)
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
    expect(dueReminders(list, [], now, { quiet: off }).map((d) => [d.todo?.id, d.label])).toEqual([['b', '到点提醒'], ['a', '到点提醒']])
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

describe('pending counts per list and note', () => {
  it('counts pending messages on shown lists and notes, the rest on the fallbacks', () => {
    const todos = [
      { id: 'a', listId: 'work' },
      { id: 'b', listId: 'home' },
      { id: 'c', listId: null },
    ] as unknown as TodoRecord[]
    const messages = [
      { todoId: 'a', status: 'pending' },
      { todoId: 'a', status: 'pending' },
      { todoId: 'a', status: 'snoozed' },
      { todoId: 'b', status: 'pending' },
      { todoId: 'c', status: 'pending' },
      { todoId: 'gone', status: 'pending' },
    ]
    const timeline = [
      { noteId: 'n1', status: 'pending' },
      { noteId: 'n2', status: 'pending' },
      { noteId: 'n1', status: 'dismissed' },
    ]
    expect(pendingCounts(messages, timeline, todos, ['work'], ['n1'])).toEqual({ lists: { work: 2 }, notes: { n1: 1 }, todoFallback: 3, noteFallback: 1 })
  })
})

describe('timeline entry reminders', () => {
  const off = quiet('22:00', '07:00', false)
  const now = at('2026-03-10T09:00:00')
  const timeline = (entries: unknown[]) => `zq-timeline-v1:${JSON.stringify({ version: 1, entries })}`
  const note = (entries: unknown[], extra: Record<string, unknown> = {}) => ({ id: 'n1', kind: 0, title: '周记', content: timeline(entries), deletedAt: null, isArchived: false, ...extra })
  const entry = { id: 'e1', text: '写周记', createdAt: '2026-03-01T00:00:00', remindAt: '2026-03-10T08:30:00' }
  const advanced = { id: 'r1', status: 'scheduled', kind: 'custom', label: '', remindAt: '2026-03-10T08:45:00', repeatIntervalMinutes: null, repeatRemaining: 0, repeatUntilDone: false }
  const cases: [string, unknown[], Record<string, unknown>, string[]][] = [
    ['an entry reminder and its advanced one are due', [{ ...entry, advancedReminders: [advanced] }], {}, ['时间轴提醒', '时间轴高级提醒']],
    ['a fired entry reminder is not', [{ ...entry, reminderFired: true }], {}, []],
    ['an archived entry is not', [{ ...entry, archivedAt: '2026-03-09T00:00:00' }], {}, []],
    ['nor the entries of a deleted note', [entry], { deletedAt: '2026-03-09T00:00:00' }, []],
    ['nor those of an archived note', [entry], { isArchived: true }, []],
    ['nor those of a to-do category', [entry], { kind: 1 }, []],
    ['a missed reminder of yesterday is not', [{ ...entry, remindAt: '2026-03-09T08:30:00' }], {}, []],
  ]
  it.each(cases)('%s', (_, entries, extra, labels) => {
    const due = dueReminders([], [], now, { quiet: off, categories: [note(entries, extra)] as never })
    expect(due.map((d) => d.label)).toEqual(labels)
  })

  it('names the entry, and the source of an advanced one', () => {
    const due = dueReminders([], [], now, { quiet: off, categories: [note([{ ...entry, title: '本周', advancedReminders: [{ ...advanced, sourcePlanId: 'p0' }] }])] as never })
    expect(due.map((d) => d.timeline)).toEqual([
      { categoryId: 'n1', entryId: 'e1', noteTitle: '周记', text: '本周' },
      { categoryId: 'n1', entryId: 'e1', noteTitle: '周记', text: '本周', kind: 'custom', sourceReminderId: 'p0' },
    ])
    expect(timeUntilNextReminder([], at('2026-03-10T08:00:00'), [], { quiet: off, categories: [note([entry])] as never })).toBe(30 * 60_000)
  })
})

describe('calendar-rule reminders of a repeating to-do', () => {
  const off = quiet('22:00', '07:00', false)
  const evening = { times: ['20:00'], frequency: 'daily' }
  const cycle = (extra: Partial<AdvancedReminder> = {}): AdvancedReminder => ({
    id: 'r', sourcePlanId: null, repeatUntilDone: true, todoId: 't', remindAt: '2026-03-10T20:00:00', kind: 'follow_up', label: '', offsetMinutes: null,
    repeatIntervalMinutes: 1440, repeatRemaining: 0, status: 'scheduled', firedAt: null, dismissedAt: null, createdAt: '', updatedAt: '', cycleMode: 'calendar', calendarRule: evening, ...extra,
  }) as AdvancedReminder
  const owner = { remindAt: '2026-03-10T09:00:00', dueDate: '2026-03-10T00:00:00' }
  // Seen the next evening: the slot of 11 March lies past the next occurrence's reminder (09:00).
  const cases: [string, Partial<TodoRecord>, Partial<AdvancedReminder>, boolean][] = [
    ['the next occurrence takes over a daily to-do', { repeatRule: 'daily' }, {}, false],
    ['a weekly to-do keeps cycling until its next occurrence', { repeatRule: 'weekly' }, {}, true],
    ['an after-week to-do has no limit', { repeatRule: 'after-week' }, {}, true],
    ['a non-repeating to-do has no limit', {}, {}, true],
    ['a repeating to-do without a due date has no limit', { repeatRule: 'daily', dueDate: null, remindAt: null }, {}, true],
    ['a series that ends has no next occurrence to give way to', { repeatRule: 'daily', repeatUntil: '2026-03-10' }, {}, true],
    ['an interval cycle is not limited', { repeatRule: 'daily' }, { calendarRule: undefined }, true],
  ]
  it.each(cases)('%s', (_, fields, extra, due) => {
    const list = dueReminders([todo({ ...owner, reminderFired: true, ...fields })], [cycle(extra)], at('2026-03-11T21:00:00'), { quiet: off })
    expect(list.length).toBe(due ? 1 : 0)
  })

  it('a series on statutory working days gives way to its next working day, holidays counted', () => {
    const list = (holidays?: HolidayLookup) =>
      dueReminders([todo({ ...owner, reminderFired: true, repeatRule: 'statutory-workdays' })], [cycle()], at('2026-03-11T21:00:00'), { quiet: off, holidays })
    expect(list().length).toBe(0)
    expect(list(holidayLookupFrom({ '2026-03-11': 'off' })).length).toBe(1)
  })
})

describe('cycle slots', () => {
  const cycle = (extra: Record<string, unknown>) => ({ remindAt: '', repeatIntervalMinutes: 1440, repeatRemaining: 5, repeatUntilDone: false, status: 'scheduled' as const, ...extra })
  it('steps whole calendar days at the same wall time across a clock change', () => {
    const zone = process.env.TZ
    process.env.TZ = 'America/New_York'
    try {
      const from = new Date(2026, 2, 7, 9).getTime()
      expect(nextSlot(cycle({ cycleMode: 'calendar' }), from, new Date(2026, 2, 9, 8).getTime())).toEqual({ at: new Date(2026, 2, 9, 9).getTime(), slots: 2 })
      expect(nextSlot(cycle({ cycleMode: 'calendar' }), from, new Date(2026, 2, 9, 9).getTime())).toEqual({ at: new Date(2026, 2, 9, 9).getTime(), slots: 2 })
      expect(nextSlot(cycle({ cycleMode: 'calendar', repeatIntervalMinutes: 2880 }), from, new Date(2026, 2, 9, 9, 1).getTime())).toEqual({ at: new Date(2026, 2, 11, 9).getTime(), slots: 2 })
      expect(nextSlot(cycle({ cycleMode: 'interval', repeatIntervalMinutes: 60 }), from, from + 90 * 60_000)).toEqual({ at: from + 120 * 60_000, slots: 2 })
    } finally {
      if (zone === undefined) delete process.env.TZ
      else process.env.TZ = zone
    }
  })
})

describe('snoozed timeline message', () => {
  const cases: [string, Record<string, unknown>, string, QuietHours, number][] = [
    ['is due when its snooze ends', { status: 'snoozed', snoozedUntil: '2026-03-10T10:30:00' }, '2026-03-10T10:00:00', quiet('22:00', '07:00', false), at('2026-03-10T10:30:00')],
    ['waits for the end of quiet hours', { status: 'snoozed', snoozedUntil: '2026-03-10T23:30:00' }, '2026-03-10T23:00:00', quiet(), at('2026-03-11T07:00:00')],
    ['a pending one is never due again', { status: 'pending', snoozedUntil: '2026-03-10T10:30:00' }, '2026-03-10T10:00:00', quiet(), Infinity],
    ['nor one without a snooze end', { status: 'snoozed', snoozedUntil: 'later' }, '2026-03-10T10:00:00', quiet(), Infinity],
  ]
  it.each(cases)('%s', (_, message, now, hours, expected) => {
    expect(snoozedTimelineDueAt(message, at(now), hours)).toBe(expected)
  })
})

describe('message titles', () => {
  const cases: [string, string | null, string][] = [
    ['周报', '第三步', '周报 · 第三步'],
    ['周报', '', '周报'],
    ['周报', null, '周报'],
    ['周报', '周报', '周报'],
  ]
  it.each(cases)('%s with %s', (title, subtitle, expected) => {
    expect(messageTitle(title, subtitle)).toBe(expected)
  })
})
