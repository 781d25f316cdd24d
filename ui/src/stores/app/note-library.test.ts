import { describe, expect, it } from 'vitest'
import { createTestStore, useStoreTestClock, noteRow } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))


async function ready(settings: Record<string, unknown> = {}) {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('p', 1, { railPinOrder: 1 }), noteRow('a', 2), noteRow('b', 3)],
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

describe('note groups', () => {
  it.each([
    ['a blank name', ' ', '请输入分组名称'],
    ['a long name', '字'.repeat(21), '分组名称最多 20 个字符'],
    ['the name of another group', ' 生活 ', '已有同名分组，请换一个名称'],
  ] as const)('renaming refuses %s', async (_, name, error) => {
    const { store } = await ready()
    const group = store.createNoteGroup('项目')!
    store.createNoteGroup('生活')
    expect(store.renameNoteGroup(group, name)).toBe(error)
  })

  it('renames a group, and answers the read-only and missing-group texts', async () => {
    const { store } = await ready()
    const group = store.createNoteGroup('项目')!
    expect(store.renameNoteGroup(group, ' 新项目 ')).toBe('')
    expect(store.noteLibrary.groups[0]!.name).toBe('新项目')
    expect(store.renameNoteGroup('gone', '别的')).toBe('分组已不存在')
    store.setMutationsAllowed(false)
    expect(store.renameNoteGroup(group, '再改')).toBe('当前为只读状态')
  })

  it('each level keeps its own query, scroll position and focus', async () => {
    const { store } = await ready()
    const group = store.createNoteGroup('项目')!
    store.noteListQuery = '顶层'
    store.noteListScrollTop = 40
    store.enterNoteGroup(group)
    expect([store.noteLibraryGroupId, store.noteListQuery, store.noteListScrollTop]).toEqual([group, '', 0])
    store.noteListQuery = '组内'
    store.noteListFocusId = 'a'
    store.enterNoteGroup(null)
    expect([store.noteLibraryGroupId, store.noteListQuery, store.noteListScrollTop]).toEqual([null, '顶层', 40])
    store.enterNoteGroup(group)
    expect([store.noteListQuery, store.noteListFocusId]).toEqual(['组内', 'a'])
  })

  it('moves notes between levels and reorders the level shown', async () => {
    const { store } = await ready()
    const group = store.createNoteGroup('项目')!
    expect(store.moveLibraryNote('a', 'missing')).toBe(false)
    expect(store.moveLibraryNote('a', group)).toBe(true)
    expect(store.moveLibraryNote('b', group)).toBe(true)
    store.enterNoteGroup(group)
    expect(store.libraryLevel.map((c) => c.id)).toEqual(['a', 'b'])
    expect(store.reorderLibraryCard('b', 'a', 'before')).toBe(true)
    expect(store.libraryLevel.map((c) => [c.id, c.sortOrder])).toEqual([['b', 0], ['a', 1]])
    expect(store.reorderLibraryCard('p', 'a')).toBe(false)
  })
})
