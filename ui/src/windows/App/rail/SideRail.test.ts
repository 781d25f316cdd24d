import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick, shallowRef } from 'vue'
import type { CommandArgs } from '../../../native/bridge'
import { createTestStore, noteRow, releaseTestStores, todoRow } from '../../../stores/app/testing'
import { createFakeWindow, type FakeWindowState } from '../../../testing/fake-window'
import { DOCKING, type DockingHandle } from '../docking/handle'
import MessageCountBadge from './MessageCountBadge.vue'
import SideRail from './SideRail.vue'
import { TIMELINE_PREFIX } from '../../../model/rich-note/timeline'

const FIVE = '五个汉字长'

async function railStore(settings: Record<string, unknown> = {}, categories: unknown[] = [], answer?: (command: string, args: CommandArgs | undefined) => unknown) {
  const snapshot = {
    categories: [
      { id: 'todo', kind: 1, title: '待办' },
      noteRow('p', 1, { title: '置顶便签', railPinOrder: 1 }),
      noteRow('a', 2, { title: FIVE }),
      noteRow('b', 3, { title: '周报' }),
      ...categories,
    ],
    todos: [todoRow('t1', { remindAt: '2026-03-05T09:00:00' })],
    settings: { activeCategoryId: 'todo', todoLists: [{ id: 'L1', name: '工作清单很长', membershipVersion: 2 }], ...settings },
  }
  const test = createTestStore({ snapshot, ...(answer ? { answer: (command, args) => (command === 'load_snapshot' ? snapshot : answer(command, args)) } : {}) })
  await test.store.initialize()
  test.store.setTodoListRailTab('L1', true)
  return test
}

let wrapper: VueWrapper | null = null
function mountRail(props: Record<string, unknown> = {}, docking: Partial<DockingHandle> | null = null) {
  wrapper = mount(SideRail, {
    props: { dockMode: 'rail', collapsed: false, showBadges: false, ...props },
    global: { provide: { [DOCKING as symbol]: shallowRef(docking as DockingHandle | null) } },
    attachTo: document.body,
  })
  return wrapper
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 5, 10, 0, 0) })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
  vi.useRealTimers()
  releaseTestStores()
  document.body.innerHTML = ''
  window.innerWidth = 1024
  window.innerHeight = 768
})

const labels = (w: VueWrapper) => w.findAll('[data-rail-tabs] .rail-tab__label').map((l) => l.text())

