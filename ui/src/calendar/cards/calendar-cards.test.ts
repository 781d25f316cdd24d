import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import type { TodoRecord } from '../../model/records'
import CalendarView from '../CalendarView.vue'
import CalendarDayDrawer from '../drawer/CalendarDayDrawer.vue'
import { drawerSide, DRAWER_WIDTH_KEY, storedDrawerWidth } from '../drawer/drawer-state'
import { deleteQuestion, menuEntries } from '../menu/task-menu'
import { EXPANSION_LIMIT, forgetExpansions, recallExpansion, rememberExpansion } from './card-state'

const todo = (id: string, title: string, extra: Partial<TodoRecord> = {}) =>
  ({ id, title, isDone: false, isPinned: false, notes: '', priority: 0, createdAt: '2026-03-01T08:00:00', dueDate: '2026-03-04T00:00:00', dueEndDate: null, categoryId: 'c1', tagIds: [], steps: [], deletedAt: null, remindAt: null, repeatRule: null, ...extra }) as unknown as TodoRecord
const snapshot = (todos: TodoRecord[]) => ({ todos, categories: [{ id: 'c1', kind: 1, title: '待办' }], tags: [], settings: { weekStartsOn: 1 } })

let wrapper: VueWrapper | null = null
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 4, 10, 0, 0) })
  localStorage.clear()
  forgetExpansions()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})
const view = (todos: TodoRecord[]) => (wrapper = mount(CalendarView, { props: { snapshot: snapshot(todos), readOnly: false, profileKey: 'p1' }, attachTo: document.body }))
const sent = () => (wrapper!.emitted('command') ?? []).map(([c]) => c as Record<string, unknown>)
const card = (title: string) => wrapper!.findAll('.calendar-card').find((c) => c.find('.calendar-task-title').text() === title)!

