import { describe, expect, it, vi } from 'vitest'
import { isReactive } from 'vue'
import { startPlanStore, startTestStore, useStoreTestClock } from './testing'
import { todoRecord } from './test-records'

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

describe('the board follows the working copy', () => {
  it('shows additions, edits, completions and new orders without a scope change', async () => {
    const store = await ready()
    const titles = () => store.openTodos.map((t) => t.title)
    const first = store.addTodoWithDetails({ title: '甲', dueDate: day('2026-03-10') }, true)!
    expect(titles()).toEqual(['甲'])
    const second = store.addTodoWithDetails({ title: '乙', dueDate: day('2026-03-10') }, true)!
    expect(titles()).toEqual(['乙', '甲'])
    store.updateTodo(second.id, { title: '乙改' })
    expect(titles()).toEqual(['乙改', '甲'])
    store.snapshot.todos.find((t) => t.id === second.id)!.sortOrder = 9
    expect(titles()).toEqual(['甲', '乙改'])
    store.toggleTodo(first.id)
    expect([titles(), store.completedTodos.map((t) => t.title)]).toEqual([['乙改'], ['甲']])
  })

  it('hands out each stored row as the working copy holds it, so a drawn row follows its record', async () => {
    const store = await ready()
    const open = store.addTodoWithDetails({ title: '开着', dueDate: day('2026-03-10') }, true)!
    const done = store.addTodoWithDetails({ title: '做完', dueDate: day('2026-03-10') }, true)!
    store.toggleTodo(done.id)
    store.addTodoStep(open.id, '有日期的步骤')
    store.updateTodoStep(open.id, store.snapshot.todos.find((t) => t.id === open.id)!.steps[0]!.id, { dueDate: day('2026-03-11') })
    const stored = (id: string) => store.snapshot.todos.find((t) => t.id === id)
    const views: [string, () => readonly { id: string }[]][] = [
      ['open', () => store.openTodos],
      ['completed', () => store.completedTodos],
      ['all rows', () => store.boardRows],
      ['week days', () => { store.setBoardScope('week'); return store.weekTodoGroups.flatMap((g) => [...g.openTodos, ...g.completedTodos]) }],
    ]
    for (const [name, rows] of views) {
      const shown = rows()
      expect([name, shown.filter((row) => stored(row.id)).every((row) => row === stored(row.id) && isReactive(row))]).toEqual([name, true])
      expect([name, shown.some((row) => !stored(row.id) && isReactive(row))]).toEqual([name, false])
      // The lists wrap their rows as they are read, and read as arrays every way.
      expect([name, Array.isArray(shown), [...shown].every((row, i) => row === shown[i]), shown[shown.length], (shown as unknown as Record<string, unknown>)['0.0']]).toEqual([name, true, true, undefined, undefined])
    }
    expect(store.boardRows.map((row) => row.title).sort()).toEqual(['做完', '开着', '有日期的步骤'].sort())
  })

  it('keeps its lists through window and preference saves, and works them out again after an edit', async () => {
    const store = await ready()
    const id = store.addTodoWithDetails({ title: '今天', dueDate: day('2026-03-10') }, true)!.id
    const before = [store.openTodos, store.completedTodos, store.boardRows]
    store.scheduleWindowSave()
    store.schedulePreferenceSave()
    expect([store.openTodos, store.completedTodos, store.boardRows].every((list, i) => list === before[i])).toBe(true)
    store.updateTodo(id, { title: '改过' })
    expect([store.openTodos === before[0], store.openTodos.map((t) => t.title)]).toEqual([false, ['改过']])
  })
})

