import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { createTestStore, noteRow, releaseTestStores } from '../../stores/app/testing'
import type { AppStore } from '../../stores/app'
import type { CommandArgs } from '../../native/bridge'
import { flush } from '../../testing/fake-native'
import { setPrivacyDialogOpener, type PrivacyDialog } from '../document/privacy'
import { createLibraryActions, LIBRARY_ACTIONS, type LibraryDeps } from './actions'
import { installNoteExportWriter } from './export'
import NoteNavigator from './NoteNavigator.vue'
import { libraryPage } from './page-cache'

// Cards are laid out one below another, 200 × 100 px each; the list spans 0–1000 px; a menu is 120 × 150.
const realRect = Element.prototype.getBoundingClientRect
function layOut() {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const el = this as HTMLElement
    if (el.dataset?.cardKey) {
      const all = [...document.querySelectorAll('[data-card-key]')]
      const top = all.indexOf(el) * 100
      return { left: 0, top, width: 200, height: 100, right: 200, bottom: top + 100, x: 0, y: top, toJSON() {} } as DOMRect
    }
    if (el.dataset?.testid === 'library-menu') return { left: 0, top: 0, width: 120, height: 150, right: 120, bottom: 150, x: 0, y: 0, toJSON() {} } as DOMRect
    return { left: 0, top: 0, width: 400, height: 1000, right: 400, bottom: 1000, x: 0, y: 0, toJSON() {} } as DOMRect
  }
}

let wrapper: VueWrapper | null = null
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 10, 9), toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  layOut()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  pageConfirmation.answer(false)
  installNoteExportWriter(null)
  setPrivacyDialogOpener(null)
  Element.prototype.getBoundingClientRect = realRect
  releaseTestStores()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

const LIBRARY = {
  version: 1,
  groups: [
    { id: 'g1', name: '工作', sortOrder: 0 },
    { id: 'g2', name: '生活', sortOrder: 1 },
  ],
  notes: [
    { id: 'a', groupId: 'g1', sortOrder: 0 },
    { id: 'b', groupId: 'g1', sortOrder: 1 },
    { id: 'c', groupId: 'g1', sortOrder: 2 },
    { id: 'd', groupId: 'g2', sortOrder: 0 },
    { id: 'e', groupId: 'g2', sortOrder: 1 },
    { id: 'f', groupId: null, sortOrder: 5 },
    { id: 'h', groupId: null, sortOrder: 6 },
  ],
}

async function show(options: { extra?: Record<string, unknown>; answer?: (command: string, args: CommandArgs | undefined) => unknown; deps?: Partial<LibraryDeps> } = {}) {
  const snapshot = {
    categories: [{ id: 'todo', kind: 1, title: '待办' }, ...['a', 'b', 'c', 'd', 'e', 'f', 'h'].map((id, i) => noteRow(id, i + 1, { title: `便签${id}`, content: `内容${id}` }))],
    settings: { noteLibraryData: LIBRARY },
    ...options.extra,
  }
  const test = createTestStore({ answer: (command, args) => (command === 'load_snapshot' ? snapshot : (options.answer?.(command, args) ?? null)) })
  await test.store.initialize()
  test.store.openGlobalOverlay('notes')
  const actions = createLibraryActions(test.store, { inDesktop: () => true, flushNoteWindows: async () => {}, ...options.deps })
  wrapper = mount(NoteNavigator, { attachTo: document.body, global: { plugins: [getActivePinia()!], provide: { [LIBRARY_ACTIONS as symbol]: actions } } })
  await flush()
  return test
}

const cardKeys = () => wrapper!.findAll('[data-card-key]').map((c) => c.attributes('data-card-key'))
const card = (key: string) => wrapper!.get(`[data-card-key="${key}"]`)
const pointer = (type: string, x: number, y: number) => new PointerEvent(type, { button: 0, clientX: x, clientY: y, pointerId: 1, bubbles: true })
const placement = (store: AppStore, id: string) => store.noteLibrary.notes.find((p) => p.id === id)?.groupId

