import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { startTestStore, todoRow, useStoreTestClock, type TestStore } from '../../stores/app/testing'
import { trackListeners } from '../../testing/listeners'
import TodoBoard from './TodoBoard.vue'
import { dropTarget, effectiveOrder, hideItem, listRangeLabel, visibleItems, weekCaption, weekDayLabel } from './navigation'

// The records the program's own code wraps in the working copy's proxy (the engine's deep
// wrapping of nested values is not counted).
const wrapped = vi.hoisted(() => ({ ids: new Set<string>() }))
vi.mock('vue', async (importOriginal) => {
  const vue = await importOriginal<typeof import('vue')>()
  return {
    ...vue,
    reactive: <T extends object>(target: T) => {
      const id = (target as { id?: unknown }).id
      if (typeof id === 'string') wrapped.ids.add(id)
      return vue.reactive(target)
    },
  }
})

// Tuesday 10 March 2026, 10:00.
useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  // Drag tests stand in for the hit test, which the test document lacks.
  Reflect.deleteProperty(document, 'elementsFromPoint')
  vi.unstubAllGlobals()
})

async function board(todos: Record<string, unknown>[] = [], settings: Record<string, unknown> = {}): Promise<TestStore['store']> {
  const { store } = await startTestStore({ todos, settings: { activeCategoryId: 'todo', todoDateMode: 'plan', ...settings } })
  wrapper = mount(TodoBoard, { attachTo: document.body, slots: { composer: '<input data-testid="composer" />' } })
  await nextTick()
  return store
}
const nav = (id: string) => wrapper!.find(`[data-testid="nav-${id}"] [data-nav-trigger]`)
const shownNav = () => wrapper!.findAll('[data-nav-id]').map((el) => el.attributes('data-nav-id'))
const navMenuItems = () => [...document.querySelectorAll('[data-testid="nav-menu"] button')] as HTMLButtonElement[]
const titles = () => wrapper!.findAll('[data-testid="todo-item"]').map((el) => el.text())

describe('navigation rules', () => {
  it.each([
    ['unknown and repeated ids', ['month', 'x', 'month', 'today'], ['month', 'today', 'week', 'unplanned', 'custom']],
    ['not an array', 'today', ['today', 'week', 'month', 'unplanned', 'custom']],
  ])('effective order with %s', (_name, stored, order) => {
    expect(effectiveOrder(stored)).toEqual(order)
  })

  it('shows every item when all are hidden, and hides towards the next visible item or the previous at the end', () => {
    expect(visibleItems(['today', 'week', 'month', 'unplanned', 'custom'])).toHaveLength(5)
    const order = effectiveOrder([])
    expect(hideItem(order, ['today', 'week', 'custom'], 'week')).toEqual({ hidden: ['week', 'month', 'unplanned'], neighbour: 'custom' })
    expect(hideItem(order, ['today', 'week', 'custom'], 'custom')?.neighbour).toBe('week')
    expect(hideItem(order, ['week'], 'week')).toBeNull()
  })

  it('drops a dragged item after the last centre it passed going right, before the first going left', () => {
    const items = (['today', 'week', 'month', 'unplanned'] as const).map((id, i) => ({ id, centre: 50 + i * 100 }))
    expect(dropTarget(items, 'today', 260)).toEqual({ id: 'month', place: 'after' })
    expect(dropTarget(items, 'unplanned', 140)).toEqual({ id: 'week', place: 'before' })
    expect(dropTarget(items, 'unplanned', 240)).toEqual({ id: 'month', place: 'before' })
    expect(dropTarget(items, 'week', 180)).toBeNull()
  })

  it.each([
    ['this year', '2026-03-09', '2026-03-15', '3月9日—3月15日'],
    ['across New Year', '2026-12-28', '2027-01-03', '2026.12.28—2027.1.3'],
    ['another year', '2025-03-10', '2025-03-16', '2025.3.10—2025.3.16'],
  ])('week caption %s', (_name, first, last, caption) => {
    expect(weekCaption(first, last, '2026-03-10', '3月9日—3月15日')).toBe(caption)
  })

  it('labels week days and older lists\' ranges', () => {
    expect([weekDayLabel('2026-03-10', '2026-03-10'), weekDayLabel('2026-03-15', '2026-03-10')]).toEqual(['今天 3月10日', '周日 3月15日'])
    expect([listRangeLabel('2026-03-01', '2026-03-31', '2026-03-10'), listRangeLabel('2026-12-20', '2027-01-05', '2026-03-10')]).toEqual(['03.01—03.31', '2026.12.20—2027.01.05'])
  })
})

