// Every place the strip and the system menu offer opens a page that mounts; every place kept off says
// which page it waits for.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { shallowRef } from 'vue'
import { useAppStore } from '../../../stores/app'
import { createTestStore, noteRow, releaseTestStores, todoRow } from '../../../stores/app/testing'
import { DOCKING, type DockingHandle } from '../docking/handle'
import { MAIN_HOSTS, type MainHosts } from '../hosts'
import MainPanel from '../MainPanel.vue'
import SideRail from './SideRail.vue'
import NoteGroupActionsDialog from '../../../notes/library/NoteGroupActionsDialog.vue'
import { DESTINATIONS, OFF_REASONS, type RailDestination } from './availability'
import { SYSTEM_MENU } from './system-menu'
import { PRIVACY_TEXTS, usePrivacyStore } from '../../../stores/app/privacy'

let wrapper: VueWrapper | null = null
let bridgeCommands: () => string[] = () => []
const openSettings = vi.fn(async () => true)

async function mountPanel() {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { title: '周报' })],
      todos: [todoRow('t1', { dueDate: '2026-03-01T00:00:00' })],
      settings: { activeCategoryId: 'todo', dockMode: 'rail', isCollapsed: false },
    },
  })
  await test.store.initialize()
  bridgeCommands = () => test.bridge.commands()
  const hosts = { settingsLauncher: { open: openSettings }, editor: { state: { open: false } } } as unknown as MainHosts
  wrapper = mount(MainPanel, {
    global: { provide: { [DOCKING as symbol]: shallowRef(null as DockingHandle | null), [MAIN_HOSTS as symbol]: hosts } },
    attachTo: document.body,
  })
  return { w: wrapper, store: test.store }
}

async function chooseFromMenu(w: VueWrapper, action: string) {
  await w.get('[data-testid="system-menu-trigger"]').trigger('click')
  await w.get(`[data-testid="system-menu-${action}"]`).trigger('click')
  await flushPromises()
  await vi.runOnlyPendingTimersAsync()
}

type Reach = (w: VueWrapper) => Promise<void>
type Shown = (w: VueWrapper) => boolean
const byMenu = (action: string): Reach => (w) => chooseFromMenu(w, action)
const byClick = (selector: string): Reach => async (w) => {
  await w.get(selector).trigger('click')
  await flushPromises()
}
const has = (selector: string): Shown => (w) => w.find(selector).exists() || !!document.querySelector(selector)

// How a user reaches each place that is on, and what then shows.
const REACH: Partial<Record<RailDestination, [Reach, Shown]>> = {
  search: [byMenu('search'), has('[data-testid="search-drawer"]')],
  archive: [byMenu('archive'), has('[data-testid="archive-drawer"]')],
  trash: [byMenu('trash'), has('[data-testid="trash-drawer"]')],
  tags: [byMenu('tags'), has('.tag-manager')],
  templates: [byMenu('templates'), has('.template-manager')],
  'overdue-review': [byMenu('overdue-review'), has('[data-testid="historical-review"]')],
  settings: [byMenu('settings'), () => openSettings.mock.calls.length === 1],
  calendar: [byMenu('calendar'), () => bridgeCommands().includes('show_calendar_window')],
  'calendar-sync': [byMenu('calendar-sync'), has('[data-testid="panel-page"]')],
  'usage-guide': [byMenu('usage-guide'), has('[data-testid="usage-guide"]')],
  'note-library': [byClick('[data-testid="rail-library"]'), has('[data-testid="note-navigator"]')],
  'new-note-menu': [byClick('[data-testid="rail-add"]'), has('[data-testid="new-note-name"]')],
  'privacy-lock': [
    async (w) => {
      await w.get('[data-rail-tab="note:a"]').trigger('contextmenu')
      await vi.advanceTimersByTimeAsync(0)
      const lock = w.findAll('[role="menuitem"]').find((e) => e.text() === '加隐私锁')!
      await lock.trigger('click')
      await flushPromises()
    },
    has('[data-testid="privacy-dialog"]'),
  ],
  // Outside the desktop shell the lock answers with its refusal, which shows that the action ran.
  'lock-notes': [
    async (w) => {
      const note = useAppStore().snapshot.categories.find((c) => c.id === 'a')!
      note.privacyProtected = true
      note.privacyLocked = false
      await flushPromises()
      await chooseFromMenu(w, 'lock-notes')
    },
    () => usePrivacyStore().error === PRIVACY_TEXTS.noDesktop,
  ],
  'list-editor': [
    async (w) => {
      const store = useAppStore()
      const list = store.saveTodoList({ name: '采购', color: '#4D7FA8', showInDateViews: true })!
      store.setTodoListRailTab(list.id, true)
      w.findComponent(SideRail).vm.$emit('editList', list.id)
      await flushPromises()
    },
    has('.todo-list-editor'),
  ],
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 5, 10, 0, 0) })
  openSettings.mockClear()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  releaseTestStores()
  document.body.innerHTML = ''
})

describe('the places the panel leads to', () => {
  const entries = Object.entries(DESTINATIONS) as [RailDestination, boolean][]

  it('keeps a place off only with the page it waits for, and names no reason for one that is on', () => {
    for (const [destination, on] of entries) {
      if (on) expect(OFF_REASONS[destination], destination).toBeUndefined()
      else expect(OFF_REASONS[destination], destination).toMatch(/\S/)
    }
  })

  it('offers every menu entry that is on, and none that is off', async () => {
    const { w } = await mountPanel()
    await w.get('[data-testid="system-menu-trigger"]').trigger('click')
    for (const entry of SYSTEM_MENU.flatMap((section) => section.entries)) {
      if (entry.action === 'lock-notes') continue
      expect(w.find(`[data-testid="system-menu-${entry.action}"]`).exists(), entry.action).toBe(DESTINATIONS[entry.action])
    }
  })

  it.each(entries.filter(([d, on]) => on && d !== 'group-actions').map(([d]) => [d]))('%s opens its page', async (destination) => {
    const reach = REACH[destination]
    expect(reach, `no way to reach ${destination}`).toBeDefined()
    const { w } = await mountPanel()
    await reach![0](w)
    for (let i = 0; i < 3; i++) await vi.runOnlyPendingTimersAsync()
    expect(reach![1](w), w.html().slice(0, 3000)).toBe(true)
  })

  it('group-actions has its dialog', async () => {
    expect(DESTINATIONS['group-actions']).toBe(true)
    await mountPanel()
    const dialog = mount(NoteGroupActionsDialog, { props: { request: { kind: 'rename', id: 'g' } }, attachTo: document.body })
    expect(dialog.html()).not.toBe('')
    dialog.unmount()
  })
})
