import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../../native/bridge'
import { resetAppStoreEnvironment } from './environment'
import { occurrenceDayOf } from './rules/repeat'
import { catchUpSeries } from './rules/series'
import { createTestStore } from './testing'

// Tuesday 10 March 2026.
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 10, 10, 0, 0) })
})

afterEach(() => {
  vi.useRealTimers()
  setPageBridge(undefined)
  resetAppStoreEnvironment()
})

async function ready() {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], settings: { todoDateMode: 'plan' } } })
  await test.store.initialize()
  return test.store
}

type Store = Awaited<ReturnType<typeof ready>>

function dailySeries(store: Store, firstDay: string, ahead = 0) {
  const todo = store.addTodoWithDetails({ title: '晨跑', dueDate: `${firstDay}T00:00:00`, remindAt: `${firstDay}T07:00:00`, repeatRule: 'daily' }, true)!
  if (ahead) store.updateTodo(todo.id, { repeatAheadCount: ahead })
  return todo.repeatSeriesId!
}

const onDay = (store: Store, series: string, day: string) => store.snapshot.todos.find((t) => t.repeatSeriesId === series && t.repeatOccurrenceDate === day)
const days = (store: Store, series: string) => store.snapshot.todos.filter((t) => t.repeatSeriesId === series).map((t) => t.repeatOccurrenceDate).sort()

describe('catch-up', () => {
  it('creates the missing days up to today and never brings back one deleted for good', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-07')
    expect(store.ensureCalendarRepeatOccurrences()).toBe(3)
    expect(days(store, series)).toEqual(['2026-03-07', '2026-03-08', '2026-03-09', '2026-03-10'])
    expect(onDay(store, series, '2026-03-09')).toMatchObject({ id: `occ:${series}:2026-03-09`, remindAt: '2026-03-09T07:00:00', isDone: false })

    store.permanentlyDeleteTodos([`occ:${series}:2026-03-09`])
    expect(store.ensureCalendarRepeatOccurrences()).toBe(0)
    expect(days(store, series)).toEqual(['2026-03-07', '2026-03-08', '2026-03-10'])
  })

  it('stops a pass at 400 and continues 16 ms later', async () => {
    const store = await ready()
    const series = dailySeries(store, '2024-10-27') // 499 days before today
    expect(store.ensureCalendarRepeatOccurrences()).toBe(400)
    expect(days(store, series)).toHaveLength(401)
    vi.advanceTimersByTime(16)
    expect(days(store, series)).toHaveLength(500)
    expect(days(store, series).at(-1)).toBe('2026-03-10')
    vi.advanceTimersByTime(1000)
    expect(days(store, series)).toHaveLength(500)
  })

  it('caps the pure pass whatever the number of series', async () => {
    const store = await ready()
    for (let i = 0; i < 3; i++) dailySeries(store, '2025-10-01') // 160 days each
    const context = { today: '2026-03-10', now: '2026-03-10T10:00:00.000', nowIso: new Date().toISOString(), suppressed: new Set<string>() }
    const first = catchUpSeries(store.snapshot.todos, '2026-03-10', context)
    expect([first.created.length, first.more]).toEqual([400, true])
    const second = catchUpSeries([...store.snapshot.todos, ...first.created], '2026-03-10', context)
    expect([second.created.length, second.more]).toEqual([80, false])
  })
})

