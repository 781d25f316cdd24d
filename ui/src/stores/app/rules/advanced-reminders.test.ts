import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../../model/records'
import { copyPlansToOccurrence, currentFollowUpRequest, followUpFromRequest, impliedMessages, mergeMessages, messageId, newReminderRecord, normaliseTimelineMessages, planTime, reminderPlansOf, timelineMessageId, todoLevelPlans } from './advanced-reminders'

const at = (text: string) => new Date(text).getTime()
const owner = (remindAt: string | null) => ({ remindAt })
const daily = { times: ['08:00', '20:00'], frequency: 'daily' }

describe('plan time from an owner', () => {
  const cases: [string, Record<string, unknown>, string | null, string | null][] = [
    ['an advance plan keeps its offset', { kind: 'advance', offsetMinutes: 15, remindAt: '2026-03-01T00:00:00' }, '2026-03-10T10:00:00', '2026-03-10T09:45:00'],
    ['a follow-up comes one interval after', { kind: 'follow_up', repeatIntervalMinutes: 30, remindAt: '2026-03-01T00:00:00' }, '2026-03-10T10:00:00', '2026-03-10T10:30:00'],
    ['a calendar follow-up takes the next rule moment', { kind: 'follow_up', repeatIntervalMinutes: 1440, calendarRule: daily, remindAt: 'x' }, '2026-03-10T10:00:00', '2026-03-10T20:00:00'],
    ['a fixed-time plan keeps its time', { kind: 'custom', remindAt: '2026-03-12T08:00:00' }, '2026-03-10T10:00:00', '2026-03-12T08:00:00'],
    ['without an owner reminder the plan time is its own', { kind: 'advance', offsetMinutes: 15, remindAt: '2026-03-12T08:00:00' }, null, '2026-03-12T08:00:00'],
    ['an unparsable plan time without an owner reminder gives none', { kind: 'custom', remindAt: 'soon' }, null, null],
  ]
  it.each(cases)('%s', (_, plan, base, expected) => {
    expect(planTime(plan, owner(base))).toBe(expected === null ? null : at(expected))
  })
})

describe('repeat interval of a new reminder', () => {
  const cases: [string, unknown, unknown, number | null][] = [
    ['without a cycle up to a week', undefined, 20_000, 10_080],
    ['without a cycle at least 5 minutes, truncated', undefined, 2.9, 5],
    ['an interval cycle up to a day', 'interval', 5_000, 1_440],
    ['a calendar cycle in whole days', 'calendar', 2_000, 1_440],
    ['a calendar cycle up to a year', 'calendar', 400 * 1_440, 365 * 1_440],
    ['no interval stays none', 'interval', Number.NaN, null],
  ]
  it.each(cases)('%s', (_, cycleMode, repeatIntervalMinutes, expected) => {
    const record = newReminderRecord('r', 't', new Date(2026, 2, 10, 9), { cycleMode, repeatIntervalMinutes }, '2026-03-10T08:00:00')
    expect(record.repeatIntervalMinutes).toBe(expected)
  })
})

describe('follow-up from an editor request', () => {
  const time = new Date(2026, 2, 10, 9, 0, 0)
  const cases: [string, Record<string, unknown>, Record<string, unknown> | null][] = [
    ['interval with a count', { mode: 'interval', intervalMinutes: 30, count: 3 }, { remindAt: '2026-03-10T09:30:00.000', repeatIntervalMinutes: 30, repeatRemaining: 2, repeatUntilDone: false, cycleMode: 'interval' }],
    ['interval without a count repeats until done', { mode: 'interval', intervalMinutes: 2 }, { remindAt: '2026-03-10T09:05:00.000', repeatIntervalMinutes: 5, repeatRemaining: 0, repeatUntilDone: true }],
    ['calendar days are kept in minutes', { mode: 'calendar', intervalMinutes: 2 * 1440, count: 40 }, { remindAt: '2026-03-12T09:00:00.000', repeatIntervalMinutes: 2880, repeatRemaining: 19 }],
    ['a calendar rule gives the first moment', { mode: 'calendar', intervalMinutes: 1440, calendarRule: daily, count: 1 }, { remindAt: '2026-03-10T20:00:00.000', repeatRemaining: 0, calendarRule: daily }],
    ['an unknown mode refuses', { mode: 'hourly', intervalMinutes: 60 }, null],
    ['a missing interval refuses', { mode: 'interval' }, null],
    ['an invalid calendar rule refuses', { mode: 'calendar', intervalMinutes: 1440, calendarRule: { times: [] } }, null],
  ]
  it.each(cases)('%s', (_, request, expected) => {
    const made = followUpFromRequest(request, time, 'f1', 't1', '2026-03-10T09:00:00')
    if (expected === null) expect(made).toBeNull()
    else expect(made).toMatchObject({ ...expected, kind: 'follow_up', label: '循环提醒', status: 'scheduled', todoId: 't1' })
  })
})