describe('the day drawer', () => {
  it('opens on the far side of its day, and reads a stored width only within 280–1200', () => {
    expect([0, 3, 4, 6].map(drawerSide)).toEqual(['right', 'right', 'left', 'left'])
    expect(['279', '1201', 'abc', '', '280', '1200'].map(storedDrawerWidth)).toEqual([null, null, null, null, 280, 1200])
  })

  it('lists a done to-do the grid hides, and sends one request id for two adds of one draft', async () => {
    localStorage.setItem('tivelark-calendar-display-days', JSON.stringify({ showCompleted: false }))
    localStorage.setItem(DRAWER_WIDTH_KEY, '5000')
    view([todo('t1', '交房租'), todo('t2', '已交水费', { isDone: true, completedAt: '2026-03-04T09:00:00' } as Partial<TodoRecord>)])
    expect(wrapper!.findAll('.calendar-day .calendar-task-title').map((t) => t.text())).toEqual(['交房租'])
    await wrapper!.find('[data-day="2026-03-04"]').trigger('dblclick')
    const drawer = wrapper!.find('.calendar-drawer')
    expect(drawer.classes()).toContain('side-right')
    expect(drawer.attributes('style') ?? '').not.toContain('5000')
    expect(drawer.findAll('.calendar-task-title').map((t) => t.text())).toEqual(['交房租', '已交水费'])
    await drawer.find('input[placeholder="添加当日待办"]').setValue('买牛奶')
    await drawer.find('.quick-recording-composer button').trigger('click')
    await drawer.find('.quick-recording-composer button').trigger('click')
    const creates = sent().filter((c) => c.kind === 'quick-create')
    expect(creates).toHaveLength(2)
    expect((creates[0]!.request as { requestId: string }).requestId).toBe((creates[1]!.request as { requestId: string }).requestId)
    expect(creates[0]).toMatchObject({ day: '2026-03-04', categoryId: 'c1', profileKey: 'p1', request: { title: '买牛奶', dueDate: '2026-03-04T00:00:00' } })
  })

  it('lists the day\'s external events first in each group, done ones too, read-only and opened as views', async () => {
    localStorage.setItem('tivelark-calendar-display-days', JSON.stringify({ showCompleted: false }))
    const source = { id: 'work', name: '工作日历', color: '#aa3366', updatedAt: '2026-03-01T08:00:00' }
    const event = (id: string, title: string) => ({ id, title, allDay: true, startDay: '2026-03-04', endDay: '2026-03-04' })
    const events = [event('e1', '产品评审'), event('e2', '周会')]
    const externalCalendars = [{ source, expand: () => ({ occurrences: events, warningCount: 0 }) }]
    const todos = [todo('t1', '交房租'), todo('t2', '已交水费', { isDone: true, completedAt: '2026-03-04T09:00:00' } as Partial<TodoRecord>)]
    const settings = { weekStartsOn: 1, externalCalendarCompletions: { 'external:work:e2': '2026-03-04T09:30:00' } }
    wrapper = mount(CalendarView, { props: { snapshot: { ...snapshot(todos), settings }, readOnly: false, profileKey: 'p1', externalCalendars }, attachTo: document.body })
    // The grid hides the done event with the done to-do.
    expect(wrapper.findAll('.calendar-day .calendar-task-title').map((t) => t.text())).toEqual(['产品评审', '交房租'])
    await wrapper.find('[data-day="2026-03-04"]').trigger('dblclick')
    const drawer = wrapper.find('.calendar-drawer')
    expect(drawer.find('h2').text()).toBe('3月4日4')
    const groups = drawer.findAll('.calendar-drawer-group')
    expect(groups.map((g) => g.find('.calendar-drawer-group-toggle').text())).toEqual(['未完成 2', '已完成 2'])
    expect(groups.map((g) => g.findAll('.calendar-task-title').map((t) => t.text()))).toEqual([['产品评审', '交房租'], ['周会', '已交水费']])
    const review = groups[0]!.find('[aria-label="外部日程列表"] .calendar-card')
    expect(review.attributes('aria-label')).toBe('查看外部日程：产品评审，工作日历，内容只读，可标记完成')
    expect(review.text()).toContain('工作日历')
    // Pressing it starts no drag; Enter views it, the check marks it.
    review.element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }))
    await review.trigger('keydown', { key: 'Enter' })
    await review.get('input').trigger('click')
    const detail = { source, event: events[0] }
    expect(sent().filter((c) => String(c.kind).endsWith('-external') || c.kind === 'move')).toEqual([
      { kind: 'view-external', profileKey: 'p1', detail },
      { kind: 'toggle-external', profileKey: 'p1', detail, done: true },
    ])
  })

  // jsdom has no layout: a windowed list shows its first window, far fewer than the threshold.
  it.each([
    ['to-dos', 80, 0, 80],
    ['to-dos', 81, 0, 'fewer'],
    ['external events', 0, 60, 60],
    ['external events', 0, 61, 'fewer'],
  ] as const)('renders every one of %s up to its threshold (%i to-dos, %i events), then only a window', (_name, todoCount, eventCount, shown) => {
    const items = Array.from({ length: todoCount }, (_, i) => ({ key: `t${i}`, isDone: false, title: `待办${i}`, todo: { id: `t${i}` }, step: null }))
    const externalItems = Array.from({ length: eventCount }, (_, i) => ({ key: `e${i}`, isDone: false }))
    const props = { subject: { kind: 'day' as const, day: '2026-03-04' }, side: 'right' as const, items, externalItems, readOnly: false, listId: 'c1', profileKey: 'p1', todoIds: new Set<string>(), pinnedKey: todoCount ? `t${todoCount - 1}` : null }
    const drawer = mount(CalendarDayDrawer, { props, slots: { card: '<template #card="{ item }"><li class="row">{{ item.key }}</li></template>', 'external-card': '<template #external-card="{ item }"><li class="row">{{ item.key }}</li></template>' } })
    const rows = drawer.findAll('.row').map((r) => r.text())
    if (shown === 'fewer') {
      expect(rows.length).toBeGreaterThan(0)
      expect(rows.length).toBeLessThan(todoCount + eventCount)
    } else expect(rows).toHaveLength(shown)
    // The pressed card is rendered wherever it stands in the list.
    if (todoCount) expect(rows).toContain(`t${todoCount - 1}`)
    drawer.unmount()
  })

  it.each([
    ['the page, after a double click on the day', () => document.body, false],
    ['a card in the drawer', () => document.querySelector('.calendar-drawer .calendar-card')!, false],
    ['the page while the task menu is open', () => document.body, true],
  ])('closes on Escape pressed with the focus on %s', async (_name, target, menuOpen) => {
    view([todo('t1', '交房租')])
    await wrapper!.find('[data-day="2026-03-04"]').trigger('dblclick')
    if (menuOpen) await wrapper!.find('.calendar-drawer .calendar-card').trigger('contextmenu')
    expect(wrapper!.find('.calendar-task-menu').exists()).toBe(menuOpen)
    // Vue ignores an event stamped no later than its handler was bound; the frozen clock must move.
    vi.advanceTimersByTime(10)
    target().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    await wrapper!.vm.$nextTick()
    // The menu takes the first Escape; the drawer closes with the next one.
    expect([wrapper!.find('.calendar-drawer').exists(), wrapper!.find('.calendar-task-menu').exists()]).toEqual([menuOpen, false])
  })

  it('creates nothing from a paste confirmed after the day or the list changed', async () => {
    const props = { subject: { kind: 'day' as const, day: '2026-03-04' }, side: 'right' as const, items: [], readOnly: false, listId: 'c1', profileKey: 'p1', todoIds: new Set<string>() }
    const drawer = mount(CalendarDayDrawer, { props })
    const exposed = drawer.vm as unknown as { offerPaste(lines: string[]): void; confirmPaste(): void }
    exposed.offerPaste(['一', '二'])
    await drawer.setProps({ listId: 'c2' })
    exposed.confirmPaste()
    exposed.offerPaste(['一', '二'])
    await drawer.setProps({ listId: 'c1', subject: { kind: 'day', day: '2026-03-05' } })
    exposed.confirmPaste()
    expect(drawer.emitted('command')).toBeUndefined()
    exposed.offerPaste(['一', '二'])
    await drawer.vm.$nextTick()
    expect(drawer.text()).toContain('识别到 2 条待办，请核对后创建。')
    exposed.confirmPaste()
    expect(drawer.emitted('command')!.map(([c]) => (c as { request: { title: string } }).request.title)).toEqual(['二', '一'])
    drawer.unmount()
  })
})