async function dragFrom(key: string, to: { x: number; y: number }, hold = 250) {
  const box = card(key).element.getBoundingClientRect()
  card(key).element.dispatchEvent(pointer('pointerdown', 100, box.top + 50))
  vi.advanceTimersByTime(hold)
  window.dispatchEvent(pointer('pointermove', to.x, to.y))
  await flush()
}

describe('dragging cards in the library', () => {
  // At the root the cards are g1 (0–100), g2 (100–200), f (200–300), h (300–400).
  it.each([
    ['the middle of a group card', 100, 50, 'g1', '移入分组'],
    ['the left edge band of a group card', 30, 50, null, null],
    ['the right edge band of a group card', 170, 150, null, null],
  ])('dropping a note on %s', async (_name, x, y, group, label) => {
    const { store } = await show()
    expect(cardKeys()).toEqual(['group:g1', 'group:g2', 'note:f', 'note:h'])
    await dragFrom('note:f', { x, y })
    expect(card('group:g1').find('.library-card__drop').exists() ? card('group:g1').get('.library-card__drop').text() : null).toBe(label)
    window.dispatchEvent(pointer('pointerup', x, y))
    await flush()
    expect(placement(store, 'f')).toBe(group)
    expect(store.noteLibrary.groups).toHaveLength(2)
  })

  it('reorders notes by dropping in the lower part of another, and ignores the click that ends the drag', async () => {
    const { store } = await show()
    await dragFrom('note:f', { x: 100, y: 390 })
    window.dispatchEvent(pointer('pointerup', 100, 390))
    await card('note:h').trigger('click')
    await flush()
    expect(cardKeys()).toEqual(['group:g1', 'group:g2', 'note:h', 'note:f'])
    expect(store.activeCategory?.id).not.toBe('h')
  })

  it.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['the window losing focus', () => window.dispatchEvent(new Event('blur'))],
    ['a cancelled pointer', () => window.dispatchEvent(pointer('pointercancel', 100, 50))],
  ])('a drag ended by %s drops nothing', async (_name, end) => {
    const { store } = await show()
    await dragFrom('note:f', { x: 100, y: 50 })
    end()
    window.dispatchEvent(pointer('pointerup', 100, 50))
    await flush()
    expect(placement(store, 'f')).toBe(null)
  })

  it('does not drag when the pointer moves 7 px before 250 ms', async () => {
    const { store } = await show()
    card('note:f').element.dispatchEvent(pointer('pointerdown', 100, 250))
    vi.advanceTimersByTime(200)
    window.dispatchEvent(pointer('pointermove', 107, 250))
    vi.advanceTimersByTime(100)
    window.dispatchEvent(pointer('pointermove', 100, 50))
    window.dispatchEvent(pointer('pointerup', 100, 50))
    await flush()
    expect(placement(store, 'f')).toBe(null)
    expect(wrapper!.find('.is-dragging').exists()).toBe(false)
  })

  it('with a search text neither drags nor moves cards with Alt+arrows; without one Alt+Down moves a card', async () => {
    const { store } = await show()
    await wrapper!.get('[data-testid="library-search"]').setValue('便签')
    await flush()
    const before = JSON.stringify(store.noteLibrary)
    await dragFrom('note:f', { x: 100, y: 50 })
    window.dispatchEvent(pointer('pointerup', 100, 50))
    await card('note:f').trigger('keydown', { key: 'ArrowDown', altKey: true })
    await flush()
    expect(JSON.stringify(store.noteLibrary)).toBe(before)

    await wrapper!.get('[data-testid="library-search"]').setValue('')
    await flush()
    await card('note:f').trigger('keydown', { key: 'ArrowDown', altKey: true })
    await flush()
    expect(cardKeys()).toEqual(['group:g1', 'group:g2', 'note:h', 'note:f'])
  })
})