describe('views over the whole account read only their class of to-dos', () => {
  // Each edit changes a stored record in place, behind the store's own actions, or replaces one.
  it('follows records moving in and out of today, a step given a day, a replaced record and midnight', async () => {
    const store = await ready()
    const add = (title: string, due: string | null) => store.addTodoWithDetails({ title, dueDate: due ? day(due) : null }, true)!.id
    const later = add('下周', '2026-03-17')
    const undated = add('无日期', null)
    const today = add('今天', '2026-03-10')
    const stored = (id: string) => store.snapshot.todos.find((t) => t.id === id)!
    const open = () => store.openTodos.map((t) => t.title).sort()
    expect(open()).toEqual(['今天'])
    const cases: [string, () => void, string[], string[]][] = [
      ['a later to-do moved to today', () => (stored(later).dueDate = day('2026-03-10')), ['下周', '今天'], []],
      ['moved back out', () => (stored(later).dueDate = day('2026-03-17')), ['今天'], []],
      ['yesterday is overdue and shown', () => (stored(undated).dueDate = day('2026-03-09')), ['今天', '无日期'], []],
      ['completed in place', () => Object.assign(stored(undated), { dueDate: day('2026-03-10'), isDone: true, completedAt: '2026-03-10T09:00:00' }), ['今天'], ['无日期']],
      ['an undated step of a later to-do given today', () => {
        stored(later).steps.push({ id: 's1', title: '步骤', isDone: false, notes: '', priority: 0, dueDate: day('2026-03-10'), remindAt: null, reminderFired: false } as never)
      }, ['今天', '步骤'], ['无日期']],
      ['a record replaced by a copy dated today', () => {
        const at = store.snapshot.todos.findIndex((t) => t.id === today)
        store.snapshot.todos[at] = { ...stored(today), title: '今天副本' }
      }, ['今天副本', '步骤'], ['无日期']],
    ]
    for (const [name, edit, openTitles, doneTitles] of cases) {
      edit()
      expect([name, open(), store.completedTodos.map((t) => t.title)]).toEqual([name, openTitles.sort(), doneTitles])
    }
    vi.setSystemTime(new Date(2026, 2, 17, 9, 0, 0))
    store.setBoardScope('today')
    expect(open()).toEqual(['下周', '今天副本', '步骤'].sort())
  })

  it('the undated list and the fired reminders follow records changed in place', async () => {
    const store = await ready()
    const id = store.addTodoWithDetails({ title: '无日期', dueDate: null }, true)!.id
    const stored = store.snapshot.todos.find((t) => t.id === id)!
    const seen = () => [store.unplannedTodos.map((t) => t.title), store.pendingReminderMessages.map((m) => m.todoId)]
    const cases: [string, () => void, unknown[]][] = [
      ['added undated', () => {}, [['无日期'], []]],
      ['given a day', () => (stored.dueDate = day('2026-03-12')), [[], []]],
      ['its reminder fired', () => Object.assign(stored, { remindAt: '2026-03-10T09:00:00', reminderFired: true }), [[], [id]]],
      ['undated again', () => (stored.dueDate = null), [['无日期'], [id]]],
      ['the reminder cleared', () => (stored.reminderFired = false), [['无日期'], []]],
      ['completed', () => Object.assign(stored, { isDone: true, completedAt: '2026-03-10T09:30:00' }), [[], []]],
    ]
    for (const [name, edit, expected] of cases) {
      edit()
      expect([name, ...seen()]).toEqual([name, ...expected])
    }
  })
})