describe('propagation', () => {
  it("carries today's new title to later stored and projected occurrences, not to earlier ones", async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-09', 5)
    store.ensureCalendarRepeatOccurrences()
    const tomorrow = store.resolveRepeatTodo(`occ:${series}:2026-03-11`)!
    expect(tomorrow.title).toBe('晨跑')
    store.updateTodo(`occ:${series}:2026-03-10`, { title: '夜跑' })

    expect(onDay(store, series, '2026-03-09')!.title).toBe('晨跑')
    expect(onDay(store, series, '2026-03-11')!.title).toBe('夜跑')
    const view = store.repeatViewTodos('2026-03-09', '2026-03-14').filter((t) => t.repeatSeriesId === series)
    expect(view.map((t) => [t.repeatOccurrenceDate, t.title]).sort()).toEqual([
      ['2026-03-09', '晨跑'],
      ['2026-03-10', '夜跑'],
      ['2026-03-11', '夜跑'],
      ['2026-03-12', '夜跑'],
      ['2026-03-13', '夜跑'],
      ['2026-03-14', '夜跑'],
    ])
    expect(view.find((t) => t.repeatOccurrenceDate === '2026-03-12')).toMatchObject({ id: `occ:${series}:2026-03-12`, remindAt: '2026-03-12T07:00:00' })
  })

  it('shows no future projections while projection ahead is off', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-09')
    const view = store.repeatViewTodos('2026-03-09', '2026-03-14').filter((t) => t.repeatSeriesId === series)
    expect(view.map((t) => occurrenceDayOf(t))).toEqual(['2026-03-09', '2026-03-10'])
  })

  it('removing the rule deletes untouched future occurrences and keeps edited ones as plain to-dos', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-10', 5)
    store.resolveRepeatTodo(`occ:${series}:2026-03-11`)
    store.resolveRepeatTodo(`occ:${series}:2026-03-12`)
    store.updateTodo(`occ:${series}:2026-03-12`, { title: '改过的' })
    const first = store.snapshot.todos.find((t) => t.repeatSeriesId === series && !t.id.startsWith('occ:'))!
    store.updateTodo(first.id, { repeatRule: null })

    const ids = store.snapshot.todos.map((t) => t.id)
    expect(ids).not.toContain(`occ:${series}:2026-03-11`)
    expect(store.snapshot.settings.repeatSuppressedOccurrences).toContain(`occ:${series}:2026-03-11`)
    expect(store.snapshot.todos.find((t) => t.id === `occ:${series}:2026-03-12`)).toMatchObject({
      title: '改过的', repeatRule: null, repeatSeriesId: null, repeatParentId: null, repeatOccurrenceDate: null, remindAt: null,
    })
    expect(store.snapshot.todos.some((t) => t.repeatSeriesId === series)).toBe(false)
  })

  it('setting repeatUntil to today removes the untouched occurrences after today', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-10', 5)
    store.resolveRepeatTodo(`occ:${series}:2026-03-11`)
    store.updateTodo(store.snapshot.todos[0]!.id, { repeatUntil: '2026-03-10' })
    expect(days(store, series)).toEqual(['2026-03-10'])
  })
})

describe('back-fill', () => {
  it('creates the past days of a custom rule in slices of 16, marked as already reminded', async () => {
    const store = await ready()
    const rule = `custom:${JSON.stringify({ range: 'dates', start: '2026-01-09', end: '2026-12-31', frequency: 'daily', backfillUntil: '2026-03-09' })}`
    const todo = store.addTodoWithDetails({ title: '打卡', dueDate: '2026-01-09T00:00:00', remindAt: '2026-01-09T08:00:00', repeatRule: rule }, true)!
    const series = todo.repeatSeriesId!
    expect(days(store, series)).toHaveLength(1)
    vi.advanceTimersByTime(0)
    expect(days(store, series)).toHaveLength(17)
    vi.runAllTimers()
    expect(days(store, series)).toHaveLength(60)
    expect(days(store, series).at(-1)).toBe('2026-03-09')
    expect(onDay(store, series, '2026-02-01')).toMatchObject({ reminderFired: true, remindAt: '2026-02-01T08:00:00' })
  })
})

describe('after-week', () => {
  it('completing on 10 March creates 17 March; reopening removes it', async () => {
    const store = await ready()
    const todo = store.addTodoWithDetails({ title: '浇花', dueDate: '2026-03-10T00:00:00', repeatRule: 'after-week' })!
    store.toggleTodo(todo.id)
    const next = store.snapshot.todos.find((t) => t.repeatParentId === todo.id)!
    expect(next).toMatchObject({ dueDate: '2026-03-17T00:00:00', repeatOccurrenceDate: '2026-03-17', isDone: false })
    store.toggleTodo(todo.id)
    expect(store.snapshot.todos.map((t) => t.id)).toEqual([todo.id])
  })
})
