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

async function ready(notes: Record<string, unknown>[]) {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }, ...notes], settings: { activeCategoryId: 'todo' } } })
  await test.store.initialize()
  return test
}

const activeIds = (store: Awaited<ReturnType<typeof ready>>['store']) => store.activeNoteCategories.map((n) => n.id)

describe('notes', () => {
  it('puts a new note first and suggests the first free title', async () => {
    const { store } = await ready([note('便签', 1), note('便签3', 2)])
    expect(store.suggestNoteTitle()).toBe('便签2')
    const added = store.addNoteCategory(store.suggestNoteTitle())!
    expect(activeIds(store)).toEqual([added.id, '便签', '便签3'])
    expect(store.activeCategory?.id).toBe(added.id)
    expect(store.addNoteCategory('x'.repeat(21))).toBeNull()
  })

  it('archiving the third of five activates the fourth; restoring puts it back third', async () => {
    const { store } = await ready(['a', 'b', 'c', 'd', 'e'].map((id, i) => note(id, i + 1)))
    store.activateCategory('c')
    store.archiveCategory(store.snapshot.categories.find((c) => c.id === 'c')!)
    expect(activeIds(store)).toEqual(['a', 'b', 'd', 'e'])
    expect(store.activeCategory?.id).toBe('d')
    expect(store.archivedCategories.map((n) => n.id)).toEqual(['c'])
    store.restoreCategory(store.snapshot.categories.find((c) => c.id === 'c')!)
    expect(activeIds(store)).toEqual(['a', 'b', 'c', 'd', 'e'])
    expect(store.snapshot.categories.find((c) => c.id === 'c')).toMatchObject({ isArchived: false, archivedAt: null, archivedFromIndex: null })
  })

  it('archiving the last note activates the one before it, and the to-do category when none is left', async () => {
    const { store } = await ready([note('a', 1), note('b', 2)])
    store.activateCategory('b')
    store.archiveCategory(store.snapshot.categories.find((c) => c.id === 'b')!)
    expect(store.activeCategory?.id).toBe('a')
    store.archiveCategory(store.snapshot.categories.find((c) => c.id === 'a')!)
    expect(store.activeCategory?.id).toBe('todo')
  })

  it('a trashed note that was archived returns to the archive; an active one to its place', async () => {
    const { store } = await ready([note('a', 1), note('b', 2), note('c', 3)])
    const find = (id: string) => store.snapshot.categories.find((c) => c.id === id)!
    store.archiveCategory(find('a'))
    store.trashCategory(find('a'))
    store.trashCategory(find('c'))
    expect(store.trashedNotes.map((n) => n.id).sort()).toEqual(['a', 'c'])
    store.restoreTrashedCategory(find('a'))
    store.restoreTrashedCategory(find('c'))
    expect(store.archivedCategories.map((n) => n.id)).toEqual(['a'])
    expect(activeIds(store)).toEqual(['b', 'c'])
  })

  it('keeps pinned notes in front and refuses duplicate titles ignoring case', async () => {
    const { store } = await ready([note('a', 1), note('b', 2, { title: 'Work' })])
    store.toggleNotePin(store.snapshot.categories.find((c) => c.id === 'b')!)
    expect(activeIds(store)).toEqual(['b', 'a'])
    expect(store.categoryRenameError(store.snapshot.categories.find((c) => c.id === 'a')!, ' work ')).toBe('已有同名页签，请换一个名称')
    expect(store.categoryRenameError(store.snapshot.categories.find((c) => c.id === 'a')!, '  ')).toBe('请输入便签名称')
  })

  it.each([
    ['gone', '找不到这张便签，可能已被永久删除或尚未同步'],
    ['trashed', '便签已移入回收站，恢复后可以继续打开'],
  ])('openNoteReference to a %s note fails', async (id, message) => {
    const { store } = await ready([note('trashed', 1, { deletedAt: '2026-03-01T00:00:00' }), note('plain', 2)])
    await expect(store.openNoteReference(id, 'todo')).rejects.toThrow(message)
  })

  it('openNoteReference shows the note and remembers the way back', async () => {
    const { store } = await ready([note('a', 1), note('b', 2)])
    store.activateCategory('a')
    await store.openNoteReference('b', 'a')
    expect(store.activeCategory?.id).toBe('b')
    expect(store.noteReferenceHistory).toEqual([{ from: 'a', to: 'b', archive: false }])
  })
})

describe('note navigation and scroll memory', () => {
  it.each([
    [120.6, 121],
    [-5, 0],
  ])('remembers a scroll of %s as %s', async (pixels, stored) => {
    const { store } = await ready([note('a', 1, { noteScrollTopById: undefined })])
    store.rememberNoteScroll('a', 50)
    store.rememberNoteScroll('a', pixels)
    expect(store.noteScrollTop('a')).toBe(stored)
    expect(Object.hasOwn(store.settings.noteScrollTopById as object, 'a')).toBe(stored !== 0)
  })

  it('opens a note from the list and returns to the list', async () => {
    const { store } = await ready([note('a', 1)])
    expect(await store.openNoteFromList('a')).toBe(true)
    expect(store.activeCategory?.id).toBe('a')
    expect(store.noteListReturnId).toBe('a')
    expect(await store.returnToNoteList()).toBe(true)
    expect(store.activeCategory?.id).toBe('todo')
    expect(store.noteNavigatorOpen).toBe(true)
    expect(store.noteListReturnId).toBeNull()
  })

  it('returns from a reference to the note it was opened from', async () => {
    const { store } = await ready([note('a', 1), note('b', 2)])
    store.activateCategory('a')
    await store.openNoteReference('b', 'a')
    expect(await store.returnFromNoteReference()).toBe(true)
    expect(store.activeCategory?.id).toBe('a')
    expect(store.noteReferenceHistory).toEqual([])
  })
})
