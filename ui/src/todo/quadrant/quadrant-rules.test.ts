import { describe, expect, it } from 'vitest'
import { todoRecord } from '../../stores/app/test-records'
import { quadrantRulesFrom } from '../../stores/app/rules/quadrant-classification'
import type { TodoRecord } from '../../model/records'
import { compareQuadrantItems, dragContext, dropTargetAt, groupQuadrants, moveScheduleText, planQuadrantMove, quadrantsLostByRules, splitTitleOperands, type DragContext } from './quadrant-rules'
import { openRangeChoices, relativeDayChoices, shownQuadrantSortMode, sourceChoices, sourceSummary } from './dialog-rules'

// Tuesday 10 March 2026: the week ends on the 15th, the month on the 31st.
const TODAY = '2026-03-10'
const todo = (id: string, fields: Partial<TodoRecord> = {}) => todoRecord(id, { createdAt: '2026-03-01T09:00:00', ...fields })
const DEFAULT = quadrantRulesFrom({})
const ADVANCED = quadrantRulesFrom({ mode: 'advanced' })

describe('compareQuadrantItems', () => {
  const items = [
    todo('a', { createdAt: '2026-03-03T09:00:00', sortOrder: 2, priority: 1, dueDate: '2026-03-12T00:00:00' }),
    todo('b', { createdAt: '2026-03-01T09:00:00', sortOrder: 3, priority: 3, dueDate: '2026-03-10T15:00:00', scheduleHasTime: true }),
    todo('c', { createdAt: '2026-03-02T09:00:00', sortOrder: 1, priority: 2 }),
    todo('d', { isDone: true, completedAt: '2026-03-09T08:00:00', sortOrder: 0 }),
    todo('e', { isDone: true, completedAt: '2026-03-10T08:00:00', sortOrder: 9 }),
    todo('p1', { isPinned: true, pinOrder: 1, sortOrder: 8 }),
    todo('p2', { isPinned: true, pinOrder: 5, sortOrder: 9 }),
  ]
  it.each([
    ['manual', ['p2', 'p1', 'c', 'a', 'b', 'e', 'd']],
    ['creation-ascending', ['p2', 'p1', 'b', 'c', 'a', 'e', 'd']],
    ['created', ['p2', 'p1', 'a', 'c', 'b', 'e', 'd']],
    ['priority', ['p2', 'p1', 'b', 'c', 'a', 'e', 'd']],
    ['schedule', ['p2', 'p1', 'b', 'a', 'c', 'e', 'd']],
    ['deadline', ['p2', 'p1', 'b', 'a', 'c', 'e', 'd']],
    ['time', ['p2', 'p1', 'b', 'a', 'c', 'e', 'd']],
  ])('orders open before completed, pinned first, then by %s', (mode, order) => {
    expect([...items].sort(compareQuadrantItems(mode, TODAY)).map((t) => t.id)).toEqual(order)
  })

  it('breaks ties by sortOrder, then id, and the time key puts an all-day end after a timed one on that day', () => {
    const tied = [todo('y', { sortOrder: 1 }), todo('x', { sortOrder: 1 }), todo('w', { sortOrder: 0 })]
    expect(tied.sort(compareQuadrantItems('priority', TODAY)).map((t) => t.id)).toEqual(['w', 'x', 'y'])
    const day = [todo('allday', { dueDate: '2026-03-11T00:00:00' }), todo('timed', { dueDate: '2026-03-11T20:00:00', scheduleHasTime: true }), todo('span', { dueDate: '2026-03-09T00:00:00', dueEndDate: '2026-03-11T00:00:00' })]
    expect(day.sort(compareQuadrantItems('time', TODAY)).map((t) => t.id)).toEqual(['timed', 'allday', 'span'])
  })
})

