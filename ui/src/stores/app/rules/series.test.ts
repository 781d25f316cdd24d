import { describe, expect, it } from 'vitest'
import type { TodoRecord, TodoStep } from '../../../model/records'
import { reminderCandidates, transferContent } from './series'
import { stepRecord as step } from '../test-records'

const todo = (id: string, day: string, steps: TodoStep[]): TodoRecord =>
  ({ id, title: '晨跑', dueDate: `${day}T00:00:00`, remindAt: null, repeatSeriesId: 'series', repeatOccurrenceDate: day, steps, tagIds: [], createdAt: `${day}T00:00:00` }) as unknown as TodoRecord

// A's daily step series "sa" (its head and one generated day) and a plain step.
const source = () =>
  todo('a', '2026-03-10', [
    step('head', { dueDate: '2026-03-10T00:00:00', repeatRule: 'daily', repeatSeriesId: 'sa', repeatOccurrenceDate: '2026-03-10' }),
    step('step-occ:sa:2026-03-11', { dueDate: '2026-03-11T00:00:00', repeatRule: 'daily', repeatSeriesId: 'sa', repeatOccurrenceDate: '2026-03-11', repeatParentId: 'head' }),
    step('plain'),
  ])

describe('carrying steps to a later occurrence', () => {
  // Each case: B's steps before, then B's step ids and series ids after two transfers ("new" is one
  // fresh series id, shared by the copies of A's series).
  const cases: [string, TodoStep[], string[], (string | null)[]][] = [
    [
      'matched steps keep the series they have, and an unmatched day of that series joins it',
      [step('b:step:0', { repeatSourceStepId: 'head', repeatRule: 'daily', repeatSeriesId: 'sb', repeatOccurrenceDate: '2026-03-12' }), step('b:step:2', { repeatSourceStepId: 'plain' })],
      ['b:step:0', 'b:step:1:step-occ:sa:2026-03-11', 'b:step:2'],
      ['sb', 'sb', null],
    ],
    [
      'without a matched repeating step the copies start one series of their own',
      [step('b:step:2', { repeatSourceStepId: 'plain' })],
      ['b:step:0:head', 'b:step:1:step-occ:sa:2026-03-11', 'b:step:2'],
      ['new', 'new', null],
    ],
  ]
  it.each(cases)('%s', (_name, stepsOfB, ids, series) => {
    const a = source()
    const b = todo('b', '2026-03-12', stepsOfB)
    transferContent(a, b, ['steps'])
    const first = b.steps.map((s) => s.repeatSeriesId ?? null)
    transferContent(a, b, ['steps'])
    const fresh = b.steps[0]!.repeatSeriesId
    expect(b.steps.map((s) => s.id)).toEqual(ids)
    expect(b.steps.map((s) => (s.repeatSeriesId && s.repeatSeriesId === fresh && !['sa', 'sb'].includes(fresh) ? 'new' : (s.repeatSeriesId ?? null)))).toEqual(series)
    // The second transfer kept the series the first one gave.
    expect(b.steps.map((s) => s.repeatSeriesId ?? null)).toEqual(first)
  })

  it('a done matched step stays as it was, in its own series', () => {
    const done = step('b:step:0', { repeatSourceStepId: 'head', repeatRule: 'daily', repeatSeriesId: 'sb', isDone: true, title: '旧' })
    const b = todo('b', '2026-03-12', [done])
    transferContent(source(), b, ['steps'])
    expect(b.steps[0]).toMatchObject({ title: '旧', repeatSeriesId: 'sb', isDone: true })
    expect(b.steps[1]!.repeatSeriesId).toBe('sb')
  })
})

describe('reminder times of a coming occurrence', () => {
  it('takes step plans from the step, not from the to-do', () => {
    const content = todo('a', '2026-03-10', [step('s', { remindAt: '2026-03-10T18:00:00', advancedReminders: [{ id: 'r', kind: 'advance', offsetMinutes: 60, remindAt: '2026-03-10T17:00:00', status: 'scheduled' }] })])
    content.remindAt = '2026-03-10T00:30:00'
    const plans = {
      r: { todoId: 'a', kind: 'advance', offsetMinutes: 60, remindAt: '2026-03-10T17:00:00' },
      own: { todoId: 'a', kind: 'advance', offsetMinutes: 15, remindAt: '2026-03-10T00:15:00' },
      other: { todoId: 'z', kind: 'custom', remindAt: '2026-03-09T08:00:00' },
    }
    const times = reminderCandidates(content, plans, '2026-03-11').map((at) => new Date(at).toTimeString().slice(0, 5)).sort()
    expect(times).toEqual(['00:15', '00:30', '17:00', '18:00'])
  })
})
