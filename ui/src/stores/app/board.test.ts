import { describe, expect, it } from 'vitest'
import { startPlanStore, useStoreTestClock } from './testing'

// Tuesday 10 March 2026.
useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

const ready = async (settings: Record<string, unknown> = {}) => (await startPlanStore(settings)).store

const day = (d: string) => `${d}T00:00:00`

describe('scopes and periods', () => {
  it('moves the week and month periods and labels the week', async () => {
    const store = await ready()
    store.setBoardScope('week')
    expect(store.weekRangeLabel).toBe('3月9日—3月15日')
    expect(store.periodIsCurrent).toBe(true)
    store.movePeriod(1)
    expect([store.selectedDate, store.weekRangeLabel, store.periodIsCurrent]).toEqual(['2026-03-16', '3月16日—3月22日', false])
    store.setBoardScope('month')
    store.movePeriod(-1)
    expect([store.periodAnchor, store.selectedDate]).toEqual(['2026-02-01', '2026-02-01'])
    expect(store.monthDays.filter((d) => d.inPeriod)).toHaveLength(28)
    expect(store.snapshot.settings.boardScope).toBe(2)
  })

  it('counts a week day\'s rows and picks a month day twice to clear it', async () => {
    const store = await ready()
    store.addTodoWithDetails({ title: '周三', dueDate: day('2026-03-11') })
    store.setBoardScope('week')
    expect(store.weekDays.map((d) => d.openCount)).toEqual([0, 0, 1, 0, 0, 0, 0])
    store.setBoardScope('month')
    store.selectDate('2026-03-11')
    expect(store.monthSelectedDate).toBe('2026-03-11')
    expect(store.openTodos.map((t) => t.title)).toEqual(['周三'])
    store.selectDate('2026-03-11')
    expect(store.monthSelectedDate).toBeNull()
  })
})

describe('overdue mode on the today board', () => {
  it('"show" lists yesterday\'s open to-do today; "keep" does not, except under the sub-filter "overdue"', async () => {
    const store = await ready()
    store.addTodoWithDetails({ title: '昨天的', dueDate: day('2026-03-09') })
    store.addTodoWithDetails({ title: '今天的', dueDate: day('2026-03-10') })
    expect(store.openTodos.map((t) => t.title).sort()).toEqual(['今天的', '昨天的'])
    store.setOverdueTodoMode('keep')
    expect(store.openTodos.map((t) => t.title)).toEqual(['今天的'])
    store.listFilter = 'overdue'
    expect(store.openTodos.map((t) => t.title)).toEqual(['昨天的'])
  })
})

describe('reordering and calendar moves', () => {
  it('refuses reordering across priorities in mode "priority"', async () => {
    const store = await ready({ todoListSortMode: 'priority' })
    const high = store.addTodoWithDetails({ title: '高', dueDate: day('2026-03-10'), priority: 3 })!
    const mid = store.addTodoWithDetails({ title: '中', dueDate: day('2026-03-10'), priority: 2 })!
    const mid2 = store.addTodoWithDetails({ title: '中二', dueDate: day('2026-03-10'), priority: 2 })!
    expect(store.canReorderTodo(high.id, mid.id)).toBe(false)
    expect(store.reorderTodo(high.id, mid.id)).toBe(false)
    expect(store.reorderTodo(mid.id, mid2.id, 'after')).toBe(true)
    expect(store.openTodos.map((t) => t.title)).toEqual(['高', '中二', '中'])
  })

  it('answers the texts of refused calendar moves and moves an open to-do keeping its length', async () => {
    const store = await ready({ todoListSortMode: 'priority' })
    const done = store.addTodoWithDetails({ title: '已完成', dueDate: day('2026-03-10') })!
    store.toggleTodo(done.id)
    const span = store.addTodoWithDetails({ title: '跨日', dueDate: day('2026-03-10'), dueEndDate: day('2026-03-12') })!
    const high = store.addTodoWithDetails({ title: '高', dueDate: day('2026-03-13'), priority: 3 })!
    const low = store.addTodoWithDetails({ title: '低', dueDate: day('2026-03-13'), priority: 1 })!
    const elsewhere = store.addTodoWithDetails({ title: '别处', dueDate: day('2026-03-20') })!

    const cases: [string, () => string, string][] = [
      ['a completed to-do to another day', () => store.moveCalendarTodo(done.id, '2026-03-11'), '已完成待办不能跨日期改期'],
      ['an invalid day', () => store.moveCalendarTodo(span.id, '2026-02-30'), '目标日期无效'],
      ['a missing to-do', () => store.moveCalendarTodo('nope', '2026-03-11'), '待办已不存在'],
      ['across priorities within a day', () => store.moveCalendarTodo(high.id, '2026-03-13', low.id), '按优先级排序时，只能调整相同优先级的待办'],
      ['next to a to-do of another day', () => store.moveCalendarTodo(high.id, '2026-03-13', elsewhere.id), '只能在同一日期内调整顺序，不能跨日期拖动'],
    ]
    for (const [, move, text] of cases) expect(move()).toBe(text)

    expect(store.moveCalendarTodo(span.id, '2026-03-15', null, 'after', false, '2026-03-11')).toBe('')
    expect(store.snapshot.todos.find((t) => t.id === span.id)).toMatchObject({ dueDate: day('2026-03-14'), dueEndDate: day('2026-03-16') })
    store.setMutationsAllowed(false)
    expect(store.moveCalendarTodo(span.id, '2026-03-11')).toBe('当前仅可查看，不能移动待办')
  })
})

