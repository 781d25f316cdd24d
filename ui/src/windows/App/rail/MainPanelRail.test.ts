import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick, ref, shallowRef } from 'vue'
import { createTestStore, noteRow, releaseTestStores, todoRow } from '../../../stores/app/testing'
import { DOCKING, type DockingHandle } from '../docking/handle'
import MainPanel from '../MainPanel.vue'

async function panelStore(settings: Record<string, unknown> = {}) {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { title: '周报' })],
      todos: [todoRow('t1', { remindAt: '2026-03-05T09:00:00' })],
      settings: { activeCategoryId: 'todo', ...settings },
    },
  })
  await test.store.initialize()
  return test
}

function fakeHandle(collapsed = false) {
  const state = ref<'docked-expanded' | 'docked-collapsed'>(collapsed ? 'docked-collapsed' : 'docked-expanded')
  const isCollapsed = ref(collapsed)
  const handle = {
    state,
    dockMode: ref('rail'),
    collapsed: isCollapsed,
    edgeOverscan: ref(collapsed ? 2 : 0),
    expand: vi.fn(async () => true),
    setSideRailWidth: vi.fn(async (_width: number | null) => {}),
    setSideRailWidthMode: vi.fn(async () => {}),
    setDockMode: vi.fn(async () => {}),
    resetLayout: vi.fn(async () => {}),
    settleRegion: vi.fn(),
  }
  return handle
}

let wrapper: VueWrapper | null = null
function mountPanel(handle: ReturnType<typeof fakeHandle> | null = null) {
  wrapper = mount(MainPanel, {
    global: { provide: { [DOCKING as symbol]: shallowRef(handle as unknown as DockingHandle | null) } },
    attachTo: document.body,
  })
  return wrapper
}

beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 2, 5, 10, 0, 0) }))
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  releaseTestStores()
  document.body.innerHTML = ''
  window.innerWidth = 1024
  window.innerHeight = 768
})

describe('the main panel with its tab strip', () => {
  it.each([
    ['rail', 'rail', 'row', true],
    ['left-rail', 'left-rail', 'row-reverse', true],
    ['top-rail', 'top-rail', 'column', true],
    ['floating', 'rail', 'row', true],
    [undefined, 'rail', 'row', true],
    ['right-hidden', 'right-hidden', 'row', false],
  ])('the dock mode %s shows %s', async (stored, mode, direction, rail) => {
    await panelStore({ dockMode: stored })
    const w = mountPanel()
    const shell = w.get('.app-shell')
    expect(shell.attributes('data-dock-mode')).toBe(mode)
    const classes = shell.classes()
    expect(classes.includes('is-left-docked') ? 'row-reverse' : classes.includes('has-top-rail') ? 'column' : 'row').toBe(direction)
    expect(w.find('[data-testid="side-rail"]').exists()).toBe(rail)
    // The strip comes first in the shell: before the panel in its row or above it.
    if (rail) expect(shell.element.firstElementChild).toBe(w.get('[data-testid="side-rail"]').element)
  })

  it.each([
    ['collapsed', { isCollapsed: true }, true],
    ['collapsed with the badge switched off', { isCollapsed: true, showRailMessageBadge: false }, false],
    ['expanded', { isCollapsed: false }, false],
    ['collapsed in a hidden mode', { isCollapsed: true, dockMode: 'top-hidden' }, false],
  ] as [string, Record<string, unknown>, boolean][])('shows the rail badges %s: %s', async (_name, settings, shown) => {
    const { store } = await panelStore(settings)
    store.recordReminderMessage('t1', '2026-03-05T09:00:00')
    const w = mountPanel()
    await nextTick()
    expect(w.find('[data-rail-tab="todo"] [data-testid="message-count-badge"]').exists()).toBe(shown)
    expect(w.get('[data-testid="window-root"]').classes().includes('panel-collapsed')).toBe(settings.isCollapsed === true && settings.dockMode !== 'top-hidden')
  })

  it('opens the system menu from the title bar with only the places that exist, and opens the tag manager', async () => {
    const { store } = await panelStore()
    const w = mountPanel()
    const trigger = w.get('[data-testid="system-menu-trigger"]')
    expect([trigger.text(), trigger.attributes('data-tooltip'), trigger.attributes('aria-label')]).toEqual(['···', '更多功能', '打开应用菜单'])
    await trigger.trigger('click')
    const menu = w.get('[data-testid="system-menu"]')
    expect(menu.attributes('aria-label')).toBe('应用菜单')
    expect(menu.text()).toBe('快速操作检索和导出日历视图日历同步整理与管理逾期待办标签管理待办模板归档库回收站设置Quorvelle使用说明')
    expect(document.activeElement).toBe(w.get('[data-testid="system-menu-search"]').element)
    await menu.trigger('keydown', { key: 'Escape' })
    expect(w.find('[data-testid="system-menu"]').exists()).toBe(false)
    expect(document.activeElement).toBe(trigger.element)
    await trigger.trigger('click')
    await w.get('[data-testid="system-menu-tags"]').trigger('click')
    expect(store.tagManagerOpen).toBe(true)
    expect(document.activeElement).toBe(trigger.element)
    await trigger.trigger('click')
    window.dispatchEvent(new CustomEvent('tivelark-dismiss-popups'))
    await nextTick()
    expect(w.find('[data-testid="system-menu"]').exists()).toBe(false)
  })

  it('in a browser marks the panel expanded before a tab menu opens', async () => {
    const { store } = await panelStore({ isCollapsed: true })
    const w = mountPanel()
    await w.get('[data-rail-tab="note:a"]').trigger('contextmenu')
    await vi.advanceTimersByTimeAsync(0)
    expect(store.settings.isCollapsed).toBe(false)
    expect(w.find('[data-testid="rail-menu"]').exists()).toBe(true)
    expect(w.find('[data-testid="rail-width-handle"]').exists()).toBe(false)
  })
})