describe('current follow-up request', () => {
  const follow = (extra: Record<string, unknown>) => ({ kind: 'follow_up', status: 'scheduled', repeatIntervalMinutes: 30, repeatRemaining: 0, repeatUntilDone: true, ...extra })
  const cases: [string, Record<string, unknown>[], unknown, unknown][] = [
    ['a counted cycle wins over an armed one', [follow({}), follow({ cycleMode: 'interval', repeatUntilDone: false, repeatRemaining: 2, repeatIntervalMinutes: 60 })], null, { mode: 'interval', intervalMinutes: 60, count: 3 }],
    ['an armed until-done one alone', [follow({})], null, { mode: 'interval', intervalMinutes: 30, count: null }],
    ['fired ones do not count; the interval setting answers', [follow({ status: 'fired' })], 45, { mode: 'interval', intervalMinutes: 45, count: null }],
    ['nothing at all', [], null, null],
  ]
  it.each(cases)('%s', (_, reminders, interval, expected) => {
    expect(currentFollowUpRequest(reminders as never, { followUpIntervalMinutes: interval })).toEqual(expected)
  })
})

describe('copying plans to an occurrence', () => {
  const todo = (id: string, due: string | null, remindAt: string | null) => ({ id, dueDate: due, remindAt }) as unknown as TodoRecord
  const plans = {
    p1: { todoId: 'T', kind: 'advance', offsetMinutes: 15, remindAt: '2026-03-10T09:45:00' },
    p2: { todoId: 'T', kind: 'follow_up', repeatIntervalMinutes: 1440, calendarRule: daily, remindAt: '2026-03-10T20:00:00' },
    p3: { todoId: 'T', kind: 'custom', remindAt: 'never' },
    other: { todoId: 'U', kind: 'custom', remindAt: '2026-03-10T12:00:00' },
  }
  it('moves plan times by days, recomputes calendar rules from the occurrence and skips plans without a time', () => {
    const template = todo('T', '2026-03-10T00:00:00', '2026-03-10T10:00:00')
    const occurrence = todo('O', '2026-03-12T00:00:00', '2026-03-12T07:00:00')
    const copies = copyPlansToOccurrence(plans, template, occurrence, new Set(['O:rem:p3']), '2026-03-10', 'now')
    expect(copies.map((c) => [c.id, c.remindAt, c.sourcePlanId, c.todoId, c.status])).toEqual([
      ['O:rem:p1', '2026-03-12T09:45:00.000', 'p1', 'O', 'scheduled'],
      ['O:rem:p2', '2026-03-12T08:00:00.000', 'p2', 'O', 'scheduled'],
    ])
  })
  it('passes over copies that already exist', () => {
    const template = todo('T', null, '2026-03-10T10:00:00')
    const copies = copyPlansToOccurrence(plans, template, todo('O', null, null), new Set(['O:rem:p1', 'O:rem:p2']), '2026-03-10', 'now')
    expect(copies).toEqual([])
  })
})

describe('timeline message normalisation', () => {
  const base = { noteId: 'n1', entryId: 'e1', kind: 'advance', scheduledAt: '2026-03-10T09:00:00', firedAt: '2026-03-10T09:00:00', status: 'pending', sourceReminderId: 'r1' }
  const cases: [string, Record<string, unknown>, Record<string, unknown> | null][] = [
    ['a valid message keeps its fields under the computed id', base, { status: 'pending', sourceReminderId: 'r1', snoozedUntil: null }],
    ['a snooze with an end stays snoozed', { ...base, status: 'snoozed', snoozedUntil: '2026-03-10T10:00:00' }, { status: 'snoozed', snoozedUntil: '2026-03-10T10:00:00' }],
    ['a snooze without an end is pending again', { ...base, status: 'snoozed', snoozedUntil: 'later' }, { status: 'pending', snoozedUntil: null }],
    ['an unknown note goes', { ...base, noteId: 'n2' }, null],
    ['an empty entry id goes', { ...base, entryId: '' }, null],
    ['an unparsable time goes', { ...base, firedAt: 'x' }, null],
    ['an unknown kind goes', { ...base, kind: 'step' }, null],
    ['an unknown status goes', { ...base, status: 'done' }, null],
  ]
  it.each(cases)('%s', (_, message, expected) => {
    const result = normaliseTimelineMessages([message], new Set(['n1']))
    if (expected === null) expect(result).toEqual([])
    else expect(result).toEqual([expect.objectContaining({ ...expected, id: timelineMessageId('n1', 'e1', 'r1', new Date(2026, 2, 10, 9).getTime()) })])
  })

  it('collapses one id to the last', () => {
    expect(normaliseTimelineMessages([base, { ...base, status: 'dismissed' }], new Set(['n1'])).map((m) => m.status)).toEqual(['dismissed'])
  })
})