describe('records loaded while the page is busy take their watch when it is idle', () => {
  const sorted = (...titles: string[]) => titles.sort()
  // The engine's frames and idle callbacks, run by hand.
  function idleQueue() {
    const queued: { kind: 'frame' | 'idle'; run: () => void }[] = []
    vi.stubGlobal('requestIdleCallback', (run: (deadline: { timeRemaining(): number }) => void) => queued.push({ kind: 'idle', run: () => run({ timeRemaining: () => 50 }) }))
    vi.stubGlobal('requestAnimationFrame', (run: (at: number) => void) => queued.push({ kind: 'frame', run: () => run(0) }))
    const runWhile = (take: (kind: 'frame' | 'idle') => boolean) => { while (queued.length && take(queued[0]!.kind)) queued.shift()!.run() }
    return {
      runAll: () => runWhile(() => true),
      runFrames: () => runWhile((kind) => kind === 'frame'),
      get kinds() { return queued.map((q) => q.kind) },
      get size() { return queued.length },
    }
  }
  const loaded = async (idle: ReturnType<typeof idleQueue>) => {
    const todos = [
      todoRecord('t-today', { title: '今天', dueDate: day('2026-03-10'), sortOrder: 1 }),
      todoRecord('t-later', { title: '下周', dueDate: day('2026-03-17'), sortOrder: 2 }),
      todoRecord('t-undated', { title: '无日期', sortOrder: 3 }),
      todoRecord('t-fired', { title: '已提醒', dueDate: day('2026-03-10'), remindAt: '2026-03-10T09:00:00', reminderFired: true, sortOrder: 4 }),
    ]
    const { store } = await startTestStore({ todos, settings: { todoDateMode: 'plan' } })
    // The undated scope's mark, read over the unwrapped records, agrees with its list each time.
    const seen = () => {
      const unplanned = store.unplannedTodos.map((t) => t.title)
      expect(store.hasUnplannedTodos).toBe(unplanned.length > 0)
      return [store.openTodos.map((t) => t.title).sort(), unplanned, store.pendingReminderMessages.map((m) => m.todoId)]
    }
    expect(seen()).toEqual([sorted('今天', '已提醒'), ['无日期'], ['t-fired']])
    expect(idle.size).toBeGreaterThan(0)
    return { store, seen, stored: (id: string) => store.snapshot.todos.find((t) => t.id === id)! }
  }

  it('an edit through the store before the idle time, then edits in place after it', async () => {
    const idle = idleQueue()
    const { store, seen, stored } = await loaded(idle)
    store.updateTodo('t-later', { dueDate: day('2026-03-10') })
    expect(seen()).toEqual([sorted('下周', '今天', '已提醒'), ['无日期'], ['t-fired']])
    // Behind the store's actions: the watches made at the edit above hear it.
    stored('t-undated').dueDate = day('2026-03-09')
    stored('t-fired').reminderFired = false
    expect(seen()).toEqual([sorted('下周', '今天', '无日期', '已提醒'), [], []])
    idle.runAll()
    stored('t-today').isDone = true
    stored('t-today').completedAt = '2026-03-10T09:30:00'
    expect([seen()[0], store.completedTodos.map((t) => t.title)]).toEqual([sorted('下周', '无日期', '已提醒'), ['今天']])
  })

  it('a change in place while the record waits shows once its watch is made, and a new day re-reads every record', async () => {
    const idle = idleQueue()
    const { store, seen, stored } = await loaded(idle)
    stored('t-undated').dueDate = day('2026-03-10')
    idle.runAll()
    expect(seen()).toEqual([sorted('今天', '无日期', '已提醒'), [], ['t-fired']])
    stored('t-later').title = '下周改'
    vi.setSystemTime(new Date(2026, 2, 17, 9, 0, 0))
    store.setBoardScope('today')
    expect(seen()[0]).toContain('下周改')
  })

  it('the watches wait for the frame after the load, and edits in place before it show at the next change', async () => {
    const idle = idleQueue()
    const { store, seen, stored } = await loaded(idle)
    // The engine counts the wait for the first frame as idle: nothing is asked of it before that frame.
    expect(idle.kinds).toContain('frame')
    expect(idle.kinds).not.toContain('idle')
    stored('t-undated').dueDate = day('2026-03-10')
    idle.runFrames()
    expect(idle.kinds).toContain('idle')
    store.updateTodo('t-later', { title: '下周改' })
    expect(seen()).toEqual([sorted('今天', '无日期', '已提醒'), [], ['t-fired']])
    idle.runAll()
    stored('t-fired').isDone = true
    expect(seen()[0]).toEqual(sorted('今天', '无日期'))
  })

  it('a second load of waiting records, and records dropped before their watch', async () => {
    const idle = idleQueue()
    const { store, seen } = await loaded(idle)
    store.unloadProfile()
    await store.initialize()
    expect(seen()).toEqual([sorted('今天', '已提醒'), ['无日期'], ['t-fired']])
    idle.runAll()
    store.deleteTodo('t-today')
    store.snapshot.todos.find((t) => t.id === 't-undated')!.dueDate = day('2026-03-10')
    expect(seen()).toEqual([sorted('无日期', '已提醒'), [], ['t-fired']])
  })
})

