import { describe, expect, it } from 'vitest'
import type { CategoryRecord } from '../../../model/records'
import { anchorsFromOrder, groupLocked, groupNameError, levelCards, moveNoteToLevel, normaliseNoteLibrary, railKeys, removeGroups, reorderLevel, type NoteLibraryData } from './note-library'

const note = (id: string, sortOrder: number) => ({ id, kind: 0, sortOrder }) as CategoryRecord

describe('note library normalisation', () => {
  it('keeps valid groups once and gives every note exactly one placement', () => {
    const data = normaliseNoteLibrary(
      {
        groups: [{ id: 'g', name: '  工作  ' }, { id: 'g', name: '重复' }, { id: '', name: 'x' }, { id: 'blank', name: ' ' }],
        notes: [{ id: 'a', groupId: 'g', sortOrder: 4 }, { id: 'b', groupId: 'missing' }, { id: 'gone', groupId: 'g', sortOrder: 1 }],
      },
      [note('a', 1), note('b', 2), note('c', 3)],
    )
    expect(data.groups).toEqual([{ id: 'g', name: '工作', sortOrder: 0, createdAt: '', updatedAt: '' }])
    expect(data.notes).toEqual([
      { id: 'a', groupId: 'g', sortOrder: 4 },
      { id: 'b', groupId: null, sortOrder: 2 },
      { id: 'c', groupId: null, sortOrder: 3 },
    ])
  })

  it.each([
    ['  ', '请输入分组名称'],
    ['一二三四五六七八九十一二三四五六七八九十一', '分组名称最多 20 个字符'],
    ['WORK', '已有同名分组，请换一个名称'],
    ['生活', ''],
  ])('group name %j: %j', (name, error) => {
    expect(groupNameError(name, [{ id: 'g', name: 'work', sortOrder: 0, createdAt: '', updatedAt: '' }])).toBe(error)
  })
})

describe('rail keys', () => {
  it.each([
    ['list tabs at the front or after a missing note come first', [{ listId: 'L1', afterNoteId: null }, { listId: 'L2', afterNoteId: 'gone' }], [], ['list:L1', 'list:L2', 'note:a', 'note:b']],
    ['a list tab follows its note', [{ listId: 'L1', afterNoteId: 'a' }], [], ['note:a', 'list:L1', 'note:b']],
    ['group tabs chain after each other', [], [{ groupId: 'g2', afterKey: 'group:g1' }, { groupId: 'g1', afterKey: 'note:a' }], ['note:a', 'group:g1', 'group:g2', 'note:b']],
    ['a group after a missing key goes first', [], [{ groupId: 'g', afterKey: 'note:gone' }], ['group:g', 'note:a', 'note:b']],
  ])('%s', (_, lists, groups, keys) => {
    expect(railKeys(['a', 'b'], lists, groups)).toEqual(keys)
  })

  it('records each tab against the item before it', () => {
    expect(anchorsFromOrder(['list:L1', 'note:a', 'group:g', 'list:L2'])).toEqual({
      lists: [{ listId: 'L1', afterNoteId: null }, { listId: 'L2', afterNoteId: 'a' }],
      groups: [{ groupId: 'g', afterKey: 'note:a' }],
    })
  })
})

describe('library levels', () => {
  const data = (): NoteLibraryData => ({
    version: 1,
    groups: [
      { id: 'g1', name: '甲', sortOrder: 2, createdAt: '', updatedAt: '' },
      { id: 'g2', name: '乙', sortOrder: 5, createdAt: '', updatedAt: '' },
    ],
    notes: [
      { id: 'a', groupId: null, sortOrder: 1 },
      { id: 'b', groupId: null, sortOrder: 2 },
      { id: 'c', groupId: 'g1', sortOrder: 1 },
      { id: 'd', groupId: 'g1', sortOrder: 3 },
      { id: 'x', groupId: null, sortOrder: 0 },
    ],
  })
  const active = new Set(['a', 'b', 'c', 'd'])
  const ids = (d: NoteLibraryData, level: string | null) => levelCards(d, level, active).map((c) => c.id)

  it('lists groups only at the top level, active notes only, by order then id', () => {
    expect(ids(data(), null)).toEqual(['a', 'b', 'g1', 'g2'])
    expect(ids(data(), 'g1')).toEqual(['c', 'd'])
  })

  it.each([
    ['a note into a group goes to its end', 'a', 'g1', { groupId: 'g1', sortOrder: 4 }],
    ['a note out of a group goes to the end of the top level', 'c', null, { groupId: null, sortOrder: 6 }],
  ] as const)('moves %s', (_, id, group, placement) => {
    expect(moveNoteToLevel(data(), id, group)!.notes.find((p) => p.id === id)).toEqual({ id, ...placement })
  })

  it('refuses a move into a missing group', () => {
    expect(moveNoteToLevel(data(), 'a', 'nope')).toBeNull()
  })

  it.each([
    ['a group before a note', null, 'g2', 'a', 'before', ['g2', 'a', 'b', 'g1']],
    ['a note after a group', null, 'a', 'g1', 'after', ['b', 'g1', 'a', 'g2']],
    ['within a group', 'g1', 'c', 'd', 'after', ['d', 'c']],
  ] as const)('reorders %s and numbers the level from 0', (_, level, id, target, placement, order) => {
    const next = reorderLevel(data(), level, id, target, placement, active)!
    expect(ids(next, level)).toEqual(order)
    expect(levelCards(next, level, active).map((c) => c.sortOrder)).toEqual(order.map((_, i) => i))
  })

  it('refuses to reorder with a card of another level', () => {
    expect(reorderLevel(data(), null, 'a', 'c', 'before', active)).toBeNull()
  })

  it('removing a group sends its notes to the end of the top level in their order', () => {
    const next = removeGroups(data(), new Set(['g1']))
    expect(next.groups.map((g) => g.id)).toEqual(['g2'])
    expect(ids(next, null)).toEqual(['a', 'b', 'g2', 'c', 'd'])
  })

  it.each([
    ['protected and not unlocked', { protectedGroupIds: ['g'], unlockedGroupIds: [] }, true],
    ['protected and unlocked', { protectedGroupIds: ['g'], unlockedGroupIds: ['g'] }, false],
    ['not protected', { protectedGroupIds: ['h'] }, false],
    ['without a privacy state', null, false],
  ] as const)('a group %s is locked: %s', (_, privacy, locked) => {
    expect(groupLocked(privacy, 'g')).toBe(locked)
  })
})
