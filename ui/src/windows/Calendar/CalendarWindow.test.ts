import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import CalendarWindow from './CalendarWindow.vue'
import { setPageBridge, type CommandArgs } from '../../native/bridge'
import { createFakeBridge, deferred, type FakeBridge } from '../../testing/fake-bridge'
import { setExternalCalendarReader, type CalendarFeed } from '../../calendar/external-calendars'
import { flush } from '../../testing/fake-native'

let bridge: FakeBridge
let wrapper: VueWrapper | null
let maximized: boolean
let answers: Record<string, (args: CommandArgs | undefined) => unknown>

const SNAPSHOT = {
  todos: [
    { id: 't1', title: '写周报', isDone: false, notes: '', priority: 0, dueDate: '2026-03-04T00:00:00', dueEndDate: null, categoryId: 'c1', tagIds: ['g1'], steps: [{ id: 's1', title: '收集数据', isDone: false, notes: '附上表格', dueDate: '2026-03-04T09:00:00' }], deletedAt: null },
    { id: 't2', title: '买菜', isDone: false, notes: '', priority: 0, dueDate: '2026-03-04T00:00:00', dueEndDate: null, categoryId: 'c1', tagIds: [], steps: [], deletedAt: null },
  ],
  categories: [{ id: 'c1', kind: 1, title: '待办' }],
  tags: [{ id: 'g1', name: '工作' }],
  settings: { weekStartsOn: 1 },
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 4, 10, 0, 0) })
  localStorage.clear()
  maximized = false
  answers = {
    calendar_fixed_action: () => false,
    calendar_bottom_action: () => false,
    'plugin:window|is_maximized': () => maximized,
    'plugin:window|is_minimized': () => false,
    'plugin:window|outer_position': () => ({ x: 40, y: 30 }),
    'plugin:window|outer_size': () => ({ width: 1100, height: 620 }),
  }
  bridge = createFakeBridge('calendar', (command, args) => answers[command]?.(args) ?? null)
  setPageBridge(bridge)
  wrapper = null
})

afterEach(() => {
  wrapper?.unmount()
  setPageBridge(undefined)
  setExternalCalendarReader()
  vi.useRealTimers()
})

async function open(): Promise<VueWrapper> {
  wrapper = mount(CalendarWindow, { attachTo: document.body })
  await vi.advanceTimersByTimeAsync(0)
  await flush()
  return wrapper
}
const notice = () => wrapper!.find('.calendar-notice').text()
const count = (command: string) => bridge.calls.filter((c) => c.command === command).length
const commands = () => bridge.emitted.filter((e) => e.event === 'calendar-command').map((e) => e.payload as Record<string, unknown>)
async function arrive(snapshot: unknown = SNAPSHOT) {
  bridge.deliver('calendar-snapshot', { snapshot, readOnly: false })
  await flush()
}