describe('the board', () => {
  it('hides the current scope from its menu and moves to the next visible item', async () => {
    const store = await board()
    await nav('today').trigger('contextmenu', { clientX: 30, clientY: 30 })
    expect(navMenuItems().map((b) => b.textContent)).toEqual(['隐藏此导航项'])
    navMenuItems()[0]!.click()
    await nextTick()
    expect(store.boardScope).toBe('week')
    expect(store.settings.hiddenTodoNavigation).toEqual(['today'])
    expect(shownNav()).toEqual(['week', 'month', 'unplanned', 'custom'])
    await nav('week').trigger('contextmenu', { clientX: 30, clientY: 30 })
    expect(navMenuItems().map((b) => b.textContent)).toEqual(['隐藏此导航项', '恢复默认导航'])
  })

  it('keeps the last visible item, shows the current scope even when hidden, and restores the default', async () => {
    const store = await board([], { hiddenTodoNavigation: ['today', 'month', 'unplanned', 'custom'] })
    expect(store.boardScope).toBe('today')
    expect(shownNav()).toEqual(['today', 'week'])
    await nav('week').trigger('contextmenu', { clientX: 30, clientY: 30 })
    expect(navMenuItems()[0]!.disabled).toBe(true)
    await nav('today').trigger('contextmenu', { clientX: 30, clientY: 30 })
    expect(navMenuItems()[0]!.disabled).toBe(true)
    navMenuItems()[1]!.click()
    await nextTick()
    expect(store.settings.hiddenTodoNavigation).toEqual([])
    expect(shownNav()).toEqual(['today', 'week', 'month', 'unplanned', 'custom'])
  })

  it('moves a navigation item with Alt and the arrows and saves the order', async () => {
    const store = await board()
    await nav('month').trigger('keydown', { key: 'ArrowLeft', altKey: true })
    expect(store.settings.todoNavigationOrder).toEqual(['today', 'month', 'week', 'unplanned', 'custom'])
  })

  it.each([
    ['today', {}, [], ['○', '还没有待办', '从上方写下一件要做的事']],
    ['unplanned', {}, [], ['○', '没有待安排事项', '暂时没想好日期的事情，可以先记在这里']],
    ['a filter', { filter: 'overdue' }, [todoRow('a', { dueDate: '2026-03-10T00:00:00' })], ['⌕', '没有符合条件的待办', '可以调整条件或清除筛选', '清除筛选']],
  ])('the empty state of %s', async (name, options, todos, texts) => {
    const store = await board(todos)
    if (name === 'unplanned') store.setBoardScope('unplanned')
    if ('filter' in options) store.listFilter = options.filter as 'overdue'
    await nextTick()
    const empty = wrapper!.find('[data-testid="board-empty"]')
    expect([...empty.element.children].map((el) => el.textContent)).toEqual(texts)
  })

  it('moves the overdue open rows to today with one button and leaves the rest', async () => {
    const store = await board([
      todoRow('late1', { title: '早', dueDate: '2026-03-05T00:00:00' }),
      todoRow('late2', { title: '晚', dueDate: '2026-03-08T00:00:00', dueEndDate: '2026-03-09T00:00:00' }),
      todoRow('now', { title: '今', dueDate: '2026-03-10T00:00:00' }),
      todoRow('done', { title: '完', dueDate: '2026-03-01T00:00:00', isDone: true, completedAt: '2026-03-02T09:00:00' }),
    ])
    const button = wrapper!.find('[data-testid="overdue-to-today"]')
    expect([button.text(), button.attributes('title')]).toEqual(['设为今天', '将当前列表中的逾期未完成待办设为今天'])
    await button.trigger('click')
    const day = (id: string) => store.resolveTodo(id)?.dueDate?.slice(0, 10)
    expect([day('late1'), day('late2'), day('now'), day('done')]).toEqual(['2026-03-10', '2026-03-10', '2026-03-10', '2026-03-01'])
    expect(wrapper!.find('[data-testid="overdue-to-today"]').exists()).toBe(false)
  })

  it('shows the week as day groups and the completed section', async () => {
    const store = await board([todoRow('w', { title: '周三开会', dueDate: '2026-03-11T00:00:00' }), todoRow('d', { title: '已做', dueDate: '2026-03-10T00:00:00', isDone: true, completedAt: '2026-03-10T09:00:00' })])
    expect(wrapper!.find('[data-testid="done-count"]').text()).toBe('1')
    store.setBoardScope('week')
    await nextTick()
    const heads = wrapper!.findAll('.todo-board__day-label').map((el) => el.text())
    expect(heads).toEqual(['周一 3月9日', '今天 3月10日', '周三 3月11日', '周四 3月12日', '周五 3月13日', '周六 3月14日', '周日 3月15日'])
    expect(wrapper!.findAll('.todo-board__day-count').map((el) => el.text())).toEqual(['暂无安排', '1 / 1', '0 / 1', '暂无安排', '暂无安排', '暂无安排', '暂无安排'])
    expect(titles()).toEqual(['已做', '周三开会'])
    expect(wrapper!.find('[data-testid="composer"]').exists()).toBe(false)
    await wrapper!.find('[data-day-add="2026-03-11"]').trigger('click')
    expect(wrapper!.emitted('update:weekComposerDay')).toEqual([['2026-03-11']])
  })
})

