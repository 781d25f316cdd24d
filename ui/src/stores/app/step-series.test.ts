import { describe, expect, it, vi } from 'vitest'
import type { TodoStep } from '../../model/records'
import { holidayLookupFrom } from './rules/repeat'
import { createTestStore, useStoreTestClock } from './testing'

// Tuesday 10 March 2026.
useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

async function ready() {
  const test = createTestStore({
    snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], settings: { todoDateMode: 'plan' } },
    environment: { holidays: holidayLookupFrom({ '2026-05-01': 'off', '2026-05-04': 'off', '2026-05-09': 'work' }) },
  })
  await test.store.initialize()
  return test.store
}

type Store = Awaited<ReturnType<typeof ready>>

// A daily step series with a child, stored from `first` up to `through` (the clock then goes back
// to 10 March, so days after it are later members).
async function stepSeries(first: string, through = '2026-03-10') {
  const store = await ready()
  const todo = store.addTodoWithDetails({ title: '项目' })!
  const step = store.addTodoStep(todo.id, '日报')!
  store.addTodoStep(todo.id, '汇总', step.id)
  store.updateTodoStep(todo.id, step.id, { dueDate: `${first}T00:00:00`, remindAt: `${first}T18:00:00`, repeatRule: 'daily' })
  const [y, m, d] = through.split('-').map(Number) as [number, number, number]
  vi.setSystemTime(new Date(y, m - 1, d, 10, 0, 0))
  store.ensureCalendarRepeatOccurrences()
  vi.setSystemTime(new Date(2026, 2, 10, 10, 0, 0))
  const owner = () => store.snapshot.todos.find((t) => t.id === todo.id)!
  const series = owner().steps[0]!.repeatSeriesId!
  const head = (day: string) => `step-occ:${series}:${day}`
  const onDay = (day: string) => owner().steps.find((s) => s.id === head(day))
  return { store, owner, todoId: todo.id, stepId: step.id, series, head, onDay }
}

const heads = (steps: readonly TodoStep[]) => steps.filter((s) => s.repeatOccurrenceDate).map((s) => s.repeatOccurrenceDate)

describe('series-wide step fields', () => {
  it('an end day set on any step reaches the whole series and trims the steps after it', async () => {
    const { store, owner, todoId, head, onDay } = await stepSeries('2026-03-08', '2026-03-12')
    expect(heads(owner().steps)).toEqual(['2026-03-08', '2026-03-09', '2026-03-10', '2026-03-11', '2026-03-12'])
    const planned = store.addStepAdvancedReminder(todoId, head('2026-03-12'), { remindAt: '2026-03-12T17:00:00' })!
    expect(Object.keys(store.snapshot.settings.cloudReminderPlans as object)).toContain(planned.id)
    store.updateTodoStep(todoId, head('2026-03-09'), { repeatUntil: '2026-03-10' })
    expect(Object.keys(store.snapshot.settings.cloudReminderPlans as object)).not.toContain(planned.id)
    expect(heads(owner().steps)).toEqual(['2026-03-08', '2026-03-09', '2026-03-10'])
    expect(owner().steps.filter((s) => s.repeatSeriesId).map((s) => s.repeatUntil)).toEqual(['2026-03-10', '2026-03-10', '2026-03-10'])
    expect(owner().steps.some((s) => s.parentStepId === head('2026-03-11'))).toBe(false)
    expect(onDay('2026-03-10')).toBeDefined()
  })

  it('an ahead count reaches the whole series only', async () => {
    const { store, owner, todoId, stepId } = await stepSeries('2026-03-09')
    const other = store.addTodoStep(todoId, '周报')!
    store.updateTodoStep(todoId, other.id, { dueDate: '2026-03-10T00:00:00', repeatRule: 'weekly' })
    store.updateTodoStep(todoId, stepId, { repeatAheadCount: 3 })
    expect(owner().steps.filter((s) => s.repeatRule).map((s) => [s.title, s.repeatAheadCount ?? null])).toEqual([
      ['日报', 3],
      ['日报', 3],
      ['周报', null],
    ])
  })
})