describe('the tab strip', () => {
  it('carries the keys the docking controller measures', async () => {
    await railStore()
    const w = mountRail()
    const root = w.get('[data-testid="side-rail"]')
    expect(root.attributes()).toHaveProperty('data-rail')
    expect(w.find('[data-rail-tabs]').exists()).toBe(true)
    expect(w.findAll('[data-rail-tab]').map((t) => t.attributes('data-rail-tab'))).toEqual(['todo', 'list:L1', 'note:p', 'note:a', 'note:b', 'library', 'add'])
  })

  it.each([
    ['rail', ['工作清单很长', '置顶便签', '五个汉字...', '周报']],
    ['top-rail', ['工作清单很长', '置顶便签', FIVE, '周报']],
  ])('in %s shows the titles %j', async (dockMode, expected) => {
    await railStore()
    const w = mountRail({ dockMode })
    expect(labels(w)).toEqual(expected)
    expect(w.get('[data-rail-tab="note:a"]').attributes('data-tooltip')).toBe(FIVE)
    expect(w.get('[data-rail-tab="note:a"]').classes()).toContain('is-long-title')
  })

  it('fits whole tabs only: room for five and a half tabs shows five', async () => {
    const extra = ['c', 'd', 'e', 'f'].map((id, i) => noteRow(id, 4 + i))
    await railStore({ railTabCount: 12 }, extra)
    // Unmeasured, the room is the window height less the rail offset (61) and 130.
    window.innerHeight = 61 + 130 + 5.5 * 42 - 6
    window.dispatchEvent(new Event('resize'))
    const w = mountRail()
    expect(w.get('[data-rail-tabs]').attributes('style')).toBeUndefined()
    expect((w.get('[data-testid="side-rail"]').element as HTMLElement).style.getPropertyValue('--vertical-notes-height')).toBe('204px')
  })

  it('renders a window over more than 80 tabs, with spacers keeping the scroll extent', async () => {
    const many = Array.from({ length: 100 }, (_, i) => noteRow(`m${i}`, 10 + i, { title: `便签${i}` }))
    await railStore({}, many)
    window.innerHeight = 61 + 130 + 5 * 42 - 6
    const w = mountRail()
    const shown = () => w.findAll('[data-rail-tabs] [data-rail-tab]').map((t) => t.attributes('data-rail-tab'))
    expect(shown()).toEqual(['list:L1', 'note:p', 'note:a', 'note:b', 'note:m0', 'note:m1', 'note:m2', 'note:m3'])
    expect(w.findAll('.side-rail__spacer')).toHaveLength(1)
    const list = w.get('[data-rail-tabs]')
    ;(list.element as HTMLElement).scrollTop = 50 * 42
    await list.trigger('scroll')
    expect(shown()[0]).toBe('note:m43')
    expect(shown()).toHaveLength(11)
    expect(w.findAll('.side-rail__spacer')).toHaveLength(2)
  })

  it.each(['rail', 'top-rail'])('in %s follows a note changed in place, one field at a time', async (dockMode) => {
    const { store } = await railStore()
    const w = mountRail({ dockMode })
    const tab = () => w.get('[data-rail-tab="note:b"]')
    const width = () => (tab().element as HTMLElement).style.width
    const note = store.snapshot.categories.find((c) => c.id === 'b')!
    const before = width()
    note.title = '新的周报标题'
    await nextTick()
    expect(tab().attributes('data-tooltip')).toBe('新的周报标题')
    if (dockMode === 'top-rail') expect(width()).not.toBe(before)
    note.privacyProtected = true
    note.privacyLocked = true
    await nextTick()
    expect(tab().find('.rail-tab__lock').exists()).toBe(true)
    note.content = `${TIMELINE_PREFIX}{"version":1,"entries":[]}`
    await nextTick()
    expect(tab().classes()).toContain('is-timeline')
    note.railPinOrder = 2
    await nextTick()
    expect(tab().classes()).toContain('is-pinned')
  })

  it('hides the library button and gives the add button the entry that shows it again', async () => {
    const { store } = await railStore({ noteLibraryRailHidden: false })
    const w = mountRail()
    await w.get('[data-rail-tab="add"]').trigger('contextmenu')
    await vi.advanceTimersByTimeAsync(0)
    expect(w.find('[data-testid="rail-menu"]').exists()).toBe(false)
    await w.get('[data-rail-tab="library"]').trigger('contextmenu')
    await vi.advanceTimersByTimeAsync(0)
    expect(w.findAll('[role="menuitem"]').map((e) => e.text())).toEqual(['隐藏便签库'])
    await w.get('[data-testid="rail-menu-hide-library"]').trigger('click')
    expect(store.settings.noteLibraryRailHidden).toBe(true)
    expect(w.find('[data-rail-tab="library"]').exists()).toBe(false)
    await w.get('[data-rail-tab="add"]').trigger('contextmenu')
    await vi.advanceTimersByTimeAsync(0)
    expect(w.findAll('[role="menuitem"]').map((e) => e.text())).toEqual(['显示便签库'])
    await w.get('[data-testid="rail-menu-show-library"]').trigger('click')
    expect(store.settings.noteLibraryRailHidden).toBe(false)
    expect(w.find('[data-rail-tab="library"]').exists()).toBe(true)
  })

  it('asks the host before a menu opens and stays closed when it answers false', async () => {
    await railStore()
    const answers = [false, true]
    const prepareContext = vi.fn(() => answers.shift()!)
    const w = mountRail({ prepareContext })
    await w.get('[data-rail-tab="note:b"]').trigger('contextmenu')
    await vi.advanceTimersByTimeAsync(0)
    expect(w.find('[data-testid="rail-menu"]').exists()).toBe(false)
    await w.get('[data-rail-tab="note:b"]').trigger('contextmenu')
    await vi.advanceTimersByTimeAsync(0)
    expect(w.findAll('[role="menuitem"]').map((e) => e.text())).toEqual(['重命名', '加隐私锁', '置顶', '收起到便签库', '归档', '删除'])
    expect(prepareContext).toHaveBeenCalledTimes(2)
    await w.get('[data-testid="rail-menu"]').trigger('keydown', { key: 'Escape' })
    expect(w.find('[data-testid="rail-menu"]').exists()).toBe(false)
    expect(document.activeElement).toBe(w.get('[data-rail-tab="note:b"]').element)
  })
})