describe('a long board', () => {
  it('counts every row of its sections and marks the undated scope but wraps only the rows it draws', async () => {
    const todos = Array.from({ length: 500 }, (_, i) =>
      i >= 400
        ? todoRow(`long-${i}`, { title: `无日期${i}`, dueDate: null })
        : todoRow(`long-${i}`, { title: `第${i}项`, dueDate: i % 2 ? '2026-03-10T00:00:00' : '2026-03-02T00:00:00', isDone: i % 10 === 9, completedAt: i % 10 === 9 ? '2026-03-10T08:00:00' : null }),
    )
    // As in the page, the records' own watches wait for idle time after the first frame.
    vi.stubGlobal('requestIdleCallback', () => 0)
    wrapped.ids.clear()
    await board(todos)
    await nextTick()
    const drawn = titles().length
    const wrappedRows = [...wrapped.ids].filter((id) => id.startsWith('long-')).length
    expect([wrapper!.find('[data-testid="open-count"]').text(), wrapper!.find('[data-testid="done-count"]').text()]).toEqual(['360', '40'])
    expect(wrapper!.find('[data-nav-id="unplanned"] .todo-board__nav-dot').exists()).toBe(true)
    expect([drawn > 0, drawn < 100, wrappedRows <= drawn]).toEqual([true, true, true])
  })
})

describe('rows the board keeps and numbers', () => {
  it('keeps a row whose menu is open after it moves to another day, as its menu only, until the menu closes', async () => {
    const store = await board([todoRow('m', { title: '挪走', dueDate: '2026-03-10T00:00:00' }), todoRow('s', { title: '留下', dueDate: '2026-03-10T00:00:00' })])
    await wrapper!.find('.todo-item[data-todo-id="m"] .todo-item__main').trigger('contextmenu', { clientX: 10, clientY: 10 })
    store.scheduleTodos(['m'], '2026-03-12T00:00:00')
    await nextTick()
    expect(titles()).toEqual(['留下'])
    expect(document.querySelector('[data-testid="todo-menu"]')?.getAttribute('aria-label')).toBe('挪走的操作菜单')
    store.openTodoMenuId = null
    await nextTick()
    expect(document.querySelector('[data-testid="todo-menu"]')).toBeNull()
  })

  it.each([
    ['today', ['1.', '2.', '1.']],
    ['week', ['1.', '2.', '3.']],
  ])('numbers the rows in the %s scope', async (scope, numbers) => {
    const store = await board(
      [
        todoRow('a', { dueDate: '2026-03-10T00:00:00', sortOrder: 0 }),
        todoRow('b', { dueDate: '2026-03-10T00:00:00', sortOrder: 1 }),
        todoRow('c', { dueDate: '2026-03-10T00:00:00', isDone: true, completedAt: '2026-03-10T08:00:00' }),
      ],
      { showTodoListNumbers: true },
    )
    store.setBoardScope(scope as 'today')
    await nextTick()
    const today = scope === 'week' ? '.todo-board__day[data-day="2026-03-10"] ' : ''
    expect([...document.querySelectorAll(`${today}.todo-item .todo-item__number`)].map((e) => e.textContent)).toEqual(numbers)
  })

  it('closes a week day input with Escape and gives focus back to its add button', async () => {
    const store = await board()
    store.setBoardScope('week')
    await wrapper!.setProps({ weekComposerDay: '2026-03-11' })
    await nextTick()
    const input = wrapper!.find('.todo-board__day[data-day="2026-03-11"] [data-testid="composer"]')
    await input.trigger('keydown', { key: 'Escape' })
    await nextTick()
    expect(wrapper!.emitted('update:weekComposerDay')?.at(-1)).toEqual([null])
    expect(document.activeElement?.getAttribute('data-day-add')).toBe('2026-03-11')
  })
})