describe('plans of an owner', () => {
  const cases: [string, Record<string, unknown>[], string[]][] = [
    ['one per plan id, a copy standing for its source, sorted', [{ id: 'b', kind: 'custom' }, { id: 'x:rem:a', kind: 'custom' }, { id: 'y', sourcePlanId: 'a', kind: 'custom' }], ['a', 'b']],
    ['dismissed reminders and snoozes are no plans', [{ id: 'a', kind: 'custom', status: 'dismissed' }, { id: 'snooze:m', kind: 'custom' }, { id: 'c', kind: 'custom', label: '稍后处理' }], []],
    ['an armed follow-up is none, a cycling one is', [{ id: 'a', kind: 'follow_up', repeatUntilDone: true }, { id: 'b', kind: 'follow_up', repeatUntilDone: true, cycleMode: 'interval' }], ['b']],
    ['a follow-up repeating one already taken is left out', [{ id: 'a', kind: 'follow_up', label: 'x', repeatIntervalMinutes: 30 }, { id: 'b', kind: 'follow_up', label: 'x', repeatIntervalMinutes: 30 }, { id: 'c', kind: 'follow_up', label: 'x', repeatIntervalMinutes: 60 }], ['a', 'c']],
  ]
  it.each(cases)('%s', (_, reminders, ids) => {
    expect(reminderPlansOf(reminders).map(([id]) => id)).toEqual(ids)
  })

  it("the to-do's own plans leave out those of its steps", () => {
    const plans = { own: { todoId: 't' }, step: { todoId: 't' }, copied: { todoId: 't' }, other: { todoId: 'u' } }
    const todo = { id: 't', steps: [{ id: 's', advancedReminders: [{ id: 'step' }, { id: 's:rem:0', sourcePlanId: 'copied' }] }] } as unknown as TodoRecord
    expect(todoLevelPlans(plans, todo).map(([id]) => id)).toEqual(['own'])
  })
})

describe('merging reminder messages', () => {
  const base = { todoId: 't', stepId: null, scheduledAt: '2026-03-10T10:00:00', firedAt: '2026-03-10T10:00:00', kind: 'base', sourceReminderId: null }
  const id = messageId('t', '2026-03-10T10:00:00', null, null)
  const m = (status: string, extra: Record<string, unknown> = {}) => ({ ...base, id, status, ...extra }) as never
  const cases: [string, unknown, unknown, Record<string, unknown>][] = [
    ['dismissed beats snoozed', m('dismissed', { firedAt: 'a' }), m('snoozed', { snoozedUntil: '2026-03-10T11:00:00' }), { status: 'dismissed', firedAt: 'a' }],
    ['snoozed beats pending, whichever list', m('snoozed', { snoozedUntil: '2026-03-10T11:00:00' }), m('pending'), { status: 'snoozed' }],
    ['equal status: the later list wins', m('pending', { firedAt: 'early' }), m('pending', { firedAt: 'late' }), { firedAt: 'late' }],
    ['two snoozes: the later end wins', m('snoozed', { snoozedUntil: '2026-03-10T12:00:00' }), m('snoozed', { snoozedUntil: '2026-03-10T11:00:00.000' }), { snoozedUntil: '2026-03-10T12:00:00' }],
    ['two snoozes ending at one moment: the later list wins', m('snoozed', { snoozedUntil: '2026-03-10T11:00:00', firedAt: 'a' }), m('snoozed', { snoozedUntil: '2026-03-10T11:00:00.000', firedAt: 'b' }), { firedAt: 'b' }],
    ['ids are recomputed, so one written differently still meets its twin', m('pending'), { ...base, id: 'old-form', scheduledAt: '2026-03-10T10:00:00.000', status: 'dismissed' }, { id, status: 'dismissed' }],
  ]
  it.each(cases)('%s', (_name, earlier, later, expected) => {
    const merged = mergeMessages([earlier as never], [later as never])
    expect(merged).toHaveLength(1)
    expect(merged[0]).toMatchObject(expected)
  })
})

describe('messages implied by the records', () => {
  const todo = (fields: Record<string, unknown>) => ({ id: 't', steps: [], remindAt: '2026-03-10T10:00:00', reminderFired: true, reminderAcknowledgedAt: null, ...fields }) as unknown as TodoRecord
  const cases: [string, Record<string, unknown>, number][] = [
    ['a fired, unacknowledged base reminder', {}, 1],
    ['not yet fired', { reminderFired: false }, 0],
    ['acknowledged at its moment', { reminderAcknowledgedAt: '2026-03-10T10:00:00' }, 0],
    ['acknowledged later, as a back-filled day is', { reminderAcknowledgedAt: '2026-03-11T09:00:00.000' }, 0],
    ['acknowledged before this reminder', { reminderAcknowledgedAt: '2026-03-10T09:00:00' }, 1],
  ]
  it.each(cases)('%s', (_name, fields, count) => {
    expect(impliedMessages([todo(fields)], [])).toHaveLength(count)
  })
})