describe('keys on the tabs', () => {
  it('moves focus with the arrows, Home and End, and a tab with Alt+Shift within its pinned group', async () => {
    const { store } = await railStore()
    const w = mountRail()
    const tab = (key: string) => w.get(`[data-rail-tab="${key}"]`)
    ;(tab('todo').element as HTMLElement).focus()
    await tab('todo').trigger('keydown', { key: 'ArrowDown' })
    expect(document.activeElement).toBe(tab('list:L1').element)
    await tab('list:L1').trigger('keydown', { key: 'End' })
    expect(document.activeElement).toBe(tab('add').element)
    await tab('add').trigger('keydown', { key: 'Home' })
    expect(document.activeElement).toBe(tab('todo').element)
    // The unpinned note a may not go before the pinned p; b may go before a.
    await tab('note:a').trigger('keydown', { key: 'ArrowUp', altKey: true, shiftKey: true })
    expect(store.railItems).toEqual(['list:L1', 'note:p', 'note:a', 'note:b'])
    await tab('note:b').trigger('keydown', { key: 'ArrowUp', altKey: true, shiftKey: true })
    expect(store.railItems).toEqual(['list:L1', 'note:p', 'note:b', 'note:a'])
    await nextTick()
    expect(document.activeElement).toBe(tab('note:b').element)
    expect(tab('note:b').attributes('aria-keyshortcuts')).toBe('Alt+Shift+ArrowUp Alt+Shift+ArrowDown')
  })

  it('opens the menu of a tab with Shift+F10 and moves over its entries', async () => {
    await railStore()
    const w = mountRail()
    await w.get('[data-rail-tab="list:L1"]').trigger('keydown', { key: 'F10', shiftKey: true })
    await vi.advanceTimersByTimeAsync(0)
    const menu = w.get('[data-testid="rail-menu"]')
    await menu.trigger('keydown', { key: 'ArrowDown' })
    expect((document.activeElement as HTMLElement).textContent?.trim()).toBe('取消清单页签')
    await menu.trigger('keydown', { key: 'End' })
    await (document.activeElement as HTMLElement).click()
    expect(w.emitted('editList')).toEqual([['L1']])
    expect(document.activeElement).toBe(w.get('[data-rail-tab="list:L1"]').element)
  })
})

describe('opening tabs', () => {
  it('opens a note, a list and the to-do tab, revealing and expanding the panel each time', async () => {
    const { store } = await railStore()
    const w = mountRail()
    await w.get('[data-rail-tab="note:b"]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(store.settings.activeCategoryId).toBe('b')
    expect(w.get('[data-rail-tab="note:b"]').classes()).toContain('is-active')
    await w.get('[data-rail-tab="list:L1"]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(store.activeTodoListRailTabId).toBe('L1')
    expect(w.get('[data-rail-tab="list:L1"]').attributes('aria-current')).toBe('page')
    await w.get('[data-rail-tab="todo"]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(w.get('[data-rail-tab="todo"]').classes()).toContain('is-active')
    expect(w.emitted('reveal')).toHaveLength(3)
    expect(w.emitted('expand')).toEqual([[], [], []])
    await w.get('[data-rail-tab="library"]').trigger('click')
    await w.get('[data-rail-tab="add"]').trigger('click')
    expect(w.emitted('expand')!.slice(3)).toEqual([['notes'], ['add']])
  })

  const press = async (w: VueWrapper, held: number, move: number) => {
    const tab = w.get('[data-rail-tab="todo"]')
    await tab.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 20, clientY: 80 })
    await vi.advanceTimersByTimeAsync(held)
    if (move) window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: 20, clientY: 80 + move }))
    const grabbing = document.documentElement.classList.contains('rail-pointer-grabbing')
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, clientX: 20, clientY: 80 + move }))
    await tab.trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    return grabbing
  }
  it.each([
    ['released after 399 ms opens the to-do tab', 399, 0, false, 'todo'],
    ['held 400 ms and moved 20 px moves the strip instead', 400, 20, true, 'b'],
  ])('a press on the collapsed strip %s', async (_name, held, move, grabbing, active) => {
    const { store } = await railStore({ activeCategoryId: 'b' })
    const w = mountRail({ collapsed: true })
    expect(await press(w, held, move)).toBe(grabbing)
    expect(store.settings.activeCategoryId).toBe(active)
    expect(document.documentElement.classList.contains('rail-pointer-grabbing')).toBe(false)
  })
})

