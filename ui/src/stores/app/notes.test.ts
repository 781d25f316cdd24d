import { describe, expect, it, vi } from 'vitest'
import { serialiseRichNote } from '../../model/remark'
import { serialiseTimeline } from './rules/timeline'
import { createTestStore, useStoreTestClock, noteRow } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))


async function ready(notes: Record<string, unknown>[]) {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }, ...notes], settings: { activeCategoryId: 'todo' } } })
  await test.store.initialize()
  return test
}

const activeIds = (store: Awaited<ReturnType<typeof ready>>['store']) => store.activeNoteCategories.map((n) => n.id)

describe('notes', () => {
  it('puts a new note first and suggests the first free title', async () => {
    const { store } = await ready([noteRow('便签', 1), noteRow('便签3', 2)])
    expect(store.suggestNoteTitle()).toBe('便签2')
    const added = store.addNoteCategory(store.suggestNoteTitle())!
    expect(activeIds(store)).toEqual([added.id, '便签', '便签3'])
    expect(store.activeCategory?.id).toBe(added.id)
    expect(store.addNoteCategory('x'.repeat(21))).toBeNull()
  })

  it('archiving the third of five activates the fourth; restoring puts it back third', async () => {
    const { store } = await ready(['a', 'b', 'c', 'd', 'e'].map((id, i) => noteRow(id, i + 1)))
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
    const { store } = await ready([noteRow('a', 1), noteRow('b', 2)])
    store.activateCategory('b')
    store.archiveCategory(store.snapshot.categories.find((c) => c.id === 'b')!)
    expect(store.activeCategory?.id).toBe('a')
    store.archiveCategory(store.snapshot.categories.find((c) => c.id === 'a')!)
    expect(store.activeCategory?.id).toBe('todo')
  })

  it('a trashed note that was archived returns to the archive; an active one to its place', async () => {
    const { store } = await ready([noteRow('a', 1), noteRow('b', 2), noteRow('c', 3)])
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
    const { store } = await ready([noteRow('a', 1), noteRow('b', 2, { title: 'Work' })])
    store.toggleNotePin(store.snapshot.categories.find((c) => c.id === 'b')!)
    expect(activeIds(store)).toEqual(['b', 'a'])
    expect(store.categoryRenameError(store.snapshot.categories.find((c) => c.id === 'a')!, ' work ')).toBe('已有同名页签，请换一个名称')
    expect(store.categoryRenameError(store.snapshot.categories.find((c) => c.id === 'a')!, '  ')).toBe('请输入便签名称')
  })

  it.each([
    ['gone', '找不到这张便签，可能已被永久删除或尚未同步'],
    ['trashed', '便签已移入回收站，恢复后可以继续打开'],
  ])('openNoteReference to a %s note fails', async (id, message) => {
    const { store } = await ready([noteRow('trashed', 1, { deletedAt: '2026-03-01T00:00:00' }), noteRow('plain', 2)])
    await expect(store.openNoteReference(id, 'todo')).rejects.toThrow(message)
  })

  it('openNoteReference shows the note and remembers the way back', async () => {
    const { store } = await ready([noteRow('a', 1), noteRow('b', 2)])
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
    const { store } = await ready([noteRow('a', 1, { noteScrollTopById: undefined })])
    store.rememberNoteScroll('a', 50)
    store.rememberNoteScroll('a', pixels)
    expect(store.noteScrollTop('a')).toBe(stored)
    expect(Object.hasOwn(store.settings.noteScrollTopById as object, 'a')).toBe(stored !== 0)
  })

  it('opens a note from the list and returns to the list', async () => {
    const { store } = await ready([noteRow('a', 1)])
    expect(await store.openNoteFromList('a')).toBe(true)
    expect(store.activeCategory?.id).toBe('a')
    expect(store.noteListReturnId).toBe('a')
    expect(store.noteListFocusId).toBe('a')
    expect(await store.returnToNoteList()).toBe(true)
    expect(store.activeCategory?.id).toBe('todo')
    expect(store.noteNavigatorOpen).toBe(true)
    expect(store.noteListReturnId).toBeNull()
  })

  it('returns from a reference to the note it was opened from', async () => {
    const { store } = await ready([noteRow('a', 1), noteRow('b', 2)])
    store.activateCategory('a')
    await store.openNoteReference('b', 'a')
    expect(await store.returnFromNoteReference()).toBe(true)
    expect(store.activeCategory?.id).toBe('a')
    expect(store.noteReferenceHistory).toEqual([])
  })
})