describe('rule changes inside a step series', () => {
  it('removing the rule deletes untouched later steps and keeps the others as plain steps', async () => {
    const { store, owner, todoId, stepId, head } = await stepSeries('2026-03-08', '2026-03-13')
    const doneChild = owner().steps.find((s) => s.parentStepId === head('2026-03-12'))!
    store.toggleTodoStep(todoId, doneChild.id)
    store.updateTodoStep(todoId, stepId, { repeatRule: null })
    const kept = owner().steps.filter((s) => !s.parentStepId).map((s) => [s.id, s.repeatSeriesId ?? null, s.remindAt])
    expect(kept).toEqual([
      [stepId, null, '2026-03-08T18:00:00'],
      [head('2026-03-09'), null, '2026-03-09T18:00:00'],
      [head('2026-03-10'), null, '2026-03-10T18:00:00'],
      [head('2026-03-12'), null, null],
    ])
    expect(store.ensureCalendarRepeatOccurrences()).toBe(0)
  })

  it('a new rule on one step detaches the later steps it no longer produces and gives the rest the rule', async () => {
    vi.setSystemTime(new Date(2026, 3, 28, 10, 0, 0))
    const { store, owner, todoId, head } = await stepSeries('2026-04-28', '2026-05-04')
    vi.setSystemTime(new Date(2026, 3, 29, 10, 0, 0))
    store.updateTodoStep(todoId, head('2026-04-29'), { repeatRule: 'statutory-workdays' })
    const top = owner().steps.filter((s) => !s.parentStepId).map((s) => [s.dueDate!.slice(0, 10), s.repeatRule ?? null, s.remindAt])
    expect(top).toEqual([
      ['2026-04-28', 'statutory-workdays', '2026-04-28T18:00:00'],
      ['2026-04-29', 'statutory-workdays', '2026-04-29T18:00:00'],
      ['2026-04-30', 'statutory-workdays', '2026-04-30T18:00:00'],
      ['2026-05-01', null, null],
      ['2026-05-02', null, null],
      ['2026-05-03', null, null],
      ['2026-05-04', null, null],
    ])
  })

  it("a rule change carries the step's reminders to the later open steps of its series", async () => {
    const { store, owner, todoId, head } = await stepSeries('2026-03-08', '2026-03-13')
    const today = head('2026-03-10')
    store.updateTodoStep(todoId, today, { remindAt: '2026-03-10T19:00:00', followUpIntervalMinutes: 20 })
    const advance = store.addStepAdvancedReminder(todoId, today, { remindAt: '2026-03-10T18:30:00', kind: 'advance', offsetMinutes: 30 })!
    store.addStepAdvancedReminder(todoId, today, { remindAt: '2026-03-10T12:00:00' })
    const own = store.addStepAdvancedReminder(todoId, head('2026-03-12'), { remindAt: '2026-03-12T09:00:00' })!
    store.toggleTodoStep(todoId, head('2026-03-11'))
    store.updateTodoStep(todoId, today, { repeatRule: 'weekdays' })

    const row = (day: string) => {
      const step = owner().steps.find((s) => s.id === head(day))!
      return [day, step.remindAt, step.followUpIntervalMinutes ?? null, (step.advancedReminders ?? []).map((r) => `${r.remindAt!.slice(11, 16)} ${r.status}`).sort()]
    }
    expect(['2026-03-09', '2026-03-11', '2026-03-12', '2026-03-13'].map(row)).toEqual([
      ['2026-03-09', '2026-03-09T18:00:00', null, []],
      ['2026-03-11', '2026-03-11T18:00:00', null, []],
      ['2026-03-12', '2026-03-12T19:00:00', 20, ['12:00 scheduled', '18:30 scheduled']],
      ['2026-03-13', '2026-03-13T19:00:00', 20, ['12:00 scheduled', '18:30 scheduled']],
    ])
    const plans = store.snapshot.settings.cloudReminderPlans as Record<string, { todoId: string; kind: string; sourcePlanId?: string }>
    expect(plans).not.toHaveProperty(own.id)
    const copied = owner().steps.find((s) => s.id === head('2026-03-13'))!.advancedReminders!.find((r) => r.sourcePlanId === advance.id)!
    expect(copied.id).toMatch(new RegExp(`^${head('2026-03-13')}:rem:[01]$`))
    expect(plans[copied.id!]).toMatchObject({ todoId, kind: 'advance' })
    expect(plans[copied.id!]).not.toHaveProperty('sourcePlanId')
    // Nothing reached the to-do level.
    expect(store.advancedRemindersForTodo(todoId)).toEqual([])
  })

  it('a new custom rule puts the step on its first produced day', async () => {
    const store = await ready()
    const todo = store.addTodoWithDetails({ title: '项目' })!
    const step = store.addTodoStep(todo.id, '巡检')!
    const rule = `custom:${JSON.stringify({ range: 'dates', start: '2026-03-01', end: '2026-12-31', frequency: 'selected-weekdays', weekdays: [4] })}`
    store.updateTodoStep(todo.id, step.id, { dueDate: '2026-03-09T00:00:00', repeatRule: rule })
    expect(store.snapshot.todos[0]!.steps[0]).toMatchObject({ dueDate: '2026-03-12T00:00:00', repeatOccurrenceDate: '2026-03-12' })
  })
})