describe('planQuadrantMove', () => {
  it.each([
    ['default: the first priority that maps there', DEFAULT, todo('t', { priority: 0 }), 'important-urgent', { priority: 3 }],
    ['default: already there', DEFAULT, todo('t', { priority: 2 }), 'important-not-urgent', {}],
    ['default: a quadrant no priority maps to', quadrantRulesFrom({ priorityMap: { 3: 'important-not-urgent' } }), todo('t'), 'important-urgent', null],
    ['completed', DEFAULT, todo('t', { isDone: true }), 'important-urgent', null],
    ['deleted', DEFAULT, todo('t', { deletedAt: '2026-03-09T08:00:00' }), 'important-urgent', null],
    ['advanced: priority alone when the schedule already is urgent', ADVANCED, todo('t', { dueDate: '2026-03-10T00:00:00' }), 'important-urgent', { priority: 3 }],
    ['advanced: an unscheduled to-do is scheduled today', ADVANCED, todo('t', { priority: 3 }), 'important-urgent', { dueDate: '2026-03-10T00:00:00', dueEndDate: null, priority: 3 }],
    ['advanced: out of the week and past the deadline window', ADVANCED, todo('t', { dueDate: '2026-03-10T00:00:00' }), 'important-not-urgent', { dueDate: '2026-03-17T00:00:00', dueEndDate: null, priority: 3 }],
    [
      'advanced: a timed span keeps its length and times',
      ADVANCED,
      todo('t', { priority: 3, dueDate: '2026-03-20T09:30:00', dueEndDate: '2026-03-21T10:00:00', scheduleHasTime: true }),
      'important-urgent',
      { dueDate: '2026-03-10T09:30:00', dueEndDate: '2026-03-11T10:00:00', scheduleHasTime: true, priority: 3 },
    ],
    ['advanced: nothing is ever urgent', quadrantRulesFrom({ mode: 'advanced', urgentScopes: [], deadlineDays: 0 }), todo('t'), 'urgent-not-important', null],
  ] as const)('%s', (_name, rules, record, quadrant, expected) => {
    expect(planQuadrantMove(record, quadrant, rules, TODAY)).toEqual(expected)
  })

  it('tries the nine day offsets in order and never touches reminders', () => {
    // Urgent only within the month, nothing important: the first offset past the month is +31.
    const rules = quadrantRulesFrom({ mode: 'advanced', urgentScopes: ['month'], deadlineDays: 0, importantPriorities: [] })
    const plan = planQuadrantMove(todo('t', { remindAt: '2026-04-30T08:00:00', dueDate: '2026-05-01T00:00:00' }), 'urgent-not-important', rules, TODAY)
    expect(plan).toEqual({ dueDate: '2026-03-10T00:00:00', dueEndDate: null, priority: 0 })
    const notUrgent = planQuadrantMove(todo('t', { dueDate: '2026-03-10T00:00:00' }), 'not-important-not-urgent', rules, TODAY)
    expect(notUrgent).toEqual({ dueDate: '2026-04-10T00:00:00', dueEndDate: null, priority: 0 })
  })
})

describe('moveScheduleText', () => {
  it.each([
    ['all-day today', { dueDate: '2026-03-10T00:00:00', dueEndDate: null }, false, '今天'],
    ['all-day another day', { dueDate: '2026-05-03T00:00:00', dueEndDate: null }, false, '5月3日'],
    ['all-day span', { dueDate: '2026-05-03T00:00:00', dueEndDate: '2026-05-05T00:00:00' }, false, '5月3日—5月5日'],
    ['timed', { dueDate: '2026-05-03T09:30:00', dueEndDate: null }, true, '2026.05.03 9:30'],
    ['timed, same-day end', { dueDate: '2026-05-03T09:30:00', dueEndDate: '2026-05-03T11:05:00' }, true, '2026.05.03 9:30 - 11:05'],
    ['timed, next-day end', { dueDate: '2026-05-03T21:00:00', dueEndDate: '2026-05-04T01:00:00' }, true, '2026.05.03 21:00 - 2026.05.04 1:00'],
  ])('%s', (_name, changes, timed, shown) => {
    expect(moveScheduleText(changes, timed, TODAY)).toBe(shown)
  })
})

describe('splitTitleOperands', () => {
  it.each([
    ['a sum', '12+34-5', ['12', '+34', '-5']],
    ['signs and brackets', '3×-2=(4÷2)', ['3', '×-2', '=(4', '÷2)']],
    ['power and units', '5㎡**2^3', ['5㎡', '**2', '^3']],
    ['no cut after a blank', '2 ^3', ['2 ^3']],
    ['a date stays whole', '2024-05-03 交付 3+4', ['2024-05-03 交付 3', '+4']],
    ['an exponent is one number', '1e-5', ['1e-5']],
    ['an operator at the start or after a space', '-3 + 4', ['-3 + 4']],
    ['words around a dash', 'A-B 方案', ['A-B 方案']],
    ['full-width', '50％＝（1/2）', ['50％', '＝（1', '/2）']],
  ])('%s', (_name, title, pieces) => {
    expect(splitTitleOperands(title)).toEqual(pieces)
    expect(splitTitleOperands(title).join('')).toBe(title)
  })
})