describe('moving the collapsed strip', () => {
  // A collapsed right rail 56 × 680 at y = 100 of a 1280 × 760 work area below a 40 px bar.
  const SIDE: FakeWindowState = { x: 1224, y: 100, width: 56, height: 680, scale: 1, work: { left: 0, top: 40, width: 1280, height: 760 } }
  // A collapsed top rail 600 px wide, 600 px from the left.
  const TOP: Partial<FakeWindowState> = { x: 600, y: 40, width: 600 }

  async function program(settings: Record<string, unknown>, place: Partial<FakeWindowState> = {}) {
    const desk = createFakeWindow({ ...SIDE, ...place })
    const { store } = await railStore({ activeCategoryId: 'b', ...settings }, [], desk.answer)
    const docking = { geometryChanging: vi.fn(), stripMoved: vi.fn() }
    return { desk, store, docking }
  }

  const pointer = (type: string, screenX: number, screenY: number) =>
    window.dispatchEvent(new PointerEvent(type, { pointerId: 1, button: 0, clientX: 20 + screenX - 1250, clientY: 80 + screenY - 300, screenX, screenY }))

  async function drag(w: VueWrapper, moves: [number, number][]) {
    const tab = w.get('[data-rail-tab="todo"]')
    await tab.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 20, clientY: 80, screenX: 1250, screenY: 300 })
    await vi.advanceTimersByTimeAsync(400)
    for (const [x, y] of moves) {
      pointer('pointermove', x, y)
      await vi.advanceTimersByTimeAsync(20)
    }
    const [x, y] = moves.at(-1)!
    pointer('pointerup', x, y)
    await tab.trigger('click')
    await vi.advanceTimersByTimeAsync(20)
  }

  it.each([
    ['down with the pointer', [[1250, 310], [1250, 420]], 220],
    ['no further than the work area bottom', [[1250, 1200]], 800],
    ['no further than the work area top', [[1250, 0]], 40],
  ])('a held press moves the right rail %s and keeps its place', async (_name, moves, top) => {
    const { desk, store, docking } = await program({})
    const w = mountRail({ collapsed: true }, docking)
    await drag(w, moves as [number, number][])
    expect(desk.placed.at(-1)).toEqual({ x: 1224, y: top })
    expect(docking.geometryChanging).toHaveBeenCalled()
    expect(docking.stripMoved).toHaveBeenCalledTimes(1)
    expect(docking.stripMoved).toHaveBeenCalledWith({ left: 1224, top, physicalLeft: 1224, physicalTop: top, scaleFactor: 1 })
    expect(store.settings.activeCategoryId).toBe('b')
  })

  it('a held press moves a top rail sideways; at the work area edge the strip goes on inside the window', async () => {
    const { desk, store, docking } = await program({ dockMode: 'top-rail' }, TOP)
    const w = mountRail({ collapsed: true, dockMode: 'top-rail' }, docking)
    await drag(w, [[1400, 300], [1550, 300]])
    expect(desk.placed.at(-1)).toEqual({ x: 680, y: 40 })
    expect(store.settings.topRailOffset).toBe(220)
    expect(docking.stripMoved).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['ArrowDown', 'rail', { x: 1224, y: 140 }],
    ['ArrowUp', 'rail', { x: 1224, y: 60 }],
    ['ArrowRight', 'top-rail', { x: 640, y: 40 }],
    ['ArrowDown', 'top-rail', null],
  ])('Alt+%s on the collapsed %s moves it by 40 px', async (key, dockMode, place) => {
    const { desk, docking } = await program({ dockMode }, dockMode === 'top-rail' ? TOP : {})
    const w = mountRail({ collapsed: true, dockMode }, docking)
    await w.get('[data-rail-tab="todo"]').trigger('keydown', { key, altKey: true })
    await vi.advanceTimersByTimeAsync(0)
    expect(desk.placed.at(-1) ?? null).toEqual(place)
    expect(docking.stripMoved).toHaveBeenCalledTimes(place ? 1 : 0)
  })
})

