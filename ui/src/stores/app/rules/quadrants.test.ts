import { describe, expect, it } from 'vitest'
import { classifyQuadrant, dayBounds, quadrantDefaults, quadrantRange, quadrantRulesFrom, quadrantScopes, validateQuadrantView } from './quadrants'

// Tuesday 10 March 2026.
const bounds = dayBounds('2026-03-10')
const due = (day: string | null) => (day ? `${day}T00:00:00` : null)

describe('scopes', () => {
  const cases: [string | null, string[]][] = [
    [null, ['unplanned']],
    ['2026-03-09', ['today']],
    ['2026-03-10', ['today', 'week', 'month']],
    ['2026-03-15', ['week', 'month']],
    ['2026-03-16', ['month']],
    ['2026-04-01', []],
  ]
  it.each(cases)('due %s', (day, scopes) => {
    expect(quadrantScopes({ dueDate: due(day) }, bounds)).toEqual(scopes)
  })
})

describe('classification', () => {
  const defaults = quadrantRulesFrom(undefined)
  const advanced = quadrantRulesFrom({ mode: 'advanced', urgentScopes: ['today'], deadlineDays: 3 })
  const cases: [string, typeof defaults, number, string | null, string][] = [
    ['default rules: priority 3 whatever the date', defaults, 3, '2027-01-01', 'important-urgent'],
    ['default rules: priority 3 undated', defaults, 3, null, 'important-urgent'],
    ['default rules: priority 1', defaults, 1, '2026-03-10', 'urgent-not-important'],
    ['advanced: priority 0 due in 2 days is urgent by deadline', advanced, 0, '2026-03-12', 'urgent-not-important'],
    ['advanced: priority 0 due in 4 days', advanced, 0, '2026-03-14', 'not-important-not-urgent'],
    ['advanced: priority 2 due today', advanced, 2, '2026-03-10', 'important-urgent'],
    ['advanced: priority 3 undated', advanced, 3, null, 'important-not-urgent'],
  ]
  it.each(cases)('%s', (_, rules, priority, day, quadrant) => {
    expect(classifyQuadrant({ priority, dueDate: due(day) }, rules, bounds)).toBe(quadrant)
  })

  it('gives a new to-do the defaults that land in the quadrant', () => {
    expect(quadrantDefaults('important-not-urgent', defaults, '2026-03-10')).toEqual({ priority: 2, dueDate: null })
    expect(quadrantDefaults('urgent-not-important', advanced, '2026-03-10')).toEqual({ priority: 1, dueDate: '2026-03-10T00:00:00' })
    expect(quadrantDefaults('important-not-urgent', advanced, '2026-03-10')).toEqual({ priority: 3, dueDate: '2026-03-18T00:00:00' })
  })
})

describe('view ranges and validation', () => {
  it('computes the ranges of a day', () => {
    const view = { relativeStart: -2, relativeEnd: 3, openStart: '2026-03-20', openEnd: '2026-03-01' }
    expect(quadrantRange('week', '2026-03-10', view)).toEqual(['2026-03-09', '2026-03-15'])
    expect(quadrantRange('nextMonth', '2026-12-10', view)).toEqual(['2027-01-01', '2027-01-31'])
    expect(quadrantRange('relative', '2026-03-10', view)).toEqual(['2026-03-08', '2026-03-13'])
    expect(quadrantRange('custom', '2026-03-10', view)).toBeNull()
  })

  const cases: [string, Record<string, unknown>, string][] = [
    ['a reversed relative range', { openRange: 'relative', relativeStart: 3, relativeEnd: 1 }, '结束日期不能早于开始日期'],
    ['an invalid custom open range', { openRange: 'custom', openStart: '2026-03-05', openEnd: '' }, '请选择有效的未完成开始、结束日期，结束日期不能早于开始日期'],
    ['an invalid custom open range with only completed shown', { status: 'done', openRange: 'custom' }, ''],
    ['an invalid custom completed range', { completedRange: 'custom', completedStart: '2026-03-05', completedEnd: '2026-03-01' }, '请选择有效的完成开始、结束日期，结束日期不能早于开始日期'],
    ['a valid view', { openRange: 'relative', relativeStart: 1, relativeEnd: 3 }, ''],
  ]
  it.each(cases)('%s', (_, view, text) => {
    expect(validateQuadrantView(view)).toBe(text)
  })
})
