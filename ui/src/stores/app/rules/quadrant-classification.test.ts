import { describe, expect, it } from 'vitest'
import { classifyQuadrant, dayBounds, passesQuadrantFilter, quadrantDefaults, quadrantDraftFields, quadrantRange, quadrantRulesFrom, quadrantScopes, quadrantStepFilter, validateQuadrantView } from './quadrant-classification'
import { normaliseQuadrantView } from './quadrant-settings'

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

describe('quadrant view filters', () => {
  const today = '2026-03-10'
  const lists = [{ id: 'work', membershipVersion: 2, tagId: null }]
  const context = { today, lists, tagIds: new Set(['t1', 't2']), dateMode: 'plan' }
  const view = (fields: Record<string, unknown> = {}) => normaliseQuadrantView(fields, 'show')
  const todo = (fields: Record<string, unknown> = {}) => ({ listId: '__default__', tagIds: [], priority: 0, dueDate: null, dueEndDate: null, isDone: false, completedAt: null, deletedAt: null, ...fields })
  const cases: [string, Record<string, unknown>, Record<string, unknown>, boolean][] = [
    ['everything by default', {}, {}, true],
    ['deleted never', {}, { deletedAt: '2026-03-01T00:00:00' }, false],
    ['in a selected list', { listIds: ['work'] }, { listId: 'work' }, true],
    ['outside the selected lists', { listIds: ['work'] }, {}, false],
    ['a chosen priority', { priorities: [2] }, { priority: 1 }, false],
    ['untagged wants no existing tag', { tagMatch: 'untagged' }, { tagIds: ['gone'] }, true],
    ['all tags', { tagIds: ['t1', 't2'], tagMatch: 'all' }, { tagIds: ['t1'] }, false],
    ['any tag', { tagIds: ['t1', 't2'] }, { tagIds: ['t2'] }, true],
    ['a removed tag in the filter filters nothing', { tagIds: ['gone'] }, {}, true],
    ['completed today in range today', {}, { isDone: true, completedAt: '2026-03-10T09:00:00' }, true],
    ['completed yesterday outside range today', {}, { isDone: true, completedAt: '2026-03-09T09:00:00' }, false],
    ['completed with status open', { status: 'open' }, { isDone: true, completedAt: '2026-03-10T09:00:00' }, false],
    ['completed in all', { completedRange: 'all' }, { isDone: true, completedAt: '2025-01-01T09:00:00' }, true],
    ['open with status done', { status: 'done' }, {}, false],
    ['repeating range', { openRange: 'repeating' }, { repeatRule: 'daily', dueDate: '2026-03-10T00:00:00' }, true],
    ['unplanned range', { openRange: 'unplanned' }, { dueDate: '2026-03-10T00:00:00' }, false],
    ['overdue range', { openRange: 'overdue' }, { dueDate: '2026-03-09T00:00:00' }, true],
    ['a span overlapping next week', { openRange: 'nextWeek' }, { dueDate: '2026-03-14T00:00:00', dueEndDate: '2026-03-16T00:00:00' }, true],
    ['an undated one outside a date range', { openRange: 'week' }, {}, false],
  ]
  it.each(cases)('%s', (_, fields, record, expected) => {
    expect(passesQuadrantFilter(todo(record), view(fields), context)).toBe(expected)
  })

  it('lists matching steps and their ancestors as context', () => {
    const steps = [
      { id: 'a', parentStepId: null, isDone: false },
      { id: 'b', parentStepId: 'a', isDone: true, completedAt: '2026-03-10T08:00:00' },
      { id: 'c', parentStepId: 'a', isDone: true, completedAt: '2026-03-01T08:00:00' },
      { id: 'd', parentStepId: null, isDone: false },
    ]
    const ids = (result: { matches: { id: string }[]; context: { id: string }[] }) => [result.matches.map((s) => s.id), result.context.map((s) => s.id)]
    expect(ids(quadrantStepFilter(steps, view({ status: 'done' }), today))).toEqual([['b'], ['a']])
    expect(ids(quadrantStepFilter(steps, view(), today))).toEqual([['a', 'b', 'd'], []])
  })

  it('new to-do defaults under filters', () => {
    const defaults = quadrantRulesFrom({})
    const advanced = quadrantRulesFrom({ mode: 'advanced' })
    const cases: [string, ReturnType<typeof quadrantRulesFrom>, string, Record<string, unknown>, unknown][] = [
      ['default rules take the list and the tag', defaults, 'important-urgent', { listIds: ['work'], tagIds: ['t2'] }, { priority: 3, dueDate: null, tagIds: ['t2'], listId: 'work' }],
      ['a date range moves the day into it', advanced, 'important-not-urgent', { openRange: 'nextWeek' }, { priority: 3, dueDate: '2026-03-16T00:00:00', tagIds: [], listId: '__default__' }],
      ['nothing urgent fits next week', advanced, 'important-urgent', { openRange: 'nextWeek' }, null],
      ['only completed shown', defaults, 'important-urgent', { status: 'done' }, null],
      ['an invalid view', defaults, 'important-urgent', { openRange: 'relative', relativeStart: 3, relativeEnd: 1 }, null],
    ]
    for (const [name, rules, quadrant, fields, expected] of cases) expect(quadrantDraftFields(quadrant as never, rules, view(fields), context), name).toEqual(expected)
  })
})