describe('leaving the board', () => {
  it('takes away every document and window listener it added', async () => {
    const listeners = trackListeners()
    await board([todoRow('a', { dueDate: '2026-03-10T00:00:00' })])
    wrapper!.unmount()
    wrapper = null
    listeners.stop()
    expect(listeners.added().filter((l) => l.target === 'document').length).toBeGreaterThan(5)
    expect(listeners.left()).toEqual([])
  })
})

describe('opening the editor', () => {
  it('passes a double click up to a listener, and without one opens the panel\'s own editor that adds steps', async () => {
    const { store } = await startTestStore({ todos: [todoRow('t', { title: '周报', dueDate: '2026-03-10T00:00:00' })], settings: { activeCategoryId: 'todo' } })
    const opened: unknown[] = []
    wrapper = mount(TodoBoard, { attachTo: document.body, props: { onOpenEditor: (todo: { id: string }) => opened.push(todo.id) } })
    await nextTick()
    await wrapper.find('.todo-item[data-todo-id="t"] .todo-item__main').trigger('dblclick')
    expect([opened, document.querySelector('[data-testid="editor-fallback"]')]).toEqual([['t'], null])
    wrapper.unmount()
    wrapper = mount(TodoBoard, { attachTo: document.body })
    await nextTick()
    await wrapper.find('.todo-item[data-todo-id="t"] .todo-item__main').trigger('dblclick')
    const input = document.querySelector('[data-testid="editor-new-step"]') as HTMLInputElement
    input.value = '汇总数据'
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    await nextTick()
    expect(store.resolveTodo('t')?.steps.map((s) => s.title)).toEqual(['汇总数据'])
    expect(store.settings.expandedTodoIds).toEqual(['t'])
  })
})

describe('dragging navigation items', () => {
  // Items 100 px wide side by side, so that their centres are 50, 150, 250, …
  function layOut() {
    const items = [...document.querySelectorAll<HTMLElement>('[data-nav-id]')]
    items.forEach((el, i) => {
      el.getBoundingClientRect = () => ({ left: i * 100, right: i * 100 + 100, width: 100, top: 0, bottom: 30, height: 30, x: i * 100, y: 0, toJSON: () => ({}) })
    })
  }
  const pointer = (type: string, target: EventTarget, x: number) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 7, clientX: x, clientY: 10 }))

  it.each([
    ['held, then dragged two places right, lands after 本月 and the click after it is swallowed', 3, 210, ['week', 'month', 'today', 'unplanned', 'custom'], 'week'],
    ['7 px before the hold never drags', 7, 0, ['today', 'week', 'month', 'unplanned', 'custom'], 'today'],
  ])('a press on 今天 %s', async (_name, early, far, order, scope) => {
    const store = await board()
    store.setBoardScope('week')
    await nextTick()
    layOut()
    const trigger = nav('today').element
    pointer('pointerdown', trigger, 50)
    pointer('pointermove', document, 50 + early)
    vi.advanceTimersByTime(200)
    if (far) {
      pointer('pointermove', document, 50 + far)
      await nextTick()
      expect(nav('today').element.closest('[data-nav-id]')!.classList).toContain('is-dragging')
    }
    pointer('pointerup', document, 50 + far)
    ;(trigger as HTMLElement).click()
    await nextTick()
    expect(effectiveOrder(store.settings.todoNavigationOrder)).toEqual(order)
    // The click after a drag is swallowed; after a cancelled press it chooses the item.
    expect(store.boardScope).toBe(scope)
  })
})