describe('step back-fill', () => {
  const rule = `custom:${JSON.stringify({ range: 'dates', start: '2026-01-09', end: '2026-12-31', frequency: 'daily', backfillUntil: '2026-03-09' })}`

  async function backfilled() {
    const store = await ready()
    const todo = store.addTodoWithDetails({ title: '打卡' })!
    const step = store.addTodoStep(todo.id, '签到')!
    store.addTodoStep(todo.id, '拍照', step.id)
    const owner = () => store.snapshot.todos.find((t) => t.id === todo.id)!
    owner().steps[0]!.advancedReminders = [{ id: 'r', remindAt: '2026-01-09T07:45:00', status: 'scheduled', kind: 'custom' }]
    store.updateTodoStep(todo.id, step.id, { dueDate: '2026-01-09T00:00:00', remindAt: '2026-01-09T08:00:00', repeatRule: rule })
    return { store, owner, todoId: todo.id, stepId: step.id }
  }

  it('creates the past days in slices of 16, each settled as already reminded', async () => {
    const { store, owner, stepId } = await backfilled()
    expect(owner().steps[0]).toMatchObject({ id: stepId, reminderFired: true, advancedReminders: [{ status: 'dismissed' }] })
    vi.advanceTimersByTime(0)
    expect(heads(owner().steps)).toHaveLength(17)
    vi.runAllTimers()
    const days = heads(owner().steps)
    expect([days.length, days[1], days.at(-1)]).toEqual([60, '2026-01-10', '2026-03-09'])
    const series = owner().steps[0]!.repeatSeriesId
    const feb = owner().steps.find((s) => s.id === `step-occ:${series}:2026-02-01`)!
    expect(feb).toMatchObject({ remindAt: '2026-02-01T08:00:00', reminderFired: true, advancedReminders: [{ id: `${feb.id}:rem:0`, remindAt: '2026-02-01T07:45:00', status: 'dismissed' }] })
    expect(owner().steps.filter((s) => s.parentStepId === feb.id)).toHaveLength(1)
    expect(Object.keys(store.snapshot.settings.cloudReminderPlans as object)).toContain(`${feb.id}:rem:0`)
  })

  const stops: [string, (setup: Awaited<ReturnType<typeof backfilled>>) => void][] = [
    ['the to-do is deleted', ({ store, todoId }) => store.deleteTodo(todoId)],
    ['the step is deleted', ({ store, todoId, stepId }) => store.deleteTodoStep(todoId, stepId)],
    ['the rule changed', ({ store, todoId, stepId }) => store.updateTodoStep(todoId, stepId, { repeatRule: 'daily' })],
    ['editing is no longer allowed', ({ store }) => store.setMutationsAllowed(false)],
  ]
  it.each(stops)('stops when %s', async (_name, change) => {
    const setup = await backfilled()
    vi.advanceTimersByTime(0)
    const before = setup.owner().steps.filter((s) => s.id.startsWith('step-occ:')).length
    expect(before).toBe(32)
    change(setup)
    vi.runAllTimers()
    expect(setup.owner().steps.filter((s) => s.id.startsWith('step-occ:')).length).toBe(before)
  })
})