describe('today after midnight', () => {
  it('the repeat catch-up reads today again: the open board moves on to the new day', async () => {
    vi.setSystemTime(new Date(2026, 2, 10, 23, 59, 0))
    const store = await ready({ overdueTodoMode: 'keep' })
    store.addTodoWithDetails({ title: '今天', dueDate: day('2026-03-10') }, true)
    store.addTodoWithDetails({ title: '明天', dueDate: day('2026-03-11') }, true)
    store.addTodoWithDetails({ title: '每天', dueDate: day('2026-03-10'), repeatRule: 'daily' }, true)
    const shown = () => store.openTodos.map((t) => `${t.title} ${t.dueDate?.slice(0, 10)}`).sort()
    expect(shown()).toEqual(['今天 2026-03-10', '每天 2026-03-10'])
    vi.setSystemTime(new Date(2026, 2, 11, 0, 0, 1))
    store.ensureCalendarRepeatOccurrences()
    expect(shown()).toEqual(['明天 2026-03-11', '每天 2026-03-11'])
    expect(store.snapshot.todos.some((t) => t.title === '每天' && t.repeatOccurrenceDate === '2026-03-11')).toBe(true)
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

describe('dragging a to-do on the board', () => {
  const LIST = { id: 'work', name: '工作', color: '#E8734A', membershipVersion: 2, startDate: '', endDate: '', tagId: null, showInDateViews: true }
  const MODES: [string, Record<string, unknown>][] = [
    ['default', { todoListSortMode: 'default' }],
    ['append', { todoListSortMode: 'default', appendNewTodos: true }],
    ['priority', { todoListSortMode: 'priority' }],
    ['schedule', { todoListSortMode: 'schedule' }],
    ['deadline', { todoListSortMode: 'deadline' }],
  ]
  const SCOPES = ['today', 'week', 'month', 'unplanned', 'custom'] as const
  // Creation ascending keeps the unpinned rows in creation order: only pinned ones can be dragged.
  const cases = SCOPES.flatMap((scope) => MODES.flatMap(([mode, sort]) => [false, true].map((pinned) => ({ scope, mode, sort, pinned, allowed: mode !== 'append' || pinned }))))

  it.each(cases)('$scope board, mode $mode, pinned $pinned: allowed $allowed', async ({ scope, sort, pinned, allowed }) => {
    const store = await ready({ ...sort, todoLists: [LIST] })
    const dueDate = scope === 'unplanned' ? undefined : day('2026-03-10')
    const ids = ['甲', '乙', '丙'].map((title) => store.addTodoWithDetails({ title, dueDate, priority: 2 }, true)!.id)
    for (const id of ids) {
      if (pinned) store.toggleTodoPin(id)
      if (scope === 'custom') store.setTodoList(id, 'work')
    }
    if (scope === 'custom') store.selectTodoList('work')
    else store.setBoardScope(scope)
    const shown = () => store.openTodos.map((t) => t.id)
    const [first, second, third] = shown()
    expect(shown()).toHaveLength(3)

    expect(store.canReorderTodo(third!, first!)).toBe(allowed)
    expect(store.reorderTodo(third!, first!, 'before')).toBe(allowed)
    expect(shown()).toEqual(allowed ? [third, first, second] : [first, second, third])
    if (!allowed) return
    expect(store.reorderTodo(third!, second!, 'after')).toBe(true)
    expect(shown()).toEqual([first, second, third])
    expect(store.reorderTodo(first!, second!, 'after')).toBe(true)
    expect(shown()).toEqual([second, first, third])
  })

  // The week board: a day that is not the selected one, in this week and in a later one.
  const WEEK_DAYS = [
    { week: 0, day: '2026-03-09', label: 'Monday before today' },
    { week: 0, day: '2026-03-12', label: 'Thursday after today' },
    { week: 1, day: '2026-03-18', label: 'Wednesday of next week' },
  ]
  const weekCases = WEEK_DAYS.flatMap((at) => MODES.flatMap(([mode, sort]) => [false, true].map((pinned) => ({ ...at, mode, sort, pinned, allowed: mode !== 'append' || pinned }))))

  it.each(weekCases)('week board, $label, mode $mode, pinned $pinned: allowed $allowed', async ({ week, day: key, sort, pinned, allowed }) => {
    const store = await ready(sort)
    const ids = ['甲', '乙', '丙'].map((title) => store.addTodoWithDetails({ title, dueDate: day(key), priority: 2 }, true)!.id)
    const elsewhere = store.addTodoWithDetails({ title: '别的日子', dueDate: day('2026-03-11'), priority: 2 }, true)!.id
    for (const id of [...ids, elsewhere]) if (pinned) store.toggleTodoPin(id)
    store.setBoardScope('week')
    if (week) store.movePeriod(week)
    expect(store.selectedDate).not.toBe(key)
    const shown = () => store.weekTodoGroups.find((g) => g.key === key)!.openTodos.map((t) => t.id)
    const [first, second, third] = shown()
    expect(shown()).toHaveLength(3)

    expect(store.canReorderTodo(third!, first!, key)).toBe(allowed)
    expect(store.reorderTodo(third!, first!, 'before', key)).toBe(allowed)
    expect(shown()).toEqual(allowed ? [third, first, second] : [first, second, third])
    // A row of another day is never a drop target.
    expect(store.canReorderTodo(third!, elsewhere, key)).toBe(false)
    if (!allowed) return
    expect(store.reorderTodo(first!, second!, 'after', key)).toBe(true)
    expect(shown()).toEqual([third, second, first])
  })

  it('a drag on one day of the week renumbers the week and keeps the other days in their order', async () => {
    const store = await ready()
    const monday = ['周一甲', '周一乙'].map((title) => store.addTodoWithDetails({ title, dueDate: day('2026-03-09') }, true)!.id)
    const tuesday = ['周二甲', '周二乙', '周二丙'].map((title) => store.addTodoWithDetails({ title, dueDate: day('2026-03-10') }, true)!.id)
    store.setBoardScope('week')
    const [first, , third] = store.openTodos.map((t) => t.id)
    expect(store.reorderTodo(third!, first!, 'before')).toBe(true)
    expect(store.openTodos.map((t) => t.id)).toEqual([third, ...tuesday.filter((id) => id !== third).reverse()])
    const groups = store.weekTodoGroups.map((g) => g.openTodos.map((t) => t.id))
    expect(groups[0]).toEqual([...monday].reverse())
    const orders = store.snapshot.todos.map((t) => t.sortOrder).sort((a, b) => a - b)
    expect(orders).toEqual([0, 1, 2, 3, 4])
  })

  it('a projected repeat occurrence is stored before it takes its place', async () => {
    const store = await ready()
    store.addTodoWithDetails({ title: '每天', dueDate: day('2026-03-09'), repeatRule: 'daily' }, true)
    store.addTodoWithDetails({ title: '普通', dueDate: day('2026-03-10') }, true)
    store.setOverdueTodoMode('keep')
    const projected = store.openTodos.find((t) => t.id.startsWith('occ:'))!
    const plain = store.openTodos.find((t) => t.title === '普通')!
    const dropped = store.openTodos[0]!.id === projected.id ? [plain.id, projected.id] : [projected.id, plain.id]
    expect(store.reorderTodo(dropped[0]!, dropped[1]!, 'before')).toBe(true)
    expect(store.snapshot.todos.some((t) => t.id === projected.id)).toBe(true)
    expect(store.openTodos.map((t) => t.id)).toEqual(dropped)
  })

  it('values that tie are spread so that the dropped order holds', async () => {
    const store = await ready({ todoListSortMode: 'priority' })
    const ids = ['甲', '乙', '丙'].map((title) => store.addTodoWithDetails({ title, dueDate: day('2026-03-10') }, true)!.id)
    for (const todo of store.snapshot.todos) todo.sortOrder = 4
    const [first, second, third] = store.openTodos.map((t) => t.id)
    expect(ids).toHaveLength(3)
    expect(store.reorderTodo(third!, first!, 'before')).toBe(true)
    expect(store.openTodos.map((t) => t.id)).toEqual([third, first, second])
  })
})
