import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../../model/records'
import { todoRecord as todo } from '../test-records'
import { boardLists, boardRows, canReorder, effectiveSort, type BoardContext } from './board'

const context = (fields: Partial<BoardContext> = {}): BoardContext => ({
  scope: 'today', today: '2026-03-10', selectedDate: '2026-03-10', monthSelectedDate: null, monthStart: '2026-03-01', monthEnd: '2026-03-31',
  listFilter: 'open', overdueMode: 'show', dateMode: 'plan', sort: effectiveSort({ todoListSortMode: 'schedule' }), ...fields,
})

const ids = (list: TodoRecord[]) => list.map((t) => t.id)

describe('today board', () => {
  const overdue = todo('overdue', { dueDate: '2026-03-09T18:00:00', scheduleHasTime: true, sortOrder: 4 })
  const span = todo('span', { dueDate: '2026-03-09T09:00:00', dueEndDate: '2026-03-11T17:00:00', scheduleHasTime: true, sortOrder: 3 })
  const timed = todo('timed', { dueDate: '2026-03-10T09:00:00', scheduleHasTime: true, sortOrder: 2 })
  const allDay = todo('all-day', { dueDate: '2026-03-10T00:00:00', sortOrder: 1 })
  const undated = todo('undated', { sortOrder: 0 })
  const done = todo('done', { dueDate: '2026-03-10T00:00:00', isDone: true, completedAt: '2026-03-10T08:00:00' })
  const all = [allDay, undated, timed, done, span, overdue]

  it('orders overdue, ongoing spans, timed and all-day in mode "schedule"', () => {
    const lists = boardLists(boardRows(all), context())
    expect(ids(lists.open)).toEqual(['overdue', 'span', 'timed', 'all-day'])
    expect(ids(lists.completed)).toEqual(['done'])
  })

  const cases: [string, Partial<BoardContext>, string[]][] = [
    ['overdue mode "keep" leaves overdue ones out', { overdueMode: 'keep' }, ['span', 'timed', 'all-day']],
    ['the sub-filter "overdue"', { overdueMode: 'keep', listFilter: 'overdue' }, ['overdue']],
    ['the sub-filter "today" keeps only today\'s', { listFilter: 'today' }, ['span', 'timed', 'all-day']],
    ['the sub-filter "undated"', { listFilter: 'undated' }, ['undated']],
    ['scope unplanned', { scope: 'unplanned' }, ['undated']],
    ['scope week on the 11th', { scope: 'week', selectedDate: '2026-03-11' }, ['span']],
    ['scope month by creation order', { scope: 'month', sort: effectiveSort({ todoListSortMode: 'default' }) }, ['all-day', 'timed', 'span', 'overdue']],
  ]
  it.each(cases)('%s', (_, fields, expected) => {
    expect(ids(boardLists(boardRows(all), context(fields)).open)).toEqual(expected)
  })

  // Each scope asks a completed row only whether it was completed in the scope's time.
  const doneUndated = todo('done-undated', { isDone: true, completedAt: '2026-03-10T07:00:00' })
  const doneEarlier = todo('done-earlier', { dueDate: '2026-03-02T00:00:00', isDone: true, completedAt: '2026-03-11T07:00:00' })
  const listed = todo('listed', { dueDate: '2026-02-02T00:00:00', isDone: true, completedAt: '2026-02-02T07:00:00', listId: 'list-a' })
  const completedCases: [string, Partial<BoardContext>, string[]][] = [
    ['today', {}, ['done', 'done-undated']],
    ['scope unplanned', { scope: 'unplanned' }, ['done-undated']],
    ['scope week on the 2nd', { scope: 'week', selectedDate: '2026-03-02' }, ['done-earlier']],
    ['scope month', { scope: 'month' }, ['done', 'done-undated', 'done-earlier']],
    ['scope month, the 2nd chosen', { scope: 'month', monthSelectedDate: '2026-03-02' }, ['done-earlier']],
    ['a list of its own', { scope: 'custom', activeListId: 'list-a' }, ['listed']],
  ]
  it.each(completedCases)('completed rows of %s', (_, fields, expected) => {
    const lists = boardLists(boardRows([...all, doneUndated, doneEarlier, listed]), context(fields))
    expect(ids(lists.completed).sort()).toEqual([...expected].sort())
  })

  it('gives a dated step a row of its own', () => {
    const owner = todo('owner', { steps: [{ id: 's', title: '步骤', isDone: false, notes: '', priority: 2, dueDate: '2026-03-10T00:00:00', remindAt: null, reminderFired: false }] })
    const rows = boardRows([owner])
    expect(rows.map((r) => [r.id, r.ownerTodoId ?? null, r.priority])).toEqual([['owner', null, 0], ['child:owner:s', 'owner', 2]])
  })
})

describe('manual reordering', () => {
  const cases: [string, string, Partial<TodoRecord>, Partial<TodoRecord>, boolean][] = [
    ['across priorities in mode "priority"', 'priority', { priority: 3 }, { priority: 2 }, false],
    ['within one priority', 'priority', { priority: 2 }, { priority: 2 }, true],
    ['open with completed', 'default', {}, { isDone: true }, false],
    ['pinned with unpinned', 'default', { isPinned: true }, {}, false],
    ['different times in mode "schedule"', 'schedule', { dueDate: '2026-03-10T09:00:00', scheduleHasTime: true }, { dueDate: '2026-03-10T10:00:00', scheduleHasTime: true }, false],
    ['equal times in mode "schedule"', 'schedule', { dueDate: '2026-03-10T09:00:00', scheduleHasTime: true }, { dueDate: '2026-03-10T09:00:00', scheduleHasTime: true }, true],
  ]
  it.each(cases)('%s', (_, mode, a, b, allowed) => {
    expect(canReorder(todo('a', a), todo('b', b), { sort: effectiveSort({ todoListSortMode: mode }), day: '2026-03-10' })).toBe(allowed)
  })

  it('in the append arrangement only pinned ones move', () => {
    const sort = effectiveSort({ todoListSortMode: 'default', appendNewTodos: true })
    expect(canReorder(todo('a'), todo('b'), { sort, day: '2026-03-10' })).toBe(false)
    expect(canReorder(todo('a', { isPinned: true }), todo('b', { isPinned: true }), { sort, day: '2026-03-10' })).toBe(true)
  })
})