describe('renaming, archiving and the way back to the note list', () => {
  const ref = (from: number, to: number, label: string) => ({ noteId: 'b', label, from, to })

  it.each([
    ['anchors given references on the trimmed title', '  见b说明', [ref(3, 4, 'b')], [ref(1, 2, 'b')]],
    ['drops references that no longer read their label', '见x说明', [ref(1, 2, 'b')], undefined],
    ['keeps the stored ones that still read their label without an argument', '参见b', undefined, [ref(2, 3, 'b')]],
  ] as const)('%s', async (_, title, references, expected) => {
    const { store } = await ready([noteRow('a', 1, { title: '见b', titleReferences: [ref(1, 2, 'b')] }), noteRow('b', 2)])
    const a = store.snapshot.categories.find((c) => c.id === 'a')!
    expect(store.renameCategory(a, title, references ? [...references] : undefined)).toBe(true)
    expect(a.title).toBe(title.trim())
    expect(a.titleReferences).toEqual(expected)
  })

  it('links a note to the notes its new title references, and refuses a locked note', async () => {
    const { store } = await ready([noteRow('a', 1), noteRow('b', 2), noteRow('p', 3, { privacyLocked: true })])
    const find = (id: string) => store.snapshot.categories.find((c) => c.id === id)!
    expect(store.renameCategory(find('a'), 'a', [ref(0, 1, 'b')].map((r) => ({ ...r, label: 'a' })))).toBe(true)
    expect(store.associationsFor({ id: 'a', kind: 'note' }).map((o) => o.key)).toEqual(['note:b'])
    expect(store.renameCategory(find('p'), 'p', [{ noteId: 'b', label: 'p', from: 0, to: 1 }])).toBe(false)
    expect(find('p').titleReferences).toBeUndefined()
  })

  it('an archived note stops floating', async () => {
    const { store } = await ready([noteRow('a', 1, { isFloating: true }), noteRow('b', 2)])
    const a = store.snapshot.categories.find((c) => c.id === 'a')!
    store.archiveCategory(a)
    expect(a).toMatchObject({ isArchived: true, isFloating: false, archivedFromIndex: 0 })
  })

  it.each([
    ['keeps the library level by default', undefined, 'g'],
    ['resets the level when asked', true, null],
  ] as const)('returning to the note list %s', async (_, reset, level) => {
    const { store } = await ready([noteRow('a', 1)])
    store.createNoteGroup('组')
    const group = store.noteLibrary.groups[0]!.id
    store.enterNoteGroup(group)
    expect(await store.openNoteFromList('a')).toBe(true)
    expect(await store.returnToNoteList(reset)).toBe(true)
    expect(store.noteLibraryGroupId).toBe(level === null ? null : group)
    expect(store.activeCategory?.id).toBe('todo')
    expect(store.noteNavigatorOpen).toBe(true)
    expect(store.noteListReturnId).toBeNull()
  })
})

describe('links implied by note content', () => {
  const rich = (attrs: Record<string, unknown>) =>
    serialiseRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '见' }, { type: 'noteReference', attrs }] }] })
  const entries = (entry: Record<string, unknown>) => serialiseTimeline({ version: 1, entries: [{ id: 'e1', text: '记录', createdAt: '2026-03-01T09:00:00', ...entry }] })

  it.each([
    ['a reference in a rich note', '', rich({ noteId: 'b', label: 'b' }), { id: 'a', kind: 'note' }, 'note:b'],
    ['a to-do reference in a rich note', '', rich({ noteId: 't1', kind: 'todo', label: '买' }), { id: 'a', kind: 'note' }, 'todo:t1'],
    ['an entry linked to a to-do', entries({}), entries({ linkedTodoId: 't1' }), { id: 'a', kind: 'note', entryId: 'e1' }, 'todo:t1'],
    ['a note reference on an entry', entries({}), entries({ noteReferences: [{ noteId: 'b', label: '记', from: 0, to: 1 }] }), { id: 'a', kind: 'note', entryId: 'e1' }, 'note:b'],
  ] as const)('a content change adds the link of %s', async (_, before, after, object, linked) => {
    const test = createTestStore({
      snapshot: {
        categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { content: before }), noteRow('b', 2)],
        todos: [{ id: 't1', title: '买', isDone: false, createdAt: '2026-03-01T09:00:00' }],
        settings: { activeCategoryId: 'a', objectAssociationRemarksImported: true },
      },
    })
    await test.store.initialize()
    expect(test.store.associationsFor(object)).toEqual([])
    const saved = test.saves.length
    expect(test.store.updateNote(after, 'a')).toBe(true)
    expect(test.store.associationsFor(object).map((o) => o.key)).toEqual([linked])
    // The new link goes out at once rather than after the content's usual delay.
    await vi.advanceTimersByTimeAsync(1)
    expect(test.saves.length).toBeGreaterThan(saved)
  })
})