// Rectangles for the tabs in the list: 56 wide, 36 high, 6 apart from y = 100.
function layOutTabs() {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect
    const list = this.closest('[data-rail-tabs]')
    if (this.matches('[data-rail-tabs]')) return box(0, 100, 56, 400)
    if (list && this.dataset.railTab) return box(0, 100 + [...list.children].indexOf(this) * 42, 56, 36)
    return box(0, 0, 0, 0)
  })
}

describe('dragging a tab', () => {
  const drag = async (w: VueWrapper, from: string, toY: number) => {
    await w.get(`[data-rail-tab="${from}"]`).trigger('pointerdown', { button: 0, pointerId: 2, clientX: 20, clientY: 150 })
    await vi.advanceTimersByTimeAsync(220)
    window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 2, clientX: 20, clientY: toY }))
    await nextTick()
    const line = w.find('[data-testid="rail-drop-line"]').exists()
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 2, clientX: 20, clientY: toY }))
    await nextTick()
    return line
  }

  it.each([
    // list:L1 at 100, note:p (pinned) at 142, note:a at 184, note:b at 226.
    ['a pinned note onto an unpinned one', 'note:p', 230, false, ['list:L1', 'note:p', 'note:a', 'note:b']],
    ['an unpinned note after another', 'note:a', 255, true, ['list:L1', 'note:p', 'note:b', 'note:a']],
    ['a list tab after a pinned note', 'list:L1', 170, true, ['note:p', 'list:L1', 'note:a', 'note:b']],
  ])('%s: drop line %s', async (_name, from, toY, line, order) => {
    const { store } = await railStore()
    const w = mountRail()
    layOutTabs()
    expect(await drag(w, from, toY)).toBe(line)
    expect(store.railItems).toEqual(order)
    expect(document.documentElement.classList.contains('note-pointer-dragging')).toBe(false)
  })
})

describe('the tab width', () => {
  const widthDrag = async (w: VueWrapper, dx: number) => {
    const handle = w.get('[data-testid="rail-width-handle"]')
    ;(handle.element as HTMLElement).setPointerCapture = () => {}
    await handle.trigger('pointerdown', { button: 0, pointerId: 3, clientX: 300, clientY: 90 })
    for (const x of [300 - Math.sign(dx) * Math.min(6, Math.abs(dx)), 300 - dx]) window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 3, clientX: x, clientY: 90 }))
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 3, clientX: 300 - dx, clientY: 90 }))
    await vi.advanceTimersByTimeAsync(0)
  }

  it.each([
    ['1 px changes nothing', 1, []],
    ['20 px widens the rail by 20', 20, [[76]]],
    ['300 px stops at the maximum', 300, [[144]]],
  ])('a drag of %s', async (_name, dx, calls) => {
    await railStore()
    const resizeWidth = vi.fn(async () => {})
    const settleWidthPreview = vi.fn()
    const w = mountRail({ resizeWidth, settleWidthPreview })
    await widthDrag(w, dx)
    expect(resizeWidth.mock.calls).toEqual(calls)
    expect(settleWidthPreview).toHaveBeenCalledTimes(1)
  })

  it('has no handle without a way to resize, nor in a top rail', async () => {
    await railStore()
    expect(mountRail().find('[data-testid="rail-width-handle"]').exists()).toBe(false)
    wrapper!.unmount()
    expect(mountRail({ dockMode: 'top-rail', resizeWidth: async () => {} }).find('[data-testid="rail-width-handle"]').exists()).toBe(false)
  })
})