describe('dragging rows', () => {
  const rows = [todoRow('a', { title: 'A', dueDate: '2026-03-10T00:00:00', sortOrder: 0 }), todoRow('b', { title: 'B', dueDate: '2026-03-10T00:00:00', sortOrder: 1 })]
  function press(id: string, x = 100, y = 100) {
    const main = document.querySelector(`.todo-item[data-todo-id="${id}"] .todo-item__main`)!
    main.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerId: 1, clientX: x, clientY: y }))
  }
  const move = (x: number, y: number) => document.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, pointerId: 1, clientX: x, clientY: y }))
  const classesOf = (id: string) => document.querySelector(`.todo-item[data-todo-id="${id}"]`)!.className

  it.each([
    ['6 px straight down', [[0, 6]]],
    ['6 px on a slant', [[4, 4.5]]],
    ['there and back, 6 px away on the way', [[0, 6], [0, 0]]],
  ])('a press that moves %s before the hold never starts a drag', async (_name, moves) => {
    await board(rows)
    press('a')
    await nextTick()
    expect(classesOf('a')).toContain('drag-arming')
    for (const [dx, dy] of moves) move(100 + dx!, 100 + dy!)
    vi.advanceTimersByTime(300)
    await nextTick()
    move(100, 160)
    await nextTick()
    expect(classesOf('a')).not.toMatch(/dragging|drag-arming/)
    expect(document.documentElement.classList.contains('todo-pointer-dragging')).toBe(false)
  })

  // Thursday of the week shown, which is neither today nor the selected day; the span also has a
  // row on Friday, which belongs to another group.
  const week = [
    todoRow('a', { title: 'A', dueDate: '2026-03-12T00:00:00', sortOrder: 0 }),
    todoRow('b', { title: 'B', dueDate: '2026-03-12T00:00:00', sortOrder: 1 }),
    todoRow('span', { title: '跨日', dueDate: '2026-03-12T00:00:00', dueEndDate: '2026-03-13T00:00:00', sortOrder: 2 }),
  ]
  const rowIn = (day: string, id: string) => document.querySelector<HTMLElement>(`.todo-board__day[data-day="${day}"] .todo-item[data-todo-id="${id}"]`)!
  const shownOn = (day: string) => [...document.querySelectorAll<HTMLElement>(`.todo-board__day[data-day="${day}"] .todo-item`)].map((el) => el.dataset.todoId)

  it.each([
    ['onto the upper half of a row of its own day moves it there', '2026-03-12', 'a', 105, ['b', 'a', 'span']],
    ['onto the lower half of the Friday row of a span it shares Thursday with changes nothing', '2026-03-13', 'span', 135, ['a', 'b', 'span']],
  ])('in the week board a Thursday row dragged %s', async (_name, day, target, y, order) => {
    await board(week, { boardScope: 1 })
    expect(shownOn('2026-03-12')).toEqual(['a', 'b', 'span'])
    const under = rowIn(day, target)
    under.getBoundingClientRect = () => ({ top: 100, bottom: 140, height: 40, left: 0, right: 300, width: 300, x: 0, y: 100, toJSON: () => ({}) })
    document.elementsFromPoint = () => [under]
    rowIn('2026-03-12', 'b').querySelector('.todo-item__main')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerId: 1, clientX: 100, clientY: 200 }))
    vi.advanceTimersByTime(260)
    await nextTick()
    move(100, y)
    await nextTick()
    expect(rowIn(day, target).className).toMatch(target === 'a' ? /drag-before/ : /^(?!.*drag-)/)
    document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerId: 1, clientX: 100, clientY: y }))
    await nextTick()
    expect(shownOn('2026-03-12')).toEqual(order)
  })

  it('a held press becomes a drag that follows the pointer', async () => {
    await board(rows)
    press('a')
    move(100, 103)
    vi.advanceTimersByTime(250)
    await nextTick()
    move(100, 140)
    await nextTick()
    expect(classesOf('a')).toContain('dragging')
    expect((document.querySelector('.todo-item[data-todo-id="a"]') as HTMLElement).style.getPropertyValue('--todo-drag-y')).toBe('40px')
    document.dispatchEvent(new PointerEvent('pointercancel', { bubbles: true, pointerId: 1 }))
    await nextTick()
    expect(classesOf('a')).not.toContain('dragging')
  })
})
