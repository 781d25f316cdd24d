import { describe, expect, it, vi } from 'vitest'
import { computed } from 'vue'
import { createDayPreparation } from './day-change'
import type { AppStore } from './index'
import { startPlanStore, useStoreTestClock } from './testing'

// Tuesday 10 March 2026, one minute before midnight.
useStoreTestClock(new Date(2026, 2, 10, 23, 59, 0))

const day = (d: string) => `${d}T00:00:00`
const LIST = { id: 'work', name: '工作', color: '#E8734A', membershipVersion: 2, startDate: '', endDate: '', tagId: null, showInDateViews: true }

// Each case reads a value before midnight, once the clock has passed midnight but before the day
// watch noticed (the board still shows the old day, so must everything else), and after it noticed.
// A read that is a pure value goes through a computed value, as a view holds it.
interface Case {
  name: string
  settings?: Record<string, unknown>
  arrange(store: AppStore): void
  read(store: AppStore): unknown
  // The read adds or changes data, so it runs as an action.
  action?: boolean
  before: unknown
  after: unknown
}

const CASES: Case[] = [
  {
    name: 'a to-do added on the today board',
    settings: { overdueTodoMode: 'keep' },
    arrange: (store) => store.setBoardScope('today'),
    read: (store) => {
      const added = store.addTodo(`待办${store.snapshot.todos.length}`)!
      return [added.dueDate, store.openTodos.some((row) => row.id === added.id)]
    },
    action: true,
    before: [day('2026-03-10'), true],
    after: [day('2026-03-11'), true],
  },
  {
    name: 'a to-do added on a list board',
    arrange: (store) => store.selectTodoList('work'),
    read: (store) => store.addTodo(`待办${store.snapshot.todos.length}`)!.dueDate,
    action: true,
    before: day('2026-03-10'),
    after: day('2026-03-11'),
  },
  {
    name: 'the repeat occurrence a list board shows',
    arrange: (store) => {
      const daily = store.addTodoWithDetails({ title: '每天', dueDate: day('2026-03-10'), repeatRule: 'daily' }, true)!
      store.setTodoList(daily.id, 'work')
      store.selectTodoList('work')
    },
    read: (store) => store.openTodos.map((row) => row.dueDate).sort(),
    before: [day('2026-03-10')],
    after: [day('2026-03-10'), day('2026-03-11')],
  },
  {
    name: 'steps in the schedule order',
    settings: { todoListSortMode: 'schedule' },
    arrange: (store) => {
      const owner = store.addTodoWithDetails({ title: '有子任务', dueDate: day('2026-03-10') }, true)!
      const allDay = store.addTodoStep(owner.id, '今天全天')!
      store.updateTodoStep(owner.id, allDay.id, { dueDate: day('2026-03-10') })
      const timed = store.addTodoStep(owner.id, '明天九点')!
      store.updateTodoStep(owner.id, timed.id, { dueDate: '2026-03-11T09:00:00', scheduleHasTime: true })
    },
    read: (store) => store.orderedSteps(store.snapshot.todos.find((t) => t.title === '有子任务')!).map((step) => step.title),
    // On the first day the timed step leads; once the all-day one is overdue it comes first.
    before: ['明天九点', '今天全天'],
    after: ['今天全天', '明天九点'],
  },
  {
    name: 'a to-do made from a template due the same day',
    arrange: (store) => void store.saveTodoTemplate({ name: '日报', title: '写日报', dueOffsetDays: 0 }),
    read: (store) => store.createTodoFromTemplate(store.templates[0]!.id)!.dueDate,
    action: true,
    before: day('2026-03-10'),
    after: day('2026-03-11'),
  },
  {
    name: 'an overdue to-do set to today',
    arrange: (store) => void store.addTodoWithDetails({ title: '逾期', dueDate: day('2026-03-01') }, true),
    read: (store) => {
      const late = store.snapshot.todos.find((t) => t.title === '逾期')!
      late.dueDate = day('2026-03-01')
      store.scheduleTodoForToday(late.id)
      return late.dueDate
    },
    action: true,
    before: day('2026-03-10'),
    after: day('2026-03-11'),
  },
]

describe('values derived from today move on at midnight', () => {
  it.each(CASES)('$name', async ({ settings, arrange, read, action, before, after }) => {
    const { store } = await startPlanStore({ todoLists: [LIST], ...settings })
    arrange(store)
    const viewed = computed(() => read(store))
    const value = () => (action ? read(store) : viewed.value)
    expect(value()).toEqual(before)
    vi.setSystemTime(new Date(2026, 2, 11, 0, 0, 0, 500))
    expect(value()).toEqual(before)
    expect(store.checkDayChange()).toBe(true)
    expect(value()).toEqual(after)
  })
})

function preparation() {
  const state = { ready: false, day: '2027-01-02', snapshot: {}, holidays: {} as unknown, fail: false }
  const runs: string[] = []
  const failures: unknown[] = []
  const check = createDayPreparation({
    ready: () => state.ready,
    day: () => state.day,
    snapshot: () => state.snapshot,
    holidays: () => state.holidays,
    prepare: () => {
      if (state.fail) throw new Error('磁盘已满')
      runs.push(state.day)
    },
    failed: (error) => failures.push(error),
  })
  return { state, runs, failures, check }
}

describe('the repeat catch-up of the panel', () => {
  it('runs as soon as the data is ready, and again only when the day, the data or the holidays moved on', () => {
    const { state, runs, check } = preparation()
    const steps: [name: string, change: () => void, ran: boolean][] = [
      ['not ready yet', () => {}, false],
      ['the data loaded', () => (state.ready = true), true],
      ['nothing changed', () => {}, false],
      ['the next day', () => (state.day = '2027-01-03'), true],
      ['the same day again', () => {}, false],
      ['another snapshot loaded', () => (state.snapshot = {}), true],
      ['new holidays', () => (state.holidays = {}), true],
      ['signed out', () => (state.ready = false), false],
      ['signed in on the same day and data', () => (state.ready = true), true],
    ]
    for (const [name, change, ran] of steps) {
      const before = runs.length
      change()
      check()
      expect([name, runs.length > before]).toEqual([name, ran])
    }
  })

  it('reports a failed run and tries again at the next check', () => {
    const { state, runs, failures, check } = preparation()
    state.ready = true
    state.fail = true
    check()
    expect([runs, failures.length]).toEqual([[], 1])
    state.fail = false
    check()
    expect(runs).toEqual(['2027-01-02'])
  })
})
