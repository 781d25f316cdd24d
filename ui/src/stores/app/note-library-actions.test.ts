import { describe, expect, it } from 'vitest'
import { createTestStore, useStoreTestClock, noteRow } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))


async function ready(activeCategoryId = 'todo', settings: Record<string, unknown> = {}) {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1), noteRow('b', 2), noteRow('c', 3), noteRow('d', 4)],
      settings: {
        activeCategoryId,
        todoLists: [{ id: 'L1', name: '工作', membershipVersion: 2 }],
        noteLibraryData: {
          version: 1,
          groups: [{ id: 'g', name: '项目', sortOrder: 9 }],
          notes: [
            { id: 'b', groupId: 'g', sortOrder: 1 },
            { id: 'c', groupId: 'g', sortOrder: 2 },
          ],
        },
        noteGroupRailTabs: [{ groupId: 'g', afterKey: null }],
        sideRailTabWidths: { 'group:g': 120 },
        ...settings,
      },
    },
  })
  await test.store.initialize()
  return test
}

const activeIds = (store: Awaited<ReturnType<typeof ready>>['store']) => store.activeNoteCategories.map((n) => n.id)

describe('archiving and trashing from the library', () => {
  it('archives a group: each note remembers its own place, the to-do category takes over from an archived active note', async () => {
    const { store } = await ready('c')
    expect(store.archiveNoteGroup('g')).toBe(2)
    expect(activeIds(store)).toEqual(['a', 'd'])
    expect(store.activeNoteCategories.map((n) => n.sortOrder)).toEqual([1, 2])
    expect(store.archivedCategories.map((n) => [n.id, n.archivedFromIndex]).sort()).toEqual([['b', 1], ['c', 2]])
    expect(store.activeCategory?.id).toBe('todo')
  })

  it('trashing a selection takes the notes of the listed groups, removes the groups and their tabs', async () => {
    const { store } = await ready('a')
    expect(store.trashLibrarySelection(['a'], ['g'])).toBe(3)
    expect(activeIds(store)).toEqual(['d'])
    expect(store.trashedNotes.map((n) => n.id).sort()).toEqual(['a', 'b', 'c'])
    expect(store.noteLibrary.groups).toEqual([])
    expect(store.noteLibrary.notes.every((p) => p.groupId === null)).toBe(true)
    expect(store.settings.noteGroupRailTabs).toEqual([])
    expect(store.activeCategory?.id).toBe('todo')
  })

  it.each([
    ['keeps the notes', false, ['a', 'b', 'c', 'd'], 'b'],
    ['trashes the notes', true, ['a', 'd'], 'todo'],
  ] as const)('deleting a group %s and sends them to the top level', async (_, trash, active, shown) => {
    const { store } = await ready('b')
    store.enterNoteGroup('g')
    expect(store.deleteNoteGroup('g', trash)).toBe(true)
    expect(activeIds(store)).toEqual(active)
    expect(store.noteLibrary.notes.find((p) => p.id === 'b')?.groupId).toBeNull()
    expect(store.hasNoteGroupRailTab('g')).toBe(false)
    expect(store.settings.sideRailTabWidths).toEqual({})
    expect(store.noteLibraryGroupId).toBeNull()
    expect(store.activeCategory?.id).toBe(shown)
  })

  it('files a copy from the duplicate command under the group', async () => {
    const { store } = await ready()
    expect(store.acceptLibraryCopy(noteRow('copy', 5) as never, 'g')).toBe(true)
    expect(store.noteLibrary.notes.find((p) => p.id === 'copy')).toEqual({ id: 'copy', groupId: 'g', sortOrder: 3 })
  })

  it('refuses every library change in read-only mode', async () => {
    const { store } = await ready()
    store.setMutationsAllowed(false)
    expect(store.archiveNoteGroup('g')).toBe(0)
    expect(store.trashLibrarySelection(['a'])).toBe(0)
    expect(store.deleteNoteGroup('g')).toBe(false)
    expect(activeIds(store)).toEqual(['a', 'b', 'c', 'd'])
  })
})

describe('side-rail tabs', () => {
  it('a list tab opens the list on the board and stays the active rail tab until the main to-do tab is opened', async () => {
    const { store } = await ready('a', { todoListRailTabs: [{ listId: 'L1', afterNoteId: null }] })
    expect(await store.openTodoListRailTab('L1')).toBe(true)
    expect(store.activeCategory?.id).toBe('todo')
    expect(store.boardScope).toBe('custom')
    expect(store.activeTodoListRailTabId).toBe('L1')
    expect(await store.openMainTodoRail()).toBe(true)
    expect(store.boardScope).toBe('today')
    expect(store.activeTodoListRailTabId).toBeNull()
  })

  it('a list tab stops being the active rail tab when the tab is removed', async () => {
    const { store } = await ready('todo', { todoListRailTabs: [{ listId: 'L1', afterNoteId: null }] })
    await store.openTodoListRailTab('L1')
    store.setTodoListRailTab('L1', false)
    expect(store.activeTodoListRailTabId).toBeNull()
    expect(store.boardScope).toBe('custom')
  })

  it('a group tab opens the library inside the group, only while the tab exists', async () => {
    const { store } = await ready('a')
    expect(await store.openNoteGroupRailTab('g')).toBe(true)
    expect(store.noteNavigatorOpen).toBe(true)
    expect(store.noteLibraryGroupId).toBe('g')
    store.setNoteGroupRailTab('g', false)
    store.enterNoteGroup(null)
    expect(await store.openNoteGroupRailTab('g')).toBe(false)
    expect(store.noteLibraryGroupId).toBeNull()
  })

  it('opening the library resets the level unless told not to', async () => {
    const { store } = await ready()
    store.enterNoteGroup('g')
    expect(await store.openNoteLibrary(false)).toBe(true)
    expect(store.noteLibraryGroupId).toBe('g')
    expect(await store.openNoteLibrary()).toBe(true)
    expect(store.noteLibraryGroupId).toBeNull()
    expect(store.noteNavigatorOpen).toBe(true)
  })
  it.each([
    ['resets the level', undefined, null],
    ['keeps the level when told not to', false, 'g'],
  ] as const)('coming back from a note opened in the library %s', async (_, reset, level) => {
    const { store } = await ready()
    store.enterNoteGroup('g')
    expect(await store.openNoteFromList('b')).toBe(true)
    expect(await store.openNoteLibrary(reset)).toBe(true)
    expect(store.noteLibraryGroupId).toBe(level)
    expect(store.activeCategory?.id).toBe('todo')
    expect(store.noteListReturnId).toBeNull()
  })
})