describe('the calendar window', () => {
  it('asks for a snapshot and says so when none came within 5000 ms', async () => {
    await open()
    expect(commands()).toEqual([{ kind: 'refresh' }])
    await vi.advanceTimersByTimeAsync(4999)
    expect(wrapper!.find('.calendar-notice').exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(notice()).toContain('日历数据尚未就绪，请重试')
    // The retry asks again; a snapshot then clears the notice.
    await wrapper!.get('.calendar-notice button').trigger('click')
    expect(commands().filter((c) => c.kind === 'refresh')).toHaveLength(2)
    await arrive()
    expect(wrapper!.find('.calendar-notice').exists()).toBe(false)
    expect(wrapper!.find('.calendar-grid').exists()).toBe(true)
  })

  it('stores its bounds 200 ms after the last move, and never while maximised', async () => {
    await open()
    for (let i = 0; i < 3; i++) {
      bridge.deliver('window:moved', { x: 40 + i, y: 30 })
      await vi.advanceTimersByTimeAsync(150)
    }
    expect(count('remember_calendar_bounds')).toBe(0)
    await vi.advanceTimersByTimeAsync(50)
    await flush()
    expect(bridge.calls.filter((c) => c.command === 'remember_calendar_bounds').map((c) => c.args)).toEqual([{ bounds: { x: 40, y: 30, width: 1100, height: 620 } }])
    expect(JSON.parse(localStorage.getItem('tivelark-calendar-bounds')!)).toEqual({ x: 40, y: 30, width: 1100, height: 620 })

    maximized = true
    bridge.deliver('window:resized', { width: 1280, height: 800 })
    await vi.advanceTimersByTimeAsync(200)
    await flush()
    expect(count('remember_calendar_bounds')).toBe(1)
  })

  it('reports the view\'s popups to the native side and shows a failure of that report', async () => {
    await open()
    await arrive()
    answers.set_calendar_popup_open = () => Promise.reject(new Error('通道已关闭'))
    await wrapper!.findAll('.calendar-toolbar button').find((b) => b.text() === '筛选')!.trigger('click')
    await flush()
    expect(bridge.calls.filter((c) => c.command === 'set_calendar_popup_open').at(-1)!.args).toEqual({ open: true })
    expect(notice()).toContain('日历弹窗状态未能更新：通道已关闭')
  })
})

describe('the calendar view in the window', () => {
  const shown = () => wrapper!.findAll('.calendar-task-title').map((t) => t.text())

  it('searches titles, steps and tag names', async () => {
    await open()
    await arrive()
    expect(shown()).toEqual(expect.arrayContaining(['写周报', '收集数据', '买菜']))
    await wrapper!.findAll('.calendar-toolbar button').find((b) => b.text() === '筛选')!.trigger('click')
    const search = wrapper!.get('input[aria-label="搜索日历待办"]')
    // A step's notes find its to-do (and the step, whose parent matches); a tag name finds the tagged one.
    for (const [text, expected] of [['表格', ['写周报', '收集数据']], ['工作', ['写周报', '收集数据']], ['买', ['买菜']], ['无此项', []]] as const) {
      await search.setValue(text)
      expect([...shown()].sort()).toEqual([...expected].sort())
    }
  })

  it('closes the date popup before the filter panel on Escape', async () => {
    await open()
    await arrive()
    await wrapper!.findAll('.calendar-toolbar button').find((b) => b.text() === '筛选')!.trigger('click')
    await wrapper!.get('.calendar-heading').trigger('click')
    const view = wrapper!.get('.calendar-view')
    await view.trigger('keydown', { key: 'Escape' })
    expect(wrapper!.find('.calendar-date-popup').exists()).toBe(false)
    expect(wrapper!.find('.calendar-filter-panel').exists()).toBe(true)
    await view.trigger('keydown', { key: 'Escape' })
    expect(wrapper!.find('.calendar-filter-panel').exists()).toBe(false)
    // With nothing open the key goes on to the window, which asks the panel to close its editor.
    await view.trigger('keydown', { key: 'Escape' })
    expect(commands().at(-1)).toEqual({ kind: 'dismiss-editor' })
  })

  it('sends a toggle for a checked item and a create for the add button', async () => {
    await open()
    await arrive()
    const step = wrapper!.findAll('.calendar-task').find((t) => t.text().includes('收集数据'))!
    await step.get('input').trigger('click')
    await wrapper!.get('[aria-label="在2026-03-04新增待办"]').trigger('click')
    expect(commands().slice(-2)).toEqual([
      { kind: 'toggle', todoId: 't1', stepId: 's1' },
      { kind: 'create', day: '2026-03-04', categoryId: 'c1' },
    ])
  })

  it('paints the rows by list, by priority or not at all, as the menu chooses', async () => {
    await open()
    const todos = SNAPSHOT.todos.map((todo) => (todo.id === 't1' ? { ...todo, listId: 'l-work', priority: 3 } : { ...todo, listId: '__default__', priority: 1 }))
    await arrive({ ...SNAPSHOT, todos, settings: { ...SNAPSHOT.settings, todoLists: [{ id: 'l-work', name: '工作', color: '#3366cc' }] } })
    const paint = () =>
      Object.fromEntries(
        wrapper!.findAll('.calendar-task').map((row) => [row.get('.calendar-task-title').text(), `${row.classes('tinted') ? (row.element as HTMLElement).style.getPropertyValue('--calendar-tint') : '-'} ${row.find('.calendar-task-dot').exists() ? 'dot' : ''}`.trim()]),
      )
    // By list: the to-do of a coloured list and its step; the default list stays plain.
    expect(paint()).toEqual({ 写周报: '#3366cc dot', 收集数据: '#3366cc dot', 买菜: '- dot' })
    await wrapper!.get('[aria-label="日历设置"]').trigger('click')
    const choose = async (label: string) => document.querySelector<HTMLButtonElement>(`[aria-label="待办背景色"] button:nth-child(${['按清单', '按优先级', '不分色'].indexOf(label) + 1})`)!.click()
    await choose('按优先级')
    await flush()
    expect(paint()).toEqual({ 写周报: 'var(--danger, #c8553d)', 收集数据: 'var(--danger, #c8553d)', 买菜: 'var(--calendar-tint-sage, #6f9a72)' })
    await choose('不分色')
    await flush()
    expect(paint()).toEqual({ 写周报: '- dot', 收集数据: '- dot', 买菜: '- dot' })
    expect(JSON.parse(localStorage.getItem('tivelark-calendar-display-days')!).colorMode).toBe('neutral')
  })

  it('counts the unplanned and overdue items on the toolbar and opens their list', async () => {
    await open()
    const todos = [
      ...SNAPSHOT.todos,
      { id: 't3', title: '没日期', isDone: false, notes: '', priority: 0, dueDate: null, dueEndDate: null, categoryId: 'c1', tagIds: [], steps: [], deletedAt: null },
      { id: 't4', title: '上周的', isDone: false, notes: '', priority: 0, dueDate: '2026-02-25T00:00:00', dueEndDate: null, categoryId: 'c1', tagIds: [], steps: [], deletedAt: null },
      { id: 't5', title: '上周做完', isDone: true, notes: '', priority: 0, dueDate: '2026-02-25T00:00:00', dueEndDate: null, completedAt: '2026-02-25T10:00:00', categoryId: 'c1', tagIds: [], steps: [], deletedAt: null },
    ]
    await arrive({ ...SNAPSHOT, todos })
    const button = (label: string) => wrapper!.findAll('.calendar-special button').find((b) => b.text().startsWith(label))!
    expect([button('待安排').text(), button('逾期').text()]).toEqual(['待安排 1', '逾期 1'])
    await button('逾期').trigger('click')
    expect(wrapper!.get('.calendar-view').attributes('data-special-list')).toBe('overdue')
    // The drawer lists it; the same button again closes it, the other one swaps the list.
    const drawerTitles = () => wrapper!.findAll('.calendar-drawer .calendar-task-title').map((t) => t.text())
    expect(drawerTitles()).toEqual(['上周的'])
    await button('逾期').trigger('click')
    expect(wrapper!.find('.calendar-drawer').exists()).toBe(false)
    await button('待安排').trigger('click')
    expect(drawerTitles()).toEqual(['没日期'])
    await button('逾期').trigger('click')
    // A period change keeps it open; a change of the view mode closes it.
    await wrapper!.get('[aria-label="下一期间"]').trigger('click')
    expect(button('逾期').attributes('aria-pressed')).toBe('true')
    await wrapper!.findAll('[aria-label="日历展示方式"] button')[1]!.trigger('click')
    expect(wrapper!.get('.calendar-view').attributes('data-special-list')).toBeUndefined()
  })

  it('rescales the toolbar with the view\'s width, once per frame however many size changes came', async () => {
    let observed: ResizeObserverCallback = () => {}
    vi.stubGlobal('ResizeObserver', class {
      constructor(callback: ResizeObserverCallback) {
        observed = callback
      }
      observe() {}
      disconnect() {}
    })
    const frames: FrameRequestCallback[] = []
    const frame = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback))
    try {
      await open()
      await arrive()
      const view = wrapper!.get('.calendar-view')
      Object.defineProperty(view.element, 'clientWidth', { configurable: true, value: 660 })
      for (let i = 0; i < 3; i++) observed([], {} as ResizeObserver)
      expect(frames).toHaveLength(1)
      frames.shift()!(0)
      await flush()
      expect((view.element as HTMLElement).style.getPropertyValue('--calendar-toolbar-scale')).toBe('0.6')
      Object.defineProperty(view.element, 'clientWidth', { configurable: true, value: 300 })
      observed([], {} as ResizeObserver)
      frames.shift()!(0)
      await flush()
      expect((view.element as HTMLElement).style.getPropertyValue('--calendar-toolbar-scale')).toBe('0.45')
    } finally {
      frame.mockRestore()
      vi.unstubAllGlobals()
    }
  })

  describe('external calendars', () => {
    const PROFILE = { key: '["scope-a",""]', scope: 'scope-a' }
    const noExpansion = () => ({ occurrences: [], warningCount: 0 })
    async function arriveFor(profile: unknown) {
      bridge.deliver('calendar-snapshot', { snapshot: SNAPSHOT, readOnly: false, externalProfile: profile })
      await flush()
    }

    it('holds a new profile\'s snapshot until its calendars are read', async () => {
      const feeds = deferred<CalendarFeed[]>()
      const read = vi.fn(() => feeds.promise)
      setExternalCalendarReader({ read, parse: () => noExpansion })
      await open()
      await arriveFor(PROFILE)
      expect(read).toHaveBeenCalledWith('scope-a')
      expect(wrapper!.find('.calendar-grid').exists()).toBe(false)
      expect(wrapper!.find('.calendar-loading').text()).toBe('正在加载日历…')
      // A newer message of the same profile replaces the held one.
      await arriveFor(PROFILE)
      expect(wrapper!.find('.calendar-grid').exists()).toBe(false)
      feeds.resolve([])
      await flush()
      expect(wrapper!.find('.calendar-grid').exists()).toBe(true)
      expect(read).toHaveBeenCalledTimes(1)
    })

    it('shows the snapshot and says so when the calendars take 5000 ms', async () => {
      setExternalCalendarReader({ read: () => new Promise(() => {}), parse: () => noExpansion })
      await open()
      await arriveFor(PROFILE)
      await vi.advanceTimersByTimeAsync(4999)
      expect(wrapper!.find('.calendar-grid').exists()).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
      await flush()
      expect(wrapper!.find('.calendar-grid').exists()).toBe(true)
      expect(notice()).toContain('外部日历读取超时，请在「日历同步」中刷新重试')
      expect(wrapper!.find('.calendar-notice').attributes('role')).toBe('alert')
    })

    it('draws the events as read-only cards in their calendar\'s colour; the check and a double click go to the panel with the event', async () => {
      const event = { id: 'ev1', title: '产品评审', allDay: true, startDay: '2026-03-04', endDay: '2026-03-05' }
      const broken = { id: 'ev2', title: 5, allDay: true, startDay: '2026-03-04', endDay: '2026-03-04' }
      const source = { id: 'work', name: '工作日历', color: '#aa3366', updatedAt: '2026-03-01T08:00:00' }
      setExternalCalendarReader({ read: async () => [{ source, content: 'X' }], parse: () => () => ({ occurrences: [event, broken], warningCount: 0 }) })
      await open()
      await arriveFor(PROFILE)
      const cards = () => wrapper!.findAll('.calendar-card.external')
      // One valid event over two days; the malformed one is left out.
      expect(cards().map((c) => c.element.closest('[data-day]')!.getAttribute('data-day'))).toEqual(['2026-03-04', '2026-03-05'])
      const card = cards()[0]!
      expect(card.attributes('aria-label')).toBe('查看外部日程：产品评审，工作日历，内容只读，可标记完成')
      expect((card.element as HTMLElement).style.getPropertyValue('--calendar-tint')).toBe('#aa3366')
      expect(card.text()).toContain('全天')
      await card.get('input').trigger('click')
      await card.trigger('dblclick')
      await vi.advanceTimersByTimeAsync(400)
      expect(commands().filter((c) => String(c.kind).endsWith('-external'))).toEqual([
        { kind: 'toggle-external', profileKey: PROFILE.key, detail: { source, event }, done: true },
        { kind: 'view-external', profileKey: PROFILE.key, detail: { source, event } },
      ])
      // The "local" source filter hides them.
      await wrapper!.findAll('.calendar-toolbar button').find((b) => b.text() === '筛选')!.trigger('click')
      await wrapper!.findAll('[aria-label="来源"] button').find((b) => b.text() === '普通待办')!.trigger('click')
      expect(cards()).toHaveLength(0)
    })

    it('parses a source again only when its updatedAt changed, and names damaged caches', async () => {
      let feeds: CalendarFeed[] = [
        { source: { id: 'a', updatedAt: '2026-03-01T08:00:00' }, content: 'A1' },
        { source: { id: 'b', updatedAt: '2026-03-01T08:00:00' }, content: 'B1' },
      ]
      const parse = vi.fn((content: string) => {
        if (content === 'broken') throw new Error('bad ics')
        return noExpansion
      })
      setExternalCalendarReader({ read: async () => feeds, parse })
      await open()
      await arriveFor(PROFILE)
      expect(parse.mock.calls.map(([content]) => content)).toEqual(['A1', 'B1'])
      feeds = [
        { source: { id: 'a', updatedAt: '2026-03-01T08:00:00' }, content: 'A1' },
        { source: { id: 'b', updatedAt: '2026-03-02T08:00:00' }, content: 'B2' },
        { source: { id: 'c', updatedAt: '2026-03-02T08:00:00' }, content: 'broken' },
      ]
      bridge.deliver('external-calendars-changed', null)
      await flush()
      expect(parse.mock.calls.map(([content]) => content)).toEqual(['A1', 'B1', 'B2', 'broken'])
      expect(notice()).toContain('部分外部日历缓存无法读取，请在「日历同步」中刷新或重新导入')
      // The same account again reads nothing anew; another one starts over.
      await arriveFor(PROFILE)
      expect(parse).toHaveBeenCalledTimes(4)
      await arriveFor({ key: '["scope-b",""]', scope: 'scope-b' })
      expect(parse).toHaveBeenCalledTimes(7)
    })
  })

  describe('in the desktop layer', () => {
    async function openInBottom() {
      answers.calendar_fixed_action = () => true
      answers.calendar_bottom_action = () => true
      await open()
    }

    it('asks for at most one frame per 33 ms, and none after bottom mode ends', async () => {
      await openInBottom()
      expect(wrapper!.get('.calendar-window').attributes('data-desktop-bottom')).toBe('')
      await vi.advanceTimersByTimeAsync(33)
      expect(count('request_calendar_desktop_frame')).toBe(1)
      // A burst of changes over 99 ms: three frames, not one per change.
      for (let ms = 0; ms < 99; ms += 3) {
        document.body.dataset.tick = String(ms)
        await vi.advanceTimersByTimeAsync(3)
      }
      await vi.advanceTimersByTimeAsync(33)
      expect(count('request_calendar_desktop_frame')).toBe(4)

      const hovers: unknown[] = []
      window.addEventListener('calendar-desktop-hover', (event) => hovers.push((event as CustomEvent).detail))
      bridge.deliver('calendar-bottom-state', false)
      await flush()
      expect(hovers).toEqual([{ inside: false, x: 0, y: 0 }])
      document.body.dataset.tick = 'after'
      await vi.advanceTimersByTimeAsync(100)
      expect(count('request_calendar_desktop_frame')).toBe(4)
      // Out of bottom mode a replayed hover is not passed on.
      bridge.deliver('calendar-desktop-hover', { x: 10, y: 10, inside: true })
      expect(hovers).toHaveLength(1)
    })

    it('replays the desktop\'s wheel: Shift scrolls sideways, Ctrl does nothing, a handler may take it', async () => {
      await openInBottom()
      const pane = document.createElement('div')
      pane.style.overflowX = 'auto'
      pane.style.overflowY = 'auto'
      for (const [name, value] of [['scrollWidth', 1000], ['clientWidth', 200], ['scrollHeight', 1000], ['clientHeight', 200]] as const)
        Object.defineProperty(pane, name, { value, configurable: true })
      const inner = document.createElement('span')
      pane.append(inner)
      document.body.append(pane)
      const at = vi.spyOn(document, 'elementFromPoint').mockImplementation(() => inner)
      const wheels: WheelEvent[] = []
      inner.addEventListener('wheel', (event) => wheels.push(event))
      const wheel = (extra: Record<string, unknown>) => bridge.deliver('calendar-desktop-wheel', { x: 200, y: 100, deltaX: 0, deltaY: 120, shiftKey: false, ctrlKey: false, ...extra })

      wheel({ ctrlKey: true })
      expect([pane.scrollLeft, pane.scrollTop, wheels.length]).toEqual([0, 0, 0])
      wheel({ shiftKey: true })
      expect([pane.scrollLeft, pane.scrollTop]).toEqual([120, 0])
      expect([wheels.length, wheels[0]!.deltaY]).toEqual([1, 120])
      wheel({ deltaY: 5000 })
      expect([pane.scrollLeft, pane.scrollTop]).toEqual([120, 800])
      inner.addEventListener('wheel', (event) => event.preventDefault())
      wheel({ deltaY: -300 })
      expect(pane.scrollTop).toBe(800)
      expect(at).toHaveBeenCalledWith(200 / (window.devicePixelRatio || 1), 100 / (window.devicePixelRatio || 1))
      pane.remove()
      at.mockRestore()
    })

    it('drags the picture from the title bar and cancels that drag on Escape', async () => {
      await openInBottom()
      await wrapper!.get('.calendar-titlebar').trigger('pointerdown', { button: 0, detail: 1 })
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      await flush()
      expect(bridge.calls.filter((c) => c.command === 'calendar_desktop_drag').map((c) => c.args)).toEqual([{ action: 'begin' }, { action: 'cancel' }])
      expect(count('plugin:window|start_dragging')).toBe(0)
    })
  })
})