describe("a card's controls", () => {
  // Counts the events that reach past the list.
  const heard = () => {
    const seen = { click: 0, pointerdown: 0 }
    const count = (event: Event) => seen[event.type as keyof typeof seen]++
    document.body.addEventListener('click', count)
    document.body.addEventListener('pointerdown', count)
    return { seen, stop: () => (document.body.removeEventListener('click', count), document.body.removeEventListener('pointerdown', count)) }
  }

  it.each([
    ['its check box', '.library-card__check', (store: AppStore) => store.hasNoteGroupRailTab('g1'), false, () => wrapper!.get('[data-testid="library-selected"]').text(), '已选 1 项', 1],
    ['its more button', '.library-card__menu', (store: AppStore) => store.hasNoteGroupRailTab('g1'), false, () => wrapper!.find('[data-testid="library-menu"]').exists(), true, 0],
    ['its tab switch', '.library-card__switch', (store: AppStore) => store.hasNoteGroupRailTab('g1'), true, () => wrapper!.find('[data-testid="library-selected"]').exists(), false, 0],
  ])('%s does its own part, neither entering the group nor starting a drag', async (_name, selector, tab, tabOn, shown, expected, pressesPast) => {
    const { store } = await show()
    const events = heard()
    const control = card('group:g1').get(selector).element as HTMLElement
    control.dispatchEvent(pointer('pointerdown', 100, 50))
    vi.advanceTimersByTime(300)
    window.dispatchEvent(pointer('pointerup', 100, 50))
    control.click()
    await flush()
    events.stop()
    expect([shown(), tab(store), store.noteLibraryGroupId, events.seen]).toEqual([expected, tabOn, null, { click: 0, pointerdown: pressesPast }])
  })

  it('enters the group from anywhere else on the card, and a long press there starts a drag', async () => {
    const { store } = await show()
    const events = heard()
    const title = card('group:g1').get('.library-card__title').element as HTMLElement
    title.dispatchEvent(pointer('pointerdown', 100, 50))
    vi.advanceTimersByTime(250)
    await flush()
    expect(card('group:g1').classes()).toContain('is-moving')
    window.dispatchEvent(pointer('pointerup', 100, 50))
    await flush()
    vi.advanceTimersByTime(400)
    title.click()
    await flush()
    events.stop()
    expect([store.noteLibraryGroupId, events.seen]).toEqual(['g1', { click: 1, pointerdown: 1 }])
  })
})

