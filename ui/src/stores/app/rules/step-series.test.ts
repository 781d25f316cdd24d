import { describe, expect, it } from 'vitest'
import type { TodoRecord, TodoStep } from '../../../model/records'
import { holidayLookupFrom, parseCustomRule } from './repeat'
import { stepRecord as step } from '../test-records'
import {
  changeStepSeriesRule,
  firstCustomDay,
  removeStepSeriesRule,
  settleBackfilledSteps,
  spreadStepSeriesField,
  stepBackfillDays,
} from './step-series'

// The official calendar of early May 2026: Friday 1 and Monday 4 off, Saturday 9 a make-up day.
const holidays = holidayLookupFrom({ '2026-05-01': 'off', '2026-05-04': 'off', '2026-05-09': 'work' })

// A step of series `s` on its own day; generated ones carry the "step-occ:" id.
const member = (day: string, fields: Partial<TodoStep> = {}, generated = true): TodoStep =>
  step(generated ? `step-occ:s:${day}` : `first-${day}`, {
    dueDate: `${day}T00:00:00`,
    remindAt: `${day}T18:00:00`,
    repeatRule: 'daily',
    repeatSeriesId: 's',
    repeatOccurrenceDate: day,
    advancedReminders: [{ id: `${day}:rem:0`, remindAt: `${day}T17:00:00`, status: 'scheduled' }],
    ...fields,
  })

describe('series-wide step fields', () => {
  const cases: [string, 'repeatUntil' | 'repeatAheadCount', unknown][] = [
    ['an end day', 'repeatUntil', '2026-03-12'],
    ['no end day', 'repeatUntil', null],
    ['an ahead count', 'repeatAheadCount', 7],
  ]
  it.each(cases)('%s reaches every step of the series and no other', (_name, key, value) => {
    const source = member('2026-03-10', { [key]: value }, false)
    const steps = [source, member('2026-03-11', { repeatUntil: '2026-12-31', repeatAheadCount: 2 }), step('other', { repeatSeriesId: 'x', repeatUntil: '2026-12-31', repeatAheadCount: 2 })]
    const changed = spreadStepSeriesField(steps, source, key)
    expect(changed.map((s) => s.id)).toEqual(['step-occ:s:2026-03-11'])
    expect(steps.map((s) => s[key] ?? null)).toEqual([value, value, key === 'repeatUntil' ? '2026-12-31' : 2])
    expect(spreadStepSeriesField(steps, source, key)).toEqual([])
  })
})

describe('a new rule on one step of a series', () => {
  // Today is 30 April; the edited step takes "statutory-workdays".
  const cases: [string, Partial<TodoStep>, string, boolean][] = [
    ['a later day the rule skips (a day off)', {}, '2026-05-01', true],
    ['a later Monday off', {}, '2026-05-04', true],
    ['a later make-up Saturday', {}, '2026-05-09', false],
    ['a later working day', {}, '2026-05-06', false],
    ['a later skipped day moved off its day', { dueDate: '2026-05-07T00:00:00' }, '2026-05-01', false],
    ['a later skipped day already done', { isDone: true }, '2026-05-01', false],
    ['an earlier skipped day', {}, '2026-04-26', false],
  ]
  it.each(cases)('%s', (_name, fields, day, detached) => {
    const edited = member('2026-04-30', { repeatRule: 'statutory-workdays' }, false)
    const other = member(day, fields)
    const change = changeStepSeriesRule([edited, other], edited, 's', '2026-04-30', holidays)
    expect(change.detached.includes(other)).toBe(detached)
    if (detached) {
      expect(other).toMatchObject({ repeatRule: null, repeatSeriesId: null, repeatParentId: null, repeatOccurrenceDate: null, remindAt: null, advancedReminders: [] })
      expect(change.droppedReminderIds).toEqual([`${day}:rem:0`])
    } else expect(other).toMatchObject({ repeatRule: 'statutory-workdays', repeatSeriesId: 's', remindAt: `${day}T18:00:00` })
  })
})

describe('removing the rule of a step series', () => {
  // Today is 10 March.
  const cases: [string, TodoStep[], string[], Partial<TodoStep>][] = [
    ['an untouched later step goes with its subtree', [member('2026-03-11'), step('child', { parentStepId: 'step-occ:s:2026-03-11' })], [], {}],
    ['a later step with a done child stays, without reminders', [member('2026-03-11'), step('child', { parentStepId: 'step-occ:s:2026-03-11', isDone: true })], ['step-occ:s:2026-03-11', 'child'], { remindAt: null, advancedReminders: [] }],
    ['a later step moved off its day stays', [member('2026-03-11', { dueDate: '2026-03-13T00:00:00' })], ['step-occ:s:2026-03-11'], { remindAt: null }],
    ['an earlier step stays with its reminders', [member('2026-03-09')], ['step-occ:s:2026-03-09'], { remindAt: '2026-03-09T18:00:00' }],
  ]
  it.each(cases)('%s', (_name, others, kept, fields) => {
    const edited = member('2026-03-10', { repeatRule: null }, false)
    const steps = [edited, ...others]
    const result = removeStepSeriesRule(steps, edited, 's', '2026-03-10')
    expect(result.kept.map((s) => s.id)).toEqual([edited.id, ...kept])
    for (const s of result.kept.filter((s) => s !== edited && s.id.startsWith('step-occ:'))) expect(s).toMatchObject({ repeatRule: null, repeatSeriesId: null, repeatOccurrenceDate: null, ...fields })
    expect(edited).toMatchObject({ repeatSeriesId: null, remindAt: '2026-03-10T18:00:00' })
  })

  it('keeps the edited step even when it is an untouched later one', () => {
    const edited = member('2026-03-12', { repeatRule: null })
    expect(removeStepSeriesRule([edited], edited, 's', '2026-03-10').kept).toEqual([edited])
  })
})