describe('message badges', () => {
  it.each([
    [150, '99'],
    [100, '99'],
    [7, '7'],
    [0, null],
    ['12', null],
    [Number.NaN, null],
  ])('a count of %s shows %s', (count, text) => {
    const w = mount(MessageCountBadge, { props: { count, size: 18 } })
    const badge = w.find('[data-testid="message-count-badge"]')
    expect(badge.exists() ? badge.text() : null).toBe(text)
    if (badge.exists()) {
      expect(badge.attributes('aria-label')).toBe(`${count} 条待处理消息`)
      expect(badge.attributes('role')).toBe('img')
      expect((badge.element as HTMLElement).style.getPropertyValue('--message-badge-size')).toBe('18px')
    }
  })

  it('counts pending reminders on the to-do tab only while badges are shown, and tells the region', async () => {
    const { store } = await railStore()
    const w = mountRail({ showBadges: false, collapsed: true })
    store.recordReminderMessage('t1', '2026-03-05T09:00:00')
    await nextTick()
    expect(w.find('[data-testid="message-count-badge"]').exists()).toBe(false)
    const region = vi.fn()
    window.addEventListener('tivelark-rail-region-change', region)
    await w.setProps({ showBadges: true })
    await nextTick()
    expect(w.get('[data-rail-tab="todo"] [data-testid="message-count-badge"]').text()).toBe('1')
    expect(w.get('[data-rail-tab="todo"]').attributes('aria-label')).toBe('待办，1 条待办提醒')
    expect(region).toHaveBeenCalled()
    window.removeEventListener('tivelark-rail-region-change', region)
  })
})

describe('the rail dialogs', () => {
  it.each([
    ['rail', '侧边页签最多显示 4 个字，完整名称可悬浮查看'],
    ['top-rail', '名称会按页签可用宽度显示'],
  ])('renames a note from a double-click in %s, keeping the dialog open on a refusal', async (dockMode, hint) => {
    const { store } = await railStore()
    const w = mountRail({ dockMode })
    await w.get('[data-rail-tab="note:b"]').trigger('dblclick')
    const dialog = w.get('[data-testid="rail-rename-dialog"]')
    expect(dialog.attributes('aria-label')).toBe('重命名便签')
    expect(dialog.text()).toContain(hint)
    const input = w.get('[data-testid="rail-rename-input"]')
    expect(document.activeElement).toBe(input.element)
    expect(w.get('[data-testid="rail-rename-line"]').text()).toBe('使用简短、容易辨认的名称')
    await input.setValue('  ')
    expect(w.get('[data-testid="rail-rename-save"]').attributes()).toHaveProperty('disabled')
    await input.setValue('置顶便签')
    await dialog.trigger('submit')
    await nextTick()
    expect(w.get('[data-testid="rail-rename-line"]').text()).toBe('已有同名页签，请换一个名称')
    expect(dialog.text()).toContain('4/20')
    await input.setValue('月报')
    await dialog.trigger('submit')
    expect(w.find('[data-testid="rail-rename-dialog"]').exists()).toBe(false)
    expect(store.activeNoteCategories.find((n) => n.id === 'b')?.title).toBe('月报')
  })

  it('names the to-do tab "重命名页签"', async () => {
    await railStore()
    const w = mountRail()
    await w.get('[data-rail-tab="todo"]').trigger('dblclick')
    expect(w.get('[data-testid="rail-rename-dialog"]').attributes('aria-label')).toBe('重命名页签')
    await w.get('[data-testid="rail-rename-dialog"]').trigger('keydown', { key: 'Escape' })
    expect(w.find('[data-testid="rail-rename-dialog"]').exists()).toBe(false)
  })

  it('asks before a note goes to the trash, focusing the cancel button, and saves before it moves', async () => {
    const { store } = await railStore()
    const flush = vi.spyOn(store, 'flushBeforeExit')
    const w = mountRail()
    await w.get('[data-rail-tab="note:b"]').trigger('contextmenu')
    await vi.advanceTimersByTimeAsync(0)
    await w.get('[data-testid="rail-menu-delete"]').trigger('click')
    const dialog = w.get('[data-testid="rail-delete-dialog"]')
    expect(dialog.text()).toContain('删除便签？「周报」将移到回收站，可在回收站恢复。')
    expect((document.activeElement as HTMLElement).textContent).toBe('取消')
    await w.get('[data-testid="rail-delete-confirm"]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(flush).toHaveBeenCalled()
    expect(store.railItems).toEqual(['list:L1', 'note:p', 'note:a'])
    expect(w.find('[data-testid="rail-delete-dialog"]').exists()).toBe(false)
  })
})
