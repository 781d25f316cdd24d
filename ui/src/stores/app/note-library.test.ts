import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../../native/bridge'
import { resetAppStoreEnvironment } from './environment'
import { createTestStore } from './testing'

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 5, 10, 0, 0) })
})

afterEach(() => {
  vi.useRealTimers()
  setPageBridge(undefined)
  resetAppStoreEnvironment()
})

const note = (id: string, sortOrder: number, extra: Record<string, unknown> = {}) => ({ id, kind: 0, title: id, sortOrder, content: '', ...extra })

async function ready(settings: Record<string, unknown> = {}) {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }, note('p', 1, { railPinOrder: 1 }), note('a', 2), note('b', 3)],
      settings: { activeCategoryId: 'todo', todoLists: [{ id: 'L1', name: '工作', membershipVersion: 2 }], ...settings },
    },
  })
  await test.store.initialize()
  return test
}

describe('side rail', () => {
  it('adds list and group tabs at the front and hides notes from the shown items', async () => {
    const { store } = await ready()
    const group = store.createNoteGroup('项目')!
    expect(store.setTodoListRailTab('L1', true)).toBe(true)
    expect(store.setTodoListRailTab('nope', true)).toBe(false)
    expect(store.setNoteGroupRailTab(group, true)).toBe(true)
    store.setNoteHiddenInRail('a', true)
    expect(store.railItems).toEqual([`group:${group}`, 'list:L1', 'note:p', 'note:b'])
    store.setLibraryNotesVisible(['a'], true)
    expect(store.railItems).toContain('note:a')
  })

  it.each([
    ['an unpinned note before a pinned one', 'note:b', 'note:p', 'before', false, ['p', 'a', 'b']],
    ['an unpinned note among unpinned ones', 'note:b', 'note:a', 'before', true, ['p', 'b', 'a']],
    ['a pinned note after an unpinned one', 'note:p', 'note:b', 'after', false, ['p', 'a', 'b']],
  ] as const)('moves %s: %s', async (_, key, target, placement, moved, order) => {
    const { store } = await ready()
    expect(store.reorderRailItem(key, target, placement)).toBe(moved)
    expect(store.activeNoteCategories.map((n) => n.id)).toEqual(order)
  })

  it('a list tab dragged after a note remembers that note', async () => {
    const { store } = await ready({ todoListRailTabs: [{ listId: 'L1', afterNoteId: null }] })
    expect(store.reorderRailItem('list:L1', 'note:a', 'after')).toBe(true)
    expect(store.settings.todoListRailTabs).toEqual([{ listId: 'L1', afterNoteId: 'a' }])
    expect(store.railItems).toEqual(['note:p', 'note:a', 'list:L1', 'note:b'])
  })
})

describe('library placement of new notes', () => {
  it('puts a new note at the end of its group, or the top level for a missing group', async () => {
    const { store } = await ready()
    const group = store.createNoteGroup('项目')!
    const inGroup = store.addNoteCategory('新便签', 'plain', group)!
    const loose = store.addNoteCategory('另一张', 'plain', 'missing')!
    const placement = (id: string) => store.noteLibrary.notes.find((p) => p.id === id)
    expect(placement(inGroup.id)).toMatchObject({ groupId: group, sortOrder: 1 })
    expect(placement(loose.id)?.groupId).toBeNull()
  })
})