describe('calendar cards', () => {
  it('drops the oldest of 512 remembered expansions when a 513th key comes', () => {
    for (let i = 0; i <= EXPANSION_LIMIT; i++) rememberExpansion(`t${i}@default@grid`, { expanded: true, collapsed: [] })
    expect(recallExpansion('t0@default@grid')).toBeUndefined()
    expect(recallExpansion('t1@default@grid')).toBeDefined()
    expect(recallExpansion(`t${EXPANSION_LIMIT}@default@grid`)).toBeDefined()
  })

  it('a click then a quick double click edits and leaves the steps as they were', async () => {
    view([todo('t1', '写周报', { steps: [{ id: 's1', title: '收集数据', isDone: false }] } as Partial<TodoRecord>)])
    const target = card('写周报')
    await target.trigger('click')
    vi.advanceTimersByTime(230)
    await target.trigger('click')
    await target.trigger('dblclick')
    vi.advanceTimersByTime(500)
    await wrapper!.vm.$nextTick()
    expect(card('写周报').find('.calendar-card-steps').exists()).toBe(false)
    expect(sent().filter((c) => c.kind === 'edit')).toEqual([{ kind: 'edit', todoId: 't1', stepId: null }])
  })

  it('keeps a card selected for presses inside its day and clears it for one outside', async () => {
    view([todo('t1', '交房租'), todo('t2', '下周的事', { dueDate: '2026-03-05T00:00:00' })])
    await card('交房租').trigger('click')
    expect(card('交房租').classes()).toContain('selected')
    card('交房租').element.closest('[data-day]')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    await wrapper!.vm.$nextTick()
    expect(card('交房租').classes()).toContain('selected')
    card('下周的事').element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    await wrapper!.vm.$nextTick()
    expect(card('交房租').classes()).not.toContain('selected')
  })

  it('shows the details 500 ms after the pointer enters a title, one at a time, gone 160 ms after leaving', async () => {
    view([todo('t1', '交房租'), todo('t2', '买菜')])
    const enter = async (title: string) => card(title).find('.calendar-task-title').element.dispatchEvent(new PointerEvent('pointerenter', { pointerType: 'mouse', buttons: 0 }))
    await enter('交房租')
    vi.advanceTimersByTime(490)
    await wrapper!.vm.$nextTick()
    expect(document.querySelectorAll('.calendar-task-tooltip')).toHaveLength(0)
    vi.advanceTimersByTime(20)
    await wrapper!.vm.$nextTick()
    expect([...document.querySelectorAll('.calendar-task-tooltip__title')].map((t) => t.textContent)).toEqual(['交房租'])
    await enter('买菜')
    vi.advanceTimersByTime(510)
    await wrapper!.vm.$nextTick()
    expect([...document.querySelectorAll('.calendar-task-tooltip__title')].map((t) => t.textContent)).toEqual(['买菜'])
    card('买菜').find('.calendar-task-title').element.dispatchEvent(new PointerEvent('pointerleave'))
    vi.advanceTimersByTime(150)
    await wrapper!.vm.$nextTick()
    expect(document.querySelectorAll('.calendar-task-tooltip')).toHaveLength(1)
    vi.advanceTimersByTime(20)
    await wrapper!.vm.$nextTick()
    expect(document.querySelectorAll('.calendar-task-tooltip')).toHaveLength(0)
  })

  it('draws a multi-day to-do as one band and not in the day lists', () => {
    view([todo('r', '出差', { dueDate: '2026-03-03T00:00:00', dueEndDate: '2026-03-05T00:00:00' })])
    expect(wrapper!.findAll('.calendar-day .calendar-task-title')).toHaveLength(0)
    const pieces = wrapper!.findAll('.calendar-range-band')
    expect(pieces.map((p) => [p.attributes('data-day'), p.attributes('data-offset')])).toEqual([['2026-03-03', '0'], ['2026-03-04', '1'], ['2026-03-05', '2']])
  })
})

