import { describe, expect, it } from 'vitest'
import type { CategoryRecord } from '../../../model/records'
import { anchorsFromOrder, groupNameError, normaliseNoteLibrary, railKeys } from './note-library'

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
