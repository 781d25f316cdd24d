import { describe, expect, it } from 'vitest'
import { BROKEN_DEPTH, EXPLICIT_DONE_ORDER, copySteps, orderSteps, renumberCompletedSteps, stepDepth } from './steps'
import { stepRecord as step } from '../test-records'

describe('depth', () => {
  const steps = [step('a'), step('b', { parentStepId: 'a' }), step('c', { parentStepId: 'b' }), step('orphan', { parentStepId: 'gone' }), step('x', { parentStepId: 'y' }), step('y', { parentStepId: 'x' })]
  const cases: [string, number][] = [
    ['a', 2],
    ['b', 3],
    ['c', 4],
    ['orphan', BROKEN_DEPTH],
    ['x', BROKEN_DEPTH],
    ['missing', BROKEN_DEPTH],
  ]
  it.each(cases)('step %s has depth %i', (id, depth) => {
    expect(stepDepth(steps, id)).toBe(depth)
  })
})

describe('order', () => {
  it('keeps the stored order for flat open steps in the default mode', () => {
    const steps = [step('b'), step('a')]
    expect(orderSteps(steps, { day: '2026-03-05' }).map((s) => s.id)).toEqual(['b', 'a'])
  })

  it('walks the tree depth first and appends steps it does not visit', () => {
    const steps = [step('child', { parentStepId: 'top' }), step('top'), step('loop1', { parentStepId: 'loop2' }), step('loop2', { parentStepId: 'loop1' })]
    expect(orderSteps(steps, { day: '2026-03-05' }).map((s) => s.id)).toEqual(['top', 'child', 'loop1', 'loop2'])
  })

  it('orders by priority, and done ones last with explicit order first when kept last', () => {
    const steps = [
      step('low', { priority: 1 }),
      step('doneLate', { isDone: true, completedAt: '2026-03-05T10:00:00' }),
      step('high', { priority: 3 }),
      step('explicit', { isDone: true, completedAt: '2026-03-05T12:00:00', sortOrder: EXPLICIT_DONE_ORDER }),
      step('doneEarly', { isDone: true, completedAt: '2026-03-05T09:00:00' }),
    ]
    expect(orderSteps(steps, { day: '2026-03-05', mode: 'priority', completedLast: true }).map((s) => s.id)).toEqual(['high', 'low', 'explicit', 'doneEarly', 'doneLate'])
  })

  it('renumbers the done steps of a group that orders them explicitly, the newly done last', () => {
    const earlier = step('earlier', { isDone: true, completedAt: '2026-03-05T09:00:00', sortOrder: EXPLICIT_DONE_ORDER + 7 })
    const fresh = step('fresh', { isDone: true, completedAt: '2026-03-05T08:00:00' })
    const steps = [fresh, earlier, step('open')]
    renumberCompletedSteps(steps, [fresh], { day: '2026-03-05', completedLast: true })
    expect([earlier.sortOrder, fresh.sortOrder]).toEqual([EXPLICIT_DONE_ORDER, EXPLICIT_DONE_ORDER + 1])
  })
})

describe('copy', () => {
  it('copies open steps with new ids, mapped parents and shifted dates', () => {
    const source = [
      step('a', { isDone: true, completedAt: '2026-03-01T09:00:00', sortOrder: 5, progressPercent: 40, dueDate: '2026-03-01T00:00:00', repeatRule: 'daily', repeatOccurrenceDate: '2026-03-01', repeatSeriesId: 'old', advancedReminders: [{ id: 'r', remindAt: '2026-03-01T08:00:00', status: 'fired', firedAt: 'x' }, { id: 'd', status: 'dismissed' }] }),
      step('b', { parentStepId: 'a', remindAt: 'whenever', custom: 1 }),
    ]
    const [a, b] = copySteps(source, (_s, i) => `n${i}`, 2)
    expect(a).toMatchObject({ id: 'n0', repeatSourceStepId: 'a', isDone: false, progressPercent: 0, reminderFired: false, dueDate: '2026-03-03T00:00:00', repeatOccurrenceDate: '2026-03-03', repeatParentId: null })
    expect(a).not.toHaveProperty('completedAt')
    expect(a).not.toHaveProperty('sortOrder')
    expect(a!.repeatSeriesId).not.toBe('old')
    expect(a!.advancedReminders).toEqual([{ id: 'n0:rem:0', remindAt: '2026-03-03T08:00:00', status: 'scheduled', firedAt: null, dismissedAt: null }])
    expect(b).toMatchObject({ id: 'n1', parentStepId: 'n0', remindAt: 'whenever', custom: 1, repeatSeriesId: null, repeatOccurrenceDate: null })
    expect(source[0]!.isDone).toBe(true)
  })

  it('keeps the steps of one series together in one new series', () => {
    const repeating = { repeatRule: 'daily', dueDate: '2026-03-01T00:00:00' }
    const source = [step('a', { ...repeating, repeatSeriesId: 's1' }), step('b', { ...repeating, repeatSeriesId: 's1' }), step('c', { ...repeating, repeatSeriesId: 's2' })]
    const [a, b, c] = copySteps(source).map((s) => s.repeatSeriesId)
    expect([a === b, a === c, [a, c].some((id) => id === 's1' || id === 's2')]).toEqual([true, false, false])
  })
})