describe('first day of a new custom rule', () => {
  const rule = (fields: Record<string, unknown>) => parseCustomRule(`custom:${JSON.stringify({ range: 'dates', start: '2026-03-02', end: '2026-12-31', frequency: 'statutory-workdays', ...fields })}`)!
  // Today is 30 April.
  const cases: [string, Record<string, unknown>, string, string | null][] = [
    ['without back-fill: from today, whatever its own day', {}, '2026-04-20', '2026-04-30'],
    ['with back-fill: its own produced day', { backfillUntil: '2026-04-29' }, '2026-03-20', '2026-03-20'],
    ['with back-fill: its own day a Sunday, so from the start', { backfillUntil: '2026-04-29', start: '2026-03-01' }, '2026-03-22', '2026-03-02'],
    ['with back-fill and no day of its own: from the start', { backfillUntil: '2026-04-29' }, '', '2026-03-02'],
    ['a range that ended', { end: '2026-04-01' }, '2026-04-20', null],
  ]
  it.each(cases)('%s', (_name, fields, given, expected) => {
    expect(firstCustomDay(rule(fields), given, '2026-04-30', holidays)).toBe(expected)
  })

  it('passes over the days off when today is one', () => {
    expect(firstCustomDay(rule({}), '', '2026-05-01', holidays)).toBe('2026-05-05')
  })
})

describe('step back-fill', () => {
  const todo = (steps: TodoStep[]) => ({ id: 't', steps }) as unknown as TodoRecord
  const context = { today: '2026-05-11', now: '2026-05-11T10:00:00', nowIso: '2026-05-11T02:00:00.000Z', holidays, suppressed: new Set<string>() }
  const rule = (fields: Record<string, unknown>) => `custom:${JSON.stringify({ range: 'dates', start: '2026-04-29', end: '2026-12-31', frequency: 'statutory-workdays', ...fields })}`

  // Today is Monday 11 May; the series already has 6 May.
  const cases: [string, string, string | null, string[]][] = [
    ['up to yesterday, over the calendar, less the days the series has', '2026-06-01', null, ['2026-04-29', '2026-04-30', '2026-05-05', '2026-05-07', '2026-05-08', '2026-05-09']],
    ['up to its own last day', '2026-05-05', null, ['2026-04-29', '2026-04-30', '2026-05-05']],
    ['not past the series end', '2026-06-01', '2026-04-30', ['2026-04-29', '2026-04-30']],
  ]
  it.each(cases)('%s', (_name, backfillUntil, repeatUntil, days) => {
    const ruleText = rule({ backfillUntil })
    const source = member('2026-05-11', { repeatRule: ruleText, repeatUntil }, false)
    expect(stepBackfillDays(todo([source, member('2026-05-06', { repeatRule: ruleText, repeatUntil })]), source, context)).toEqual(days)
  })

  it('has nothing to do without a back-fill day', () => {
    const source = member('2026-05-11', { repeatRule: rule({}) }, false)
    expect(stepBackfillDays(todo([source]), source, context)).toEqual([])
  })

  it('settles the reminders of back-filled steps', () => {
    const copy = step('step-occ:s:2026-05-08', {
      remindAt: '2026-05-08T18:00:00',
      advancedReminders: [
        { id: 'a', remindAt: '2026-05-08T17:00:00', status: 'scheduled' },
        { id: 'b', remindAt: '2026-05-12T09:00:00', status: 'scheduled' },
        { id: 'c', remindAt: '2026-05-08T09:00:00', status: 'dismissed' },
      ],
    })
    const future = step('step-occ:s:2026-05-12', { remindAt: '2026-05-12T18:00:00' })
    const at = new Date(2026, 4, 11, 10).getTime()
    const added = settleBackfilledSteps([copy, future], 't', at, '2026-05-11T10:00:00', { b: { todoId: 't' } })
    expect([copy.reminderFired, future.reminderFired]).toEqual([true, false])
    expect(copy.advancedReminders!.map((r) => [r.id, r.status])).toEqual([['a', 'dismissed'], ['b', 'scheduled'], ['c', 'dismissed']])
    expect(Object.keys(added)).toEqual(['a'])
    expect(added.a).toMatchObject({ todoId: 't', remindAt: '2026-05-08T17:00:00' })
    expect(added.a).not.toHaveProperty('status')
  })
})
