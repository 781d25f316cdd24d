import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../../model/records'
import { LIST_TEXTS, listFieldsError, normaliseTodoLists, orderedLists, type TodoList } from './lists'

const list = (id: string, name: string, extra: Partial<TodoList> = {}): TodoList => ({ id, name, color: '#E8734A', membershipVersion: 2, startDate: '', endDate: '', tagId: null, ...extra })

describe('list fields', () => {
  it.each([
    [{ name: '  ', membershipVersion: 2 }, LIST_TEXTS.blankName],
    [{ name: 'x'.repeat(31), membershipVersion: 2 }, LIST_TEXTS.longName],
    [{ name: ' Work ', membershipVersion: 2 }, LIST_TEXTS.duplicateName],
    [{ name: '旅行', startDate: '1899-12-31', endDate: '2026-03-01' }, LIST_TEXTS.invalidRange],
    [{ name: '旅行', startDate: '2026-03-02', endDate: '2026-03-01' }, LIST_TEXTS.reversedRange],
    [{ name: 'Play', membershipVersion: 2 }, ''],
  ])('%j gives %j', (fields, error) => {
    expect(listFieldsError(fields, [list('a', 'work')])).toBe(error)
  })

  it('lets a list keep its own name', () => {
    expect(listFieldsError({ name: 'WORK', membershipVersion: 2 }, [list('a', 'work')], 'a')).toBe('')
  })

  it('orders pinned lists first, then by sort order with positions for missing ones', () => {
    const lists = [list('a', 'a', { sortOrder: 5 }), list('b', 'b'), list('c', 'c', { isPinned: true, sortOrder: 9 }), list('d', 'd', { sortOrder: 0 })]
    expect(orderedLists(lists).map((l) => l.id)).toEqual(['c', 'd', 'b', 'a'])
  })
})

describe('legacy lists at load', () => {
  const todo = (id: string, dueDate: string | null, tagIds: string[], listId?: string) => ({ id, dueDate, dueEndDate: null, tagIds, listId }) as unknown as TodoRecord

  it('gives a March list with tag T every March to-do with T; one in two lists goes to the default list', () => {
    const todos = [
      todo('march-t', '2026-03-15T00:00:00', ['T']),
      todo('march-plain', '2026-03-15T00:00:00', []),
      todo('april-t', '2026-04-01T00:00:00', ['T']),
      todo('both', '2026-03-20T00:00:00', ['T', 'U']),
      todo('kept', '2026-03-15T00:00:00', ['T'], 'other'),
    ]
    const lists = normaliseTodoLists(
      [
        { id: 'march', name: '三月', startDate: '2026-03-01', endDate: '2026-03-31', tagId: 'T' },
        { id: 'late', name: '下旬', startDate: '2026-03-20', endDate: '2026-03-31', tagId: 'U' },
      ],
      todos,
    )
    expect(Object.fromEntries(todos.map((t) => [t.id, t.listId]))).toEqual({
      'march-t': 'march',
      'march-plain': '__default__',
      'april-t': '__default__',
      both: '__default__',
      kept: 'other',
    })
    expect(lists[0]).toMatchObject({ membershipVersion: 2, startDate: '', endDate: '', tagId: null, legacyFilter: { startDate: '2026-03-01', endDate: '2026-03-31', tagId: 'T' } })
  })
})

describe('a migrated list’s former definition at load', () => {
  it.each([
    ['kept when it names a valid range', { startDate: '2026-03-01', endDate: '2026-03-31', tagId: 'T' }, { startDate: '2026-03-01', endDate: '2026-03-31', tagId: 'T' }],
    ['kept with an empty tag read as none', { startDate: '2026-03-01', endDate: '2026-03-31', tagId: '' }, { startDate: '2026-03-01', endDate: '2026-03-31', tagId: null }],
    ['kept with only its fields', { startDate: '2026-03-01', endDate: '2026-03-31', tagId: null, extra: 1 }, { startDate: '2026-03-01', endDate: '2026-03-31', tagId: null }],
    ['dropped with a tag that is no text', { startDate: '2026-03-01', endDate: '2026-03-31', tagId: 7 }, undefined],
    ['dropped with a reversed range', { startDate: '2026-03-31', endDate: '2026-03-01', tagId: null }, undefined],
    ['dropped with a day that does not parse', { startDate: 'soon', endDate: '2026-03-01', tagId: null }, undefined],
    ['dropped when it is no object', 'march', undefined],
  ])('is %s', (_, legacyFilter, expected) => {
    const [stored] = normaliseTodoLists([{ id: 'a', name: '三月', membershipVersion: 2, legacyFilter }], [])
    expect(stored!.legacyFilter).toEqual(expected)
  })
})