describe('the main panel with the docking controller', () => {
  it('reveals and expands through it, and takes the collapsed state from it', async () => {
    const { store } = await panelStore({ isCollapsed: false })
    store.recordReminderMessage('t1', '2026-03-05T09:00:00')
    const handle = fakeHandle(true)
    const w = mountPanel(handle)
    await nextTick()
    expect(w.find('[data-rail-tab="todo"] [data-testid="message-count-badge"]').exists()).toBe(true)
    // The collapsed strip keeps its tabs out of the part of the window past the screen edge.
    expect(w.get('.app-shell').attributes('style')).toContain('--rail-edge-overscan: 2px')
    await w.get('[data-rail-tab="note:a"]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(handle.expand.mock.calls).toEqual([[{ waitForPointerEntry: true }], []])
    expect(w.find('[data-testid="app-messages"] [data-testid="message-count-badge"]').exists()).toBe(false)
    handle.collapsed.value = false
    await nextTick()
    expect(w.find('[data-rail-tab] [data-testid="message-count-badge"]').exists()).toBe(false)
    // Expanded, the count moves to the title bar's message button.
    expect(w.get('[data-testid="app-messages"] [data-testid="message-count-badge"]').text()).toBe('1')
  })

  it('keeps a tab menu closed while the panel stays collapsed', async () => {
    await panelStore()
    const handle = fakeHandle(true)
    const w = mountPanel(handle)
    await w.get('[data-rail-tab="note:a"]').trigger('contextmenu')
    await vi.advanceTimersByTimeAsync(0)
    expect(handle.expand).toHaveBeenCalledWith({ waitForPointerEntry: true })
    expect(w.find('[data-testid="rail-menu"]').exists()).toBe(false)
  })

  // The expand answers only when the test lets it, so what opens before it shows.
  it.each([
    ['the library', 'rail-library', (w: VueWrapper) => w.find('[data-testid="note-navigator"]').exists()],
    ['the new-note dialog', 'rail-add', (w: VueWrapper) => w.find('[data-testid="new-note-name"]').exists()],
  ] as [string, string, (w: VueWrapper) => boolean][])('opens %s at once when expanded, and only after the expand when collapsed', async (_name, tab, shown) => {
    for (const collapsed of [false, true]) {
      await panelStore()
      const handle = fakeHandle(collapsed)
      let answer = (_expanded: boolean) => {}
      handle.expand.mockImplementation(() => new Promise<boolean>((resolve) => (answer = resolve)))
      const w = mountPanel(handle)
      await w.get(`[data-testid="${tab}"]`).trigger('click')
      await vi.advanceTimersByTimeAsync(0)
      expect(handle.expand).toHaveBeenCalledWith()
      expect(shown(w), collapsed ? 'collapsed' : 'expanded').toBe(!collapsed)
      answer(collapsed)
      handle.collapsed.value = false
      await vi.advanceTimersByTimeAsync(0)
      expect(shown(w)).toBe(true)
      w.unmount()
      wrapper = null
      releaseTestStores()
    }
  })

  const drag = async (w: VueWrapper, dx: number) => {
    const edge = w.get('[data-testid="rail-width-handle"]')
    ;(edge.element as HTMLElement).setPointerCapture = () => {}
    await edge.trigger('pointerdown', { button: 0, pointerId: 4, clientX: 300, clientY: 90 })
    for (const x of [294, 300 - dx]) {
      window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 4, clientX: x, clientY: 90 }))
      await vi.advanceTimersByTimeAsync(20)
    }
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 4, clientX: 300 - dx, clientY: 90 }))
    await vi.advanceTimersByTimeAsync(50)
  }

  it('sets the rail width through it within the room on screen, previews it natively, settles the region, and says so when it fails', async () => {
    const { bridge } = await panelStore()
    const handle = fakeHandle(false)
    const w = mountPanel(handle)
    // The screen leaves 1024 − 980 = 44 px beside the panel.
    window.innerWidth = 980
    await drag(w, 300)
    expect(handle.setSideRailWidth.mock.calls).toEqual([[100]])
    expect(handle.settleRegion).toHaveBeenCalledTimes(1)
    const previews = bridge.calls.filter((call) => call.command === 'update_rail_width_preview').map((call) => (call.args as { preview: { width: number } | null }).preview?.width ?? null)
    expect(previews).toEqual([62, 100, null])
    const notices: unknown[] = []
    const onNotice = (event: Event) => notices.push((event as CustomEvent).detail)
    window.addEventListener('tivelark-notice', onNotice)
    handle.setSideRailWidth.mockRejectedValueOnce(new Error('面板正在切换，请稍后调整页签宽度'))
    await drag(w, 20)
    window.removeEventListener('tivelark-notice', onNotice)
    window.innerWidth = 1024
    expect(notices).toEqual([{ title: '未能调整页签宽度', message: '请重新拖动页签边缘' }])
  })
})
