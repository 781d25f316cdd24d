import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../../model/records'
import { ASSOCIATION_TEXTS, isValidObject, linkLimitError, makePair, normaliseAssociations, pairKey, type AssociationObject } from './associations'

const todo = (id: string): AssociationObject => ({ id, kind: 'todo' })
const note = (id: string, entryId?: string): AssociationObject => (entryId ? { id, kind: 'note', entryId } : { id, kind: 'note' })
const noName = () => ''

describe('association objects and pairs', () => {
  it.each([
    [todo('abc_1-2'), true],
    [todo('occ:series:2026-03-05'), true],
    [note('occ:series:2026-03-05'), false],
    [todo('a'.repeat(161)), false],
    [todo('has space'), false],
    [note('n', 'e1'), true],
    [{ id: 'x', kind: 'list' }, false],
  ])('%j valid: %s', (object, valid) => {
    expect(isValidObject(object)).toBe(valid)
  })

  it('stores the smaller key on the left and keys the pair with a NUL', () => {
    const pair = makePair(todo('t'), note('n', 'e'))
    expect(pair.left).toEqual(note('n', 'e'))
    expect(pairKey(pair)).toBe('note:n:e\u0000todo:t')
  })

  it('keeps a removal mark and lets a later entry of the same pair win', () => {
    const pairs = normaliseAssociations([
      { left: todo('t'), right: note('n') },
      { left: note('n'), right: todo('t'), removed: true },
      { left: todo('t'), right: todo('t') },
    ])
    expect(pairs).toEqual([{ left: note('n'), right: todo('t'), removed: true }])
  })
})

describe('link limit', () => {
  const five = [1, 2, 3, 4, 5].map((i) => makePair(todo('x'), note(`n${i}`)))

  it('refuses a sixth link on the object', () => {
    expect(linkLimitError(todo('x'), [note('n6')], five, [], noName)).toBe(ASSOCIATION_TEXTS.tooMany)
  })

  it('counts a to-do source entry, ignores removed pairs and links already there', () => {
    const four = five.slice(0, 4)
    const sourced = [{ id: 'x', deletedAt: null, sourceTimelineRecord: { noteId: 'tl', entryId: 'e' } } as unknown as TodoRecord]
    expect(linkLimitError(todo('x'), [note('n6')], four, sourced, noName)).toBe(ASSOCIATION_TEXTS.tooMany)
    expect(linkLimitError(todo('x'), [note('n6')], [...four, { ...five[4]!, removed: true }], [], noName)).toBe('')
    expect(linkLimitError(todo('x'), [note('n1')], five, [], noName)).toBe('')
  })

  it('names a full target in corner brackets, or says "该对象"', () => {
    const full = [1, 2, 3, 4, 5].map((i) => makePair(note('full'), todo(`t${i}`)))
    expect(linkLimitError(todo('x'), [note('full')], full, [], () => '周报')).toBe('所选对象已关联 5 项。请先在「周报」中移除一项关联，或选择其他对象。')
    expect(linkLimitError(todo('x'), [note('full')], full, [], noName)).toBe('所选对象已关联 5 项。请先在该对象中移除一项关联，或选择其他对象。')
  })
})