describe('grouping and the drag target', () => {
  const todos = [todo('hi', { priority: 3 }), todo('mid', { priority: 2 }), todo('done', { priority: 3, isDone: true, completedAt: '2026-03-10T08:00:00' }), todo('gone', { priority: 3, deletedAt: '2026-03-10T08:00:00' })]
  const context = { today: TODAY, lists: [], tagIds: new Set<string>() }

  it('places each to-do the view passes in one quadrant and counts open and completed', () => {
    const result = groupQuadrants(todos, DEFAULT, { sortMode: 'manual', status: 'both', completedRange: 'today' }, context)
    expect(result.groups['important-urgent'].map((t) => t.id)).toEqual(['hi', 'done'])
    expect(result.groups['important-not-urgent'].map((t) => t.id)).toEqual(['mid'])
    expect([result.open, result.done]).toEqual([2, 1])
    expect(groupQuadrants(todos, DEFAULT, { status: 'open' }, context).done).toBe(0)
  })

  const manualDrag = (): DragContext => {
    const { groups } = groupQuadrants(todos, DEFAULT, {}, context)
    return dragContext(todos[1]!, groups, 'important-not-urgent', DEFAULT, TODAY, true)
  }
  it.each([
    ['an open row, upper half', { quadrant: 'important-urgent', row: { id: 'hi', done: false, above: true } }, { quadrant: 'important-urgent', targetId: 'hi', side: 'before', empty: false }],
    ['an open row, lower half', { quadrant: 'important-urgent', row: { id: 'hi', done: false, above: false } }, { quadrant: 'important-urgent', targetId: 'hi', side: 'after', empty: false }],
    ['a completed row', { quadrant: 'important-urgent', row: { id: 'done', done: true, above: true } }, null],
    ['the dragged row', { quadrant: 'important-not-urgent', row: { id: 'mid', done: false, above: true } }, null],
    ['empty space: after the last open row', { quadrant: 'important-urgent', row: null }, { quadrant: 'important-urgent', targetId: 'hi', side: 'after', empty: false }],
    ['its own quadrant without others: the card', { quadrant: 'important-not-urgent', row: null }, { quadrant: 'important-not-urgent', targetId: null, side: 'after', empty: true }],
    ['nothing under the pointer', null, null],
  ] as const)('manual sort, over %s', (_name, hit, expected) => {
    expect(dropTargetAt(manualDrag(), hit)).toEqual(expected)
  })

  it('offers neither its own quadrant without manual sort nor a quadrant no change reaches', () => {
    const { groups } = groupQuadrants(todos, DEFAULT, {}, context)
    const sorted = dragContext(todos[1]!, groups, 'important-not-urgent', DEFAULT, TODAY, false)
    expect(dropTargetAt(sorted, { quadrant: 'important-not-urgent', row: null })).toBeNull()
    expect(dropTargetAt(sorted, { quadrant: 'urgent-not-important', row: null })?.empty).toBe(true)
    const narrow = quadrantRulesFrom({ priorityMap: { 3: 'important-not-urgent', 1: 'important-not-urgent' } })
    const blocked = dragContext(todos[1]!, groups, 'important-not-urgent', narrow, TODAY, true)
    expect(dropTargetAt(blocked, { quadrant: 'important-urgent', row: { id: 'hi', done: false, above: true } })).toBeNull()
  })

  it('names the quadrants that new rules leave without an add button', () => {
    expect(quadrantsLostByRules(DEFAULT, quadrantRulesFrom({ priorityMap: { 3: 'urgent-not-important', 1: 'not-important-not-urgent' } }), TODAY)).toEqual(['important-urgent'])
    expect(quadrantsLostByRules(DEFAULT, ADVANCED, TODAY)).toEqual([])
  })
})

describe('dialog choices', () => {
  it.each([
    ['time', 'deadline'],
    ['created', 'manual'],
    [undefined, 'manual'],
    ['priority', 'priority'],
    ['creation-ascending', 'creation-ascending'],
  ])('sort %s shows as %s', (stored, shown) => {
    expect(shownQuadrantSortMode(stored)).toBe(shown)
  })

  it('keeps stored relative days outside −30…30 among the choices, each once, ascending', () => {
    const choices = relativeDayChoices(-60, 90)
    expect(choices).toHaveLength(63)
    expect([choices[0], choices.at(-1)]).toEqual([
      { value: -60, label: '往前第60天' },
      { value: 90, label: '往后第90天' },
    ])
    expect(relativeDayChoices(0, 7)).toHaveLength(61)
    expect(relativeDayChoices(-1, 1).filter((c) => Math.abs(c.value) <= 1).map((c) => c.label)).toEqual(['昨天', '今天', '明天'])
  })

  it('offers the older date ranges only while they are chosen', () => {
    const values = (current: string) => openRangeChoices(current).map((c) => c.value)
    expect(values('all')).not.toContain('next7')
    expect(values('all')).not.toContain('custom')
    expect(values('next7')).toContain('next7')
    expect(values('custom')).toContain('custom')
  })

  it('keeps a deleted selection as its own choice and summarises the selection', () => {
    const choices = sourceChoices([{ id: 'l1', name: '工作', color: '#f00' }], ['gone', 'l1'])
    expect(choices).toEqual([
      { value: 'l1', label: '工作', color: '#f00' },
      { value: 'gone', label: '已删除的项目' },
    ])
    expect([sourceSummary(choices, [], '所有'), sourceSummary(choices, ['gone'], '所有'), sourceSummary(choices, ['gone', 'l1'], '所有')]).toEqual(['所有', '已删除的项目', '已选 2'])
  })
})