describe('the task menu', () => {
  const ids = (subject: Parameters<typeof menuEntries>[0]) => menuEntries(subject, { readOnly: false, progressShown: false, progressVisible: true }).map((e) => e.id).filter((id) => id !== 'separator')
  const base = { step: false, done: false, external: false, dated: true, pinned: false }
  it.each([
    ['open', base, ['edit', 'pin', 'date', 'unschedule', 'reminder', 'repeat', 'priority', 'tags', 'list', 'copy', 'delete']],
    ['open, undated', { ...base, dated: false }, ['edit', 'pin', 'date', 'reminder', 'repeat', 'priority', 'tags', 'list', 'copy', 'delete']],
    ['done', { ...base, done: true }, ['toggle', 'completion-time', 'edit', 'list', 'copy', 'delete']],
    ['step', { ...base, step: true }, ['edit', 'toggle', 'date', 'unschedule', 'reminder', 'repeat', 'priority', 'tags', 'copy', 'delete']],
    ['external', { ...base, external: true }, ['edit', 'toggle-external', 'copy']],
  ])('offers the entries of a %s subject', (_name, subject, expected) => {
    expect(ids(subject)).toEqual(expected)
  })

  it('asks with the to-do\'s and the step\'s own texts before deleting, and disables changes when read-only', () => {
    expect(deleteQuestion('交房租', false)).toBe('「交房租」将移入回收站。')
    expect(deleteQuestion('收集数据', true)).toBe('「收集数据」及其下级子任务将被删除，此操作无法撤销；不会删除父待办或其他子任务。')
    const entries = menuEntries(base, { readOnly: true, progressShown: false, progressVisible: true })
    expect(entries.filter((e) => !e.disabled).map((e) => e.id)).toEqual(['edit', 'separator', 'separator', 'copy'])
  })
})
