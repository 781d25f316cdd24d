import { describe, expect, it, vi } from 'vitest'
import type { TodoStep } from '../../model/records'
import { holidayLookupFrom, occurrenceDayOf } from './rules/repeat'
import { catchUpSeries } from './rules/series'
import { createTestStore, startPlanStore, useStoreTestClock } from './testing'

// Tuesday 10 March 2026.
useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

const ready = async () => (await startPlanStore()).store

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

  it('a pass spends a bounded walk on complete series and the next resumes where it stopped', async () => {
    const store = await ready()
    const series = ['2026-03-01', '2026-03-01', '2026-03-08'].map((day) => dailySeries(store, day))
    const context = { today: '2026-03-10', now: '2026-03-10T10:00:00.000', nowIso: new Date().toISOString(), suppressed: new Set<string>() }
    const passes: [number, boolean, number][] = []
    let todos = [...store.snapshot.todos]
    let from = 0
    for (let pass = 0; pass < 5; pass++) {
      const result = catchUpSeries(todos, '2026-03-10', context, 400, { from, budget: 5 })
      passes.push([result.created.length, result.more, result.resume])
      todos = [...todos, ...result.created]
      if (!result.more) break
      from = result.resume
    }
    // One series is always walked whole; the next waits for the following pass.
    expect(passes).toEqual([[9, true, 1], [9, true, 2], [2, false, 0]])
    expect(series.map((id) => todos.filter((t) => t.repeatSeriesId === id).length)).toEqual([10, 10, 3])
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
    expect(store.addAdvancedReminder(`occ:${series}:2026-03-12`, { remindAt: '2026-03-12T12:00:00' })).not.toBeNull()
    const first = store.snapshot.todos.find((t) => t.repeatSeriesId === series && !t.id.startsWith('occ:'))!
    store.updateTodo(first.id, { repeatRule: null })
    // The later members lose their advanced reminders and plans with their base reminder.
    expect(store.advancedReminders.filter((r) => r.todoId !== first.id)).toEqual([])
    expect(Object.values(store.snapshot.settings.cloudReminderPlans as Record<string, { todoId: string }>).map((p) => p.todoId).filter((id) => id !== first.id)).toEqual([])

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
    // Already reminded means nothing waits in the reminder centre.
    expect(store.pendingReminderMessages).toEqual([])
  })

  it("silences the source's steps and their advanced reminders when its day has passed", async () => {
    const store = await ready()
    const todo = store.addTodoWithDetails({ title: '打卡', dueDate: '2026-01-09T00:00:00' }, true)!
    const step = store.addTodoStep(todo.id, '签到')!
    store.snapshot.todos[0]!.steps[0]!.advancedReminders = [{ id: 'r', remindAt: '2026-01-09T07:45:00', status: 'scheduled' }]
    const rule = `custom:${JSON.stringify({ range: 'dates', start: '2026-01-09', end: '2026-12-31', frequency: 'daily', backfillUntil: '2026-01-12' })}`
    store.updateTodo(todo.id, { repeatRule: rule })
    expect(store.snapshot.todos[0]!.steps[0]).toMatchObject({ id: step.id, reminderFired: true, advancedReminders: [{ id: 'r', status: 'dismissed' }] })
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

describe('removing an occurrence', () => {
  // What the occurrence owns besides itself: advanced reminders (copies, armed follow-ups, snoozes),
  // plan entries and stored messages.
  const leftovers = (store: Store, id: string) => ({
    reminders: store.snapshot.advancedReminders.filter((r) => r.todoId === id).map((r) => r.id),
    plans: Object.entries(store.snapshot.settings.cloudReminderPlans as Record<string, { todoId: string }>).filter(([, p]) => p.todoId === id).map(([k]) => k),
    messages: ((store.snapshot.settings.reminderMessages ?? []) as { todoId: string; id: string }[]).filter((m) => m.todoId === id).map((m) => m.id),
  })

  // A source with a plan and a follow-up interval, and its occurrence holding copies of both, an
  // armed follow-up, a snooze and a message.
  async function decorated(afterWeek: boolean) {
    const store = await ready()
    const rule = afterWeek ? 'after-week' : 'daily'
    const source = store.addTodoWithDetails({ title: '浇花', dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T18:00:00', repeatRule: rule }, true)!
    store.addAdvancedReminder(source.id, { remindAt: '2026-03-10T17:45:00', kind: 'advance', offsetMinutes: 15 })
    store.setTodoFollowUp(source.id, 30)
    let occurrence
    if (afterWeek) {
      store.toggleTodo(source.id)
      occurrence = store.snapshot.todos.find((t) => t.repeatParentId === source.id)!
    } else {
      store.updateTodo(source.id, { repeatAheadCount: 3 })
      occurrence = store.resolveRepeatTodo(`occ:${source.repeatSeriesId}:2026-03-12`)!
    }
    store.armTodoFollowUp(occurrence.id)
    store.snoozeTodoReminder(occurrence.id, 10)
    store.recordReminderMessage(occurrence.id, occurrence.remindAt!)
    return { store, source: store.snapshot.todos.find((t) => t.id === source.id)!, occurrence }
  }

  const paths: [string, boolean, (store: Store, source: { id: string; repeatSeriesId: string | null }, id: string) => void][] = [
    ['reopening an after-week to-do', true, (store, source) => store.toggleTodo(source.id)],
    ['removing the rule', false, (store, source) => store.updateTodo(source.id, { repeatRule: null })],
    ['deleting it for good', false, (store, _source, id) => store.permanentlyDeleteTodos([id])],
    ['an end date before it', false, (store, source) => store.updateTodo(source.id, { repeatUntil: '2026-03-11' })],
    ['the catch-up after the end date moved', false, (store, source) => {
      for (const t of store.snapshot.todos) if (t.repeatSeriesId === source.repeatSeriesId) t.repeatUntil = '2026-03-11'
      store.ensureCalendarRepeatOccurrences()
    }],
  ]

  it.each(paths)('%s takes its reminders, plans and messages along', async (_name, afterWeek, remove) => {
    const { store, source, occurrence } = await decorated(afterWeek)
    const before = leftovers(store, occurrence.id)
    expect([before.reminders.length >= 3, before.plans.length, before.messages.length]).toEqual([true, 1, 1])
    const kept = leftovers(store, source.id)
    remove(store, source, occurrence.id)
    expect(store.snapshot.todos.some((t) => t.id === occurrence.id)).toBe(false)
    expect(leftovers(store, occurrence.id)).toEqual({ reminders: [], plans: [], messages: [] })
    expect(leftovers(store, source.id).plans).toEqual(kept.plans)
  })
})

describe('reminders of series members', () => {
  it('a new occurrence takes copies of its source plans', async () => {
    const store = await ready()
    vi.setSystemTime(new Date(2026, 2, 8, 6, 0, 0))
    const series = dailySeries(store, '2026-03-08')
    const first = store.snapshot.todos.find((t) => t.repeatSeriesId === series)!
    const plan = store.addAdvancedReminder(first.id, { remindAt: '2026-03-08T06:45:00', kind: 'advance', offsetMinutes: 15 })!
    vi.setSystemTime(new Date(2026, 2, 10, 10, 0, 0))
    store.ensureCalendarRepeatOccurrences()
    const copies = store.advancedReminders.filter((r) => r.sourcePlanId === plan.id).map((r) => [r.id, r.remindAt, r.status])
    expect(copies).toEqual([
      [`occ:${series}:2026-03-09:rem:${plan.id}`, '2026-03-09T06:45:00.000', 'scheduled'],
      [`occ:${series}:2026-03-10:rem:${plan.id}`, '2026-03-10T06:45:00.000', 'scheduled'],
    ])
    store.ensureCalendarRepeatOccurrences()
    expect(store.advancedReminders.filter((r) => r.sourcePlanId === plan.id)).toHaveLength(2)
  })

  it('a reminder added to today carries to later stored members but not to earlier ones', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-09', 3)
    store.ensureCalendarRepeatOccurrences()
    const today = onDay(store, series, '2026-03-10')!
    const tomorrow = store.resolveRepeatTodo(`occ:${series}:2026-03-11`)!
    store.addAdvancedReminder(today.id, { remindAt: '2026-03-10T18:00:00' })
    const owners = store.advancedReminders.map((r) => [r.todoId, r.remindAt])
    expect(owners).toEqual([
      [today.id, '2026-03-10T18:00:00.000'],
      [tomorrow.id, '2026-03-11T18:00:00.000'],
    ])
    store.updateTodo(today.id, { remindAt: '2026-03-10T08:00:00' })
    expect(onDay(store, series, '2026-03-11')!.remindAt).toBe('2026-03-11T08:00:00')
    expect(onDay(store, series, '2026-03-09')!.remindAt).toBe('2026-03-09T07:00:00')
  })
})

describe('step reminders of series members', () => {
  // A daily to-do from 8 March with a step reminded at 18:00 and a step plan at 17:00.
  async function withStepPlan() {
    const store = await ready()
    vi.setSystemTime(new Date(2026, 2, 8, 6, 0, 0))
    const todo = store.addTodoWithDetails({ title: '晨跑', dueDate: '2026-03-08T00:00:00', remindAt: '2026-03-08T07:00:00', repeatRule: 'daily' }, true)!
    const step = store.addTodoStep(todo.id, '热身')!
    store.updateTodoStep(todo.id, step.id, { remindAt: '2026-03-08T18:00:00' })
    const plan = store.addStepAdvancedReminder(todo.id, step.id, { remindAt: '2026-03-08T17:00:00' })!
    vi.setSystemTime(new Date(2026, 2, 10, 10, 0, 0))
    return { store, todo, plan, series: todo.repeatSeriesId! }
  }

  const ways: [string, (store: Store, todoId: string, series: string) => void][] = [
    ['the catch-up', (store) => void store.ensureCalendarRepeatOccurrences()],
    ['completing the occurrence before', (store, _id, series) => {
      store.ensureCalendarRepeatOccurrences('2026-03-09', '2026-03-09')
      store.toggleTodo(`occ:${series}:2026-03-09`)
      store.ensureCalendarRepeatOccurrences()
    }],
    ['a to-do reminder carried to later members', (store, id, series) => {
      vi.setSystemTime(new Date(2026, 2, 8, 6, 0, 0))
      store.updateTodo(id, { repeatAheadCount: 3 })
      store.resolveRepeatTodo(`occ:${series}:2026-03-10`)
      store.addAdvancedReminder(id, { remindAt: '2026-03-08T12:00:00' })
      vi.setSystemTime(new Date(2026, 2, 10, 10, 0, 0))
    }],
  ]
  it.each(ways)('after %s a new occurrence has the step plan on its step only', async (_name, make) => {
    const { store, todo, plan, series } = await withStepPlan()
    make(store, todo.id, series)
    const occurrence = onDay(store, series, '2026-03-10')!
    expect(store.advancedReminders.filter((r) => r.todoId === occurrence.id).map((r) => r.label)).not.toContain('子任务提醒')
    expect(store.advancedReminders.some((r) => r.sourcePlanId === plan.id || r.id.endsWith(`:rem:${plan.id}`))).toBe(false)
    expect(occurrence.steps[0]!.advancedReminders!.map((r) => [r.id, r.remindAt, r.status])).toEqual([
      [`${occurrence.steps[0]!.id}:rem:0`, '2026-03-10T17:00:00.000', 'scheduled'],
    ])
  })

  it('a step plan is timed from its step when looking for reminders due before their day', async () => {
    const { store, todo } = await withStepPlan()
    const step = store.snapshot.todos.find((t) => t.id === todo.id)!.steps[0]!
    step.advancedReminders = [{ ...step.advancedReminders![0]!, kind: 'advance', offsetMinutes: 60 }]
    store.snapshot.settings.cloudReminderPlans = Object.fromEntries(
      Object.entries(store.snapshot.settings.cloudReminderPlans as Record<string, object>).map(([id, p]) => [id, { ...p, kind: 'advance', offsetMinutes: 60 }]),
    )
    // An hour before the step's reminder lies on the occurrence day (an hour before the to-do's would not).
    store.updateTodo(todo.id, { remindAt: '2026-03-08T00:30:00' })
    store.ensureCalendarRepeatOccurrences()
    expect(store.nextRepeatReminderAt).toBe(Infinity)
  })
})

describe('early creation for reminders', () => {
  it('stores tomorrow when its reminder falls today, once', async () => {
    const store = await ready()
    const todo = store.addTodoWithDetails({ title: '交报告', dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T09:00:00', repeatRule: 'daily' }, true)!
    store.addAdvancedReminder(todo.id, { remindAt: '2026-03-10T20:00:00', kind: 'advance', offsetMinutes: 13 * 60 })
    expect(store.nextRepeatReminderAt).toBe(new Date(2026, 2, 10, 20, 0, 0).getTime())
    expect(store.ensureRepeatReminderOccurrences(new Date(2026, 2, 10, 19, 0, 0).getTime())).toBe(0)
    expect(store.ensureRepeatReminderOccurrences(new Date(2026, 2, 10, 20, 0, 0).getTime())).toBe(1)
    const series = todo.repeatSeriesId!
    expect(onDay(store, series, '2026-03-11')).toMatchObject({ id: `occ:${series}:2026-03-11`, remindAt: '2026-03-11T09:00:00' })
    expect(store.advancedReminders.find((r) => r.todoId === `occ:${series}:2026-03-11`)!.remindAt).toBe('2026-03-10T20:00:00.000')
    expect(store.nextRepeatReminderAt).toBe(new Date(2026, 2, 11, 20, 0, 0).getTime())
    expect(store.ensureRepeatReminderOccurrences(new Date(2026, 2, 10, 21, 0, 0).getTime())).toBe(0)
  })

  it('has nothing upcoming when every reminder lies on the occurrence day, or the next day was deleted for good', async () => {
    const store = await ready()
    const plain = store.addTodoWithDetails({ title: '晨跑', dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T07:00:00', repeatRule: 'daily' }, true)!
    store.updateTodo(plain.id, { repeatAheadCount: 2 })
    expect(store.nextRepeatReminderAt).toBe(Infinity)
    store.addAdvancedReminder(plain.id, { remindAt: '2026-03-10T21:00:00', kind: 'advance', offsetMinutes: 10 * 60 })
    const series = plain.repeatSeriesId!
    store.resolveRepeatTodo(`occ:${series}:2026-03-11`)
    store.permanentlyDeleteTodos([`occ:${series}:2026-03-11`])
    expect(store.nextRepeatReminderAt).toBe(new Date(2026, 2, 11, 21, 0, 0).getTime())
  })
})

describe('rule changes, remarks and calendar moves', () => {
  it('a new rule detaches the later members it no longer produces and gives the rest the rule', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-10', 5)
    const first = store.snapshot.todos[0]!
    for (const day of ['2026-03-11', '2026-03-14']) store.resolveRepeatTodo(`occ:${series}:${day}`)
    store.addAdvancedReminder(`occ:${series}:2026-03-14`, { remindAt: '2026-03-14T12:00:00' })
    store.updateTodo(first.id, { repeatRule: 'weekdays' })
    const saturday = store.snapshot.todos.find((t) => t.id === `occ:${series}:2026-03-14`)!
    expect(saturday).toMatchObject({ repeatRule: null, repeatSeriesId: null, repeatParentId: null, repeatOccurrenceDate: null, remindAt: null })
    expect(store.advancedRemindersForTodo(saturday.id)).toEqual([])
    expect(store.snapshot.todos.find((t) => t.id === `occ:${series}:2026-03-11`)).toMatchObject({ repeatRule: 'weekdays', repeatSeriesId: series })
  })

  it("a changed rule carries the edited member's reminders to the later members that stay", async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-10', 5)
    const first = store.snapshot.todos[0]!
    const plan = store.addAdvancedReminder(first.id, { remindAt: '2026-03-10T20:00:00' })!
    const later = store.resolveRepeatTodo(`occ:${series}:2026-03-12`)!
    store.deleteAdvancedReminder(`${later.id}:rem:${plan.id}`)
    const own = store.addAdvancedReminder(later.id, { remindAt: '2026-03-12T12:00:00' })!
    store.updateTodo(first.id, { repeatRule: 'weekdays' })
    expect(store.advancedRemindersForTodo(later.id).map((r) => [r.sourcePlanId, r.remindAt])).toEqual([[plan.id, '2026-03-12T20:00:00.000']])
    expect(store.snapshot.settings.cloudReminderPlans).not.toHaveProperty(own.id)
  })

  it('a saved remark carries to later members only', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-09', 3)
    store.ensureCalendarRepeatOccurrences()
    store.resolveRepeatTodo(`occ:${series}:2026-03-11`)
    const today = onDay(store, series, '2026-03-10')!
    today.notes = '会议纪要'
    store.markTodoRemarkChanged(today.id)
    expect(days(store, series).map((day) => onDay(store, series, day!)!.notes)).toEqual(['', '会议纪要', '会议纪要'])
    expect(onDay(store, series, '2026-03-10')!.repeatOccurrenceEdited).toBe(true)
  })

  it('moving a member stores the next day pinned to the content it had', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-10', 3)
    const first = store.snapshot.todos[0]!
    expect(store.moveCalendarTodo(first.id, '2026-03-12')).toBe('')
    const next = store.snapshot.todos.find((t) => t.id === `occ:${series}:2026-03-11`)!
    expect(next.repeatContentVersion).toBe('2026-03-11|0001-01-01T00:00:00.000Z|calendar-baseline:2026-03-11')
    expect(next.dueDate).toBe('2026-03-11T00:00:00')
    expect(store.snapshot.todos[0]).toMatchObject({ dueDate: '2026-03-12T00:00:00', repeatOccurrenceEdited: true })
  })
})

describe('step series', () => {
  async function withStepSeries(rule: string, due: string) {
    const store = await ready()
    const todo = store.addTodoWithDetails({ title: '项目' })!
    const step = store.addTodoStep(todo.id, '日报')!
    store.addTodoStep(todo.id, '汇总', step.id)
    store.updateTodoStep(todo.id, step.id, { dueDate: `${due}T00:00:00`, remindAt: `${due}T18:00:00`, repeatRule: rule })
    const stored = () => store.snapshot.todos.find((t) => t.id === todo.id)!
    return { store, stored, stepId: step.id, series: stored().steps[0]!.repeatSeriesId! }
  }

  it('the catch-up continues a step series up to today, copying the subtree of each day', async () => {
    const { store, stored, stepId, series } = await withStepSeries('daily', '2026-03-08')
    expect(store.ensureCalendarRepeatOccurrences()).toBe(2)
    const ids = stored().steps.map((s) => [s.id, s.parentStepId ?? null, s.repeatOccurrenceDate ?? null])
    const head = (day: string) => `step-occ:${series}:${day}`
    expect(ids.slice(2)).toEqual([
      [head('2026-03-09'), null, '2026-03-09'],
      [`${head('2026-03-09')}:child:0`, head('2026-03-09'), null],
      [head('2026-03-10'), null, '2026-03-10'],
      [`${head('2026-03-10')}:child:0`, head('2026-03-10'), null],
    ])
    expect(stored().steps.find((s) => s.id === head('2026-03-10'))).toMatchObject({ repeatParentId: head('2026-03-09'), dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T18:00:00', isDone: false, repeatSeriesId: series })
    expect(stored().steps[0]!.id).toBe(stepId)
    expect(store.ensureCalendarRepeatOccurrences()).toBe(0)
  })

  it('a step series under a completed to-do or past its end stays as it is', async () => {
    const cases: [string, (s: Awaited<ReturnType<typeof withStepSeries>>) => void][] = [
      ['the to-do is done', ({ store, stored }) => store.toggleTodo(stored().id)],
      ['the series ended', ({ store, stored, stepId }) => store.updateTodoStep(stored().id, stepId, { repeatUntil: '2026-03-08' })],
    ]
    for (const [name, change] of cases) {
      const setup = await withStepSeries('daily', '2026-03-08')
      change(setup)
      expect(setup.store.ensureCalendarRepeatOccurrences(), name).toBe(0)
    }
  })
})

describe('trimming at the end date', () => {
  it('removes later untouched occurrences with their plans and messages', async () => {
    const store = await ready()
    const series = dailySeries(store, '2026-03-10', 3)
    const first = store.snapshot.todos[0]!
    const later = store.resolveRepeatTodo(`occ:${series}:2026-03-12`)!
    store.addAdvancedReminder(later.id, { remindAt: '2026-03-12T12:00:00' })
    store.recordReminderMessage(later.id, '2026-03-12T07:00:00')
    store.updateTodo(first.id, { repeatUntil: '2026-03-11' })
    expect(store.snapshot.todos.some((t) => t.id === later.id)).toBe(false)
    expect(Object.values(store.snapshot.settings.cloudReminderPlans as Record<string, { todoId: string }>).map((p) => p.todoId)).not.toContain(later.id)
    expect((store.snapshot.settings.reminderMessages as { todoId: string }[]).map((m) => m.todoId)).not.toContain(later.id)
  })

  it('trims a step series after its end, keeping a day with a completed step silenced', async () => {
    const store = await ready()
    const todo = store.addTodoWithDetails({ title: '项目' })!
    const step = store.addTodoStep(todo.id, '日报')!
    store.updateTodoStep(todo.id, step.id, { dueDate: '2026-03-07T00:00:00', remindAt: '2026-03-07T18:00:00', repeatRule: 'daily' })
    store.ensureCalendarRepeatOccurrences()
    const stored = () => store.snapshot.todos.find((t) => t.id === todo.id)!
    const series = stored().steps[0]!.repeatSeriesId!
    const day = (d: string) => stored().steps.find((s) => s.id === `step-occ:${series}:${d}`)
    store.toggleTodoStep(todo.id, day('2026-03-10')!.id)
    for (const s of stored().steps) s.repeatUntil = '2026-03-08'
    store.ensureCalendarRepeatOccurrences()
    expect(stored().steps.map((s) => s.repeatOccurrenceDate)).toEqual(['2026-03-07', '2026-03-08', '2026-03-10'])
    expect(day('2026-03-09')).toBeUndefined()
    expect(day('2026-03-10')).toMatchObject({ isDone: true })
  })
})

describe('step lists of series members', () => {
  const changes: [string, (store: Store, todoId: string) => void, string[]][] = [
    ['a new step', (store, id) => void store.addTodoStep(id, '拉伸'), ['热身', '拉伸']],
    ['a deleted step', (store, id) => store.deleteTodoStep(id, store.snapshot.todos.find((t) => t.id === id)!.steps[0]!.id), []],
    ['a renamed step', (store, id) => store.updateTodoStep(id, store.snapshot.todos.find((t) => t.id === id)!.steps[0]!.id, { title: '慢跑热身' }), ['慢跑热身']],
  ]
  it.each(changes)("%s on today's occurrence reaches later stored and projected ones, not earlier ones", async (_name, change, titles) => {
    const store = await ready()
    const first = store.addTodoWithDetails({ title: '晨跑', dueDate: '2026-03-09T00:00:00', repeatRule: 'daily' }, true)!
    store.addTodoStep(first.id, '热身')
    store.updateTodo(first.id, { repeatAheadCount: 3 })
    const series = first.repeatSeriesId!
    store.ensureCalendarRepeatOccurrences()
    store.resolveRepeatTodo(`occ:${series}:2026-03-11`)
    change(store, `occ:${series}:2026-03-10`)
    const view = store.repeatViewTodos('2026-03-09', '2026-03-12').filter((t) => t.repeatSeriesId === series)
    const stepTitles = (day: string) => view.find((t) => t.repeatOccurrenceDate === day)!.steps.map((s) => s.title)
    expect(['2026-03-09', '2026-03-10', '2026-03-11', '2026-03-12'].map(stepTitles)).toEqual([['热身'], titles, titles, titles])
  })
})

describe('projections over the official calendar', () => {
  // Wednesday 29 April 2026; 1 and 4 May are days off, Saturday 9 May a make-up working day.
  async function workdaySeries() {
    vi.setSystemTime(new Date(2026, 3, 29, 10, 0, 0))
    const test = createTestStore({
      snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], settings: { todoDateMode: 'plan' } },
      environment: { holidays: holidayLookupFrom({ '2026-05-01': 'off', '2026-05-04': 'off', '2026-05-09': 'work' }) },
    })
    await test.store.initialize()
    const store = test.store
    const todo = store.addTodoWithDetails({ title: '站会', dueDate: '2026-04-29T00:00:00', repeatRule: 'statutory-workdays' }, true)!
    store.updateTodo(todo.id, { repeatAheadCount: 10 })
    store.addTodoStep(todo.id, '记录')
    const step = store.snapshot.todos[0]!.steps[0]!
    step.remindAt = '2026-04-29T09:00:00'
    step.advancedReminders = [
      { id: 'plain', kind: 'custom', remindAt: '2026-04-29T08:30:00', status: 'scheduled' },
      // Weekly on Monday evening, after the step's own reminder.
      { id: 'weekly', kind: 'follow_up', cycleMode: 'calendar', repeatIntervalMinutes: 1440, calendarRule: { times: ['20:00'], frequency: 'weekly', weekdays: [1] }, remindAt: '2026-05-04T20:00:00', status: 'scheduled' },
    ]
    return { store, series: todo.repeatSeriesId! }
  }

  const row = (todo: { repeatOccurrenceDate?: string | null; steps: TodoStep[] }) => {
    const [plain, weekly] = todo.steps[0]!.advancedReminders!
    return [todo.repeatOccurrenceDate, todo.steps[0]!.remindAt, plain!.remindAt, weekly!.remindAt]
  }

  it('projects working days only, with step reminders moved by days and calendar moments taken from the moved step', async () => {
    const { store, series } = await workdaySeries()
    const view = store.repeatViewTodos('2026-04-30', '2026-05-11').filter((t) => t.repeatSeriesId === series && t.id.startsWith('occ:'))
    expect(view.map(row)).toEqual([
      ['2026-04-30', '2026-04-30T09:00:00', '2026-04-30T08:30:00', '2026-05-04T20:00:00.000'],
      ['2026-05-05', '2026-05-05T09:00:00', '2026-05-05T08:30:00', '2026-05-11T20:00:00.000'],
      ['2026-05-06', '2026-05-06T09:00:00', '2026-05-06T08:30:00', '2026-05-11T20:00:00.000'],
      ['2026-05-07', '2026-05-07T09:00:00', '2026-05-07T08:30:00', '2026-05-11T20:00:00.000'],
      ['2026-05-08', '2026-05-08T09:00:00', '2026-05-08T08:30:00', '2026-05-11T20:00:00.000'],
      ['2026-05-09', '2026-05-09T09:00:00', '2026-05-09T08:30:00', '2026-05-11T20:00:00.000'],
      ['2026-05-11', '2026-05-11T09:00:00', '2026-05-11T08:30:00', '2026-05-11T20:00:00.000'],
    ])
  })

  it('stores a projection with the same step reminders it showed', async () => {
    const { store, series } = await workdaySeries()
    const shown = store.repeatViewTodos('2026-05-05', '2026-05-05').find((t) => t.id === `occ:${series}:2026-05-05`)!
    const stored = store.resolveRepeatTodo(`occ:${series}:2026-05-05`)!
    expect(row(stored)).toEqual(row(shown))
    expect(stored.steps[0]!.advancedReminders!.map((r) => r.id)).toEqual([`occ:${series}:2026-05-05:step:0:rem:0`, `occ:${series}:2026-05-05:step:0:rem:1`])
  })
})