describe('bulk actions', () => {
  const chooseBulk = async (entry: string) => {
    await wrapper!.get('[data-testid="library-bulk"]').trigger('click')
    await flush()
    await wrapper!.get(`[data-entry="${entry}"]`).trigger('click')
    await flush()
  }

  it('with nothing selected say so for 3 seconds', async () => {
    await show()
    await chooseBulk('delete')
    expect(wrapper!.get('[data-testid="library-notice"]').text()).toBe('请先勾选要操作的便签或分组')
    expect(pageConfirmation.state.value).toBeNull()
    vi.advanceTimersByTime(2999)
    await flush()
    expect(wrapper!.find('[data-testid="library-notice"]').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flush()
    expect(wrapper!.find('[data-testid="library-notice"]').exists()).toBe(false)
  })

  it('delete 2 groups holding 5 notes and 1 note after asking, then clear the selection', async () => {
    const { store } = await show()
    for (const key of ['group:g1', 'group:g2', 'note:f']) await card(key).get('input[type="checkbox"]').setValue(true)
    expect(wrapper!.get('[data-testid="library-selected"]').text()).toBe('已选 3 项')
    await chooseBulk('delete')
    expect(pageConfirmation.state.value).toMatchObject({ message: '将删除 2 个分组。6 张便签将移到回收站。', accept: '删除', title: '删除所选内容' })
    pageConfirmation.answer(true)
    await flush()
    expect(store.activeNoteCategories.map((n) => n.id)).toEqual(['h'])
    expect(store.noteLibrary.groups).toEqual([])
    expect(wrapper!.find('[data-testid="library-selected"]').exists()).toBe(false)
  })

  it('lose their selection when the search text changes, which also starts the page at its top', async () => {
    const { store } = await show()
    store.noteListScrollTop = 80
    store.noteListFocusId = 'f'
    await card('note:f').get('input[type="checkbox"]').setValue(true)
    await wrapper!.get('[data-testid="library-search"]').setValue('f')
    await flush()
    expect(wrapper!.find('[data-testid="library-selected"]').exists()).toBe(false)
    expect([store.noteListScrollTop, store.noteListFocusId]).toEqual([0, null])
  })
})

describe('the library page', () => {
  it('finds groups by name and notes inside groups at the root, each note with its group', async () => {
    await show()
    await wrapper!.get('[data-testid="library-search"]').setValue('内容d')
    await flush()
    expect(cardKeys()).toEqual(['note:d'])
    expect(card('note:d').get('.library-card__meta').text()).toBe('生活')
    expect(wrapper!.findAll('.note-navigator__section-title').map((t) => t.text())).toEqual(['便签'])
  })

  it.each([
    ['a search at the root matching nothing', null, '没有这个', '没有找到相关便签'],
    ['a search in a group matching only notes of another group', 'g2', '内容a', '没有找到相关便签'],
    ['a search matching a card', null, '内容d', null],
    ['a blank search', null, '   ', null],
  ])('says so when %s', async (_name, group, query, expected) => {
    const { store } = await show()
    if (group) store.enterNoteGroup(group)
    await flush()
    await wrapper!.get('[data-testid="library-search"]').setValue(query)
    await flush()
    const empty = wrapper!.find('[data-testid="library-empty"]')
    expect(empty.exists() ? empty.text() : null).toBe(expected)
    expect(cardKeys().length > 0).toBe(expected === null)
  })

  it('copies a note through its menu once, and moves that copy when another group is chosen', async () => {
    const { store, bridge } = await show({
      answer: (command) => (command === 'duplicate_library_note' ? { note: { ...noteRow('copy', -1), title: '便签f 副本' }, privacy: {} } : null),
    })
    await card('note:f').trigger('contextmenu', { clientX: 20, clientY: 20 })
    await flush()
    await wrapper!.get('[data-entry="copy"]').trigger('click')
    await flush()
    await wrapper!.get('[data-group-id="g1"]').trigger('click')
    await wrapper!.get('[data-testid="library-dialog-accept"]').trigger('submit')
    await flush()
    await vi.advanceTimersByTimeAsync(1000)
    expect(placement(store, 'copy')).toBe('g1')
    expect(wrapper!.find('[data-testid="library-dialog"]').exists()).toBe(false)
    expect(bridge.commands().filter((c) => c === 'duplicate_library_note')).toHaveLength(1)
  })

  it('opens a card menu with Shift+F10 20 px inside the card and closes it when the list scrolls', async () => {
    await show()
    await card('note:f').trigger('keydown', { key: 'F10', shiftKey: true })
    await flush()
    const menu = wrapper!.get('[data-testid="library-menu"]')
    // The card lies at 0–200 × 200–300.
    expect([(menu.element as HTMLElement).style.left, (menu.element as HTMLElement).style.top]).toEqual(['20px', '220px'])
    await wrapper!.get('[data-testid="library-list"]').trigger('scroll')
    expect(wrapper!.find('[data-testid="library-menu"]').exists()).toBe(false)
  })

  it('changes nothing and says why in its error line when a note window does not confirm the flush', async () => {
    const { store } = await show({ deps: { flushNoteWindows: () => Promise.reject(new Error('timeout')) } })
    await card('note:f').trigger('contextmenu', { clientX: 20, clientY: 20 })
    await flush()
    await wrapper!.get('[data-entry="archive"]').trigger('click')
    await flush()
    expect(wrapper!.get('[data-testid="library-error"]').text()).toBe('最新内容尚未保存，请稍后重试')
    expect(store.activeNoteCategories.map((n) => n.id)).toContain('f')
    expect(cardKeys()).toContain('note:f')
  })

  it("inside a group counts its notes and switches their tabs together, following a note moved out", async () => {
    const { store } = await show()
    store.enterNoteGroup('g1')
    await flush()
    const count = () => wrapper!.get('[data-testid="library-count"]').text()
    const tabs = () => wrapper!.get('[data-testid="library-group-note-tabs"]')
    expect([count(), tabs().text()]).toEqual(['3 张便签', '取消独立页签'])
    await tabs().trigger('click')
    await flush()
    expect([[...store.hiddenRailNoteIds].sort(), tabs().text()]).toEqual([['a', 'b', 'c'], '生成独立页签'])
    expect(store.moveLibraryNote('c', null)).toBe(true)
    await flush()
    await tabs().trigger('click')
    await flush()
    expect([count(), [...store.hiddenRailNoteIds], tabs().text()]).toEqual(['2 张便签', ['c'], '取消独立页签'])
  })

  it('shows a locked group as a lock panel and asks to unlock it on entering', async () => {
    const opened: PrivacyDialog[] = []
    setPrivacyDialogOpener((dialog) => opened.push(dialog))
    const { store } = await show({ extra: { privacy: { protectedGroupIds: ['g1'], unlockedGroupIds: [] } } })
    await card('group:g1').trigger('click')
    await flush()
    expect(store.noteLibraryGroupId).toBe('g1')
    expect(wrapper!.get('[data-testid="library-locked-group"]').text()).toContain('已锁定分组')
    expect(cardKeys()).toEqual([])
    expect(opened).toEqual([{ kind: 'unlock-group', groupId: 'g1' }])
  })

  it('leaves export and privacy entries out until their writers and the lock are there', async () => {
    await show()
    const entries = async () => {
      await card('note:f').trigger('contextmenu', { clientX: 20, clientY: 20 })
      await flush()
      const ids = wrapper!.findAll('[data-entry]').map((e) => e.attributes('data-entry'))
      document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
      await flush()
      return ids
    }
    expect(await entries()).toEqual(['rename', 'copy', 'move', 'archive', 'delete'])
    installNoteExportWriter({ formats: [{ id: 'html', label: 'HTML', extension: 'html' }], write: async () => {} })
    setPrivacyDialogOpener(() => undefined)
    wrapper!.unmount()
    wrapper = mount(NoteNavigator, { attachTo: document.body, global: { plugins: [getActivePinia()!] } })
    await flush()
    expect(await entries()).toEqual(['protect', 'rename', 'copy', 'move', 'export', 'archive', 'delete'])
  })
})

describe('opening the library again', () => {
  const reopen = async () => {
    wrapper!.unmount()
    wrapper = mount(NoteNavigator, { attachTo: document.body, global: { plugins: [getActivePinia()!] } })
    await flush()
  }

  it('lays the cards out at the width the list last had from its first render on', async () => {
    // The list is 400 px wide (two columns); the observer reports it after the first layout.
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(400)
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly report: () => void) {}
        observe() {
          queueMicrotask(this.report)
        }
        disconnect() {}
        unobserve() {}
      },
    )
    await show()
    const columns: string[] = []
    const seen = new MutationObserver(() => {
      const line = document.querySelector<HTMLElement>('.note-navigator__cards')
      if (line && columns[columns.length - 1] !== line.style.gridTemplateColumns) columns.push(line.style.gridTemplateColumns)
    })
    seen.observe(document.body, { childList: true, subtree: true, attributes: true })
    await reopen()
    seen.disconnect()
    vi.unstubAllGlobals()
    expect(columns).toEqual(['repeat(2, minmax(0, 1fr))'])
  })

  it('reuses the page it worked out while nothing changed, and shows what changed while it was closed', async () => {
    const { store } = await show()
    const first = libraryPage(store).sections.value
    await reopen()
    expect(libraryPage(store).sections.value).toBe(first)
    expect(cardKeys()).toEqual(['group:g1', 'group:g2', 'note:f', 'note:h'])

    // Changes made while the library is closed: a search, a title found by it, a group renamed.
    wrapper!.unmount()
    store.noteListQuery = '新名字'
    const note = store.snapshot.categories.find((c) => c.id === 'd')!
    store.renameCategory(note, '新名字')
    await reopen()
    expect(cardKeys()).toEqual(['note:d'])
    expect(card('note:d').text()).toContain('生活')
    wrapper!.unmount()
    expect(store.renameNoteGroup('g2', '家里')).toBe('')
    await reopen()
    expect(card('note:d').text()).toContain('家里')
  })
})