describe('lists hidden from date boards', () => {
  it('are left out of the date boards but shown on their own board', async () => {
    const store = await ready({ todoLists: [{ id: 'hidden', name: '私事', color: '#E8734A', membershipVersion: 2, startDate: '', endDate: '', tagId: null, showInDateViews: false }] })
    const kept = store.addTodoWithDetails({ title: '公开', dueDate: day('2026-03-10') }, true)!
    const secret = store.addTodoWithDetails({ title: '私事', dueDate: day('2026-03-10') }, true)!
    store.setTodoList(secret.id, 'hidden')
    expect(store.openTodos.map((t) => t.id)).toEqual([kept.id])
    store.selectTodoList('hidden')
    expect(store.openTodos.map((t) => t.id)).toEqual([secret.id])
  })

  it('a custom scope without a list falls back to today unless only the list boards are offered', async () => {
    const all = ['today', 'week', 'month', 'unplanned']
    const cases: [unknown, string][] = [[[], 'today'], [all, 'custom'], [[...all, 'custom'], 'today']]
    for (const [hidden, scope] of cases) {
      const store = await ready({ hiddenTodoNavigation: hidden })
      store.setBoardScope('custom')
      expect(store.boardScope, JSON.stringify(hidden)).toBe(scope)
    }
  })
})

describe('quadrant and calendar side-list order', () => {
  it('the quadrant order gives the shown to-dos strictly rising values in the new order', async () => {
    const store = await ready({ quadrantView: { sortMode: 'manual' } })
    const [a, b, c] = ['甲', '乙', '丙'].map((title) => store.addTodoWithDetails({ title })!)
    for (const todo of [a, b, c]) store.snapshot.todos.find((t) => t.id === todo!.id)!.sortOrder = 5
    expect(store.reorderQuadrantTodo(a!.id, c!.id, [a!.id, b!.id, c!.id], 'after')).toBe(true)
    const order = (id: string) => store.snapshot.todos.find((t) => t.id === id)!.sortOrder
    expect([order(b!.id), order(c!.id), order(a!.id)]).toEqual([5, 6, 7])
    store.snapshot.settings.quadrantView = { sortMode: 'priority' }
    expect(store.reorderQuadrantTodo(a!.id, b!.id, [a!.id, b!.id, c!.id])).toBe(false)
  })

  it('reorders within the unplanned and overdue lists only, with the refusal texts', async () => {
    const store = await ready({ todoListSortMode: 'priority' })
    const u1 = store.addTodoWithDetails({ title: '无日期1', priority: 2 })!
    const u2 = store.addTodoWithDetails({ title: '无日期2', priority: 2 })!
    const u3 = store.addTodoWithDetails({ title: '无日期3', priority: 1 })!
    const late = store.addTodoWithDetails({ title: '逾期', dueDate: day('2026-03-01'), priority: 2 }, true)!
    const cases: [string, 'unplanned' | 'overdue', string, string, string][] = [
      ['across lists', 'unplanned', u1.id, late.id, '只能在当前列表内调整顺序'],
      ['different priority', 'unplanned', u1.id, u3.id, '按优先级排序时，只能调整相同优先级的待办'],
      ['same priority', 'unplanned', u2.id, u1.id, ''],
    ]
    for (const [name, list, a, b, text] of cases) expect(store.reorderCalendarSpecialTodo(list, a, b, 'after'), name).toBe(text)
    const orders = [u1, u2, u3].map((t) => store.snapshot.todos.find((s) => s.id === t.id)!.sortOrder)
    expect(orders[1]).toBe(orders[0]! + 1)
    store.setMutationsAllowed(false)
    expect(store.reorderCalendarSpecialTodo('overdue', late.id, late.id)).toBe('当前仅可查看，不能移动待办')
  })
})
