import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../../model/records'
import { normaliseSnapshot } from './normalise'
import { readTodoPatch } from './todo-patch'

const stored = (fields: Partial<TodoRecord> = {}): TodoRecord =>
  normaliseSnapshot({ todos: [{ id: 't', title: '买牛奶', steps: [{ id: 's1', title: '去超市', notes: '' }], ...fields }] }).todos[0]!

describe('reading a to-do patch', () => {
  type Case = [name: string, fields: Partial<TodoRecord>, input: Record<string, unknown>, expected: Partial<ReturnType<typeof readTodoPatch>>]
  const cases: Case[] = [
    ['an unchanged title changes nothing', {}, { id: 'x', title: '买牛奶' }, { changed: [], refused: false }],
    ['a blank title is left out', {}, { title: '   ' }, { changed: [], fields: {} }],
    ['completion is asked apart from the fields', {}, { isDone: true, completedAt: '2026-03-05T09:00:00' }, { done: true, completedAt: '2026-03-05T09:00:00', changed: [] }],
    ['the ahead count outside 0..100 is 0', { repeatAheadCount: 0 }, { repeatAheadCount: 101 }, { fields: { repeatAheadCount: 0 }, changed: [] }],
    ['an unknown repeat rule is none', { repeatRule: 'daily' }, { repeatRule: 'often' }, { fields: { repeatRule: null }, changed: ['repeatRule'] }],
    ['an empty span list where none is stored is left out', {}, { titleFormats: [] }, { fields: {}, changed: [] }],
    [
      'a timed schedule ending before its start is refused',
      {},
      { dueDate: '2026-03-05T10:00:00', dueEndDate: '2026-03-05T09:00:00', scheduleHasTime: true },
      { refused: true, changed: [] },
    ],
  ]
  it.each(cases)('%s', (_name, fields, input, expected) => {
    expect(readTodoPatch(stored(fields), input as Partial<TodoRecord>)).toMatchObject(expected)
  })

  it('merges a step over the stored one and keeps its title when the given one is blank', () => {
    const patch = readTodoPatch(stored(), { steps: [{ id: 's1', title: ' ', isDone: true } as never] })
    expect(patch.changed).toEqual(['steps'])
    expect(patch.fields.steps).toMatchObject([{ id: 's1', title: '去超市', isDone: true }])
  })

  it('answers the title references the edit adds, and a title change moves the stored ones', () => {
    const reference = { noteId: 'n1', label: '牛奶', from: 1, to: 3 }
    const added = readTodoPatch(stored(), { titleReferences: [reference] })
    expect(added.addedReferences).toEqual([reference])
    const moved = readTodoPatch(stored({ titleReferences: [reference] }), { title: '去买牛奶' })
    expect(moved.addedReferences).toEqual([])
    expect(moved.changed).toEqual(['title', 'titleReferences'])
    expect(moved.fields.titleReferences).toEqual([{ ...reference, from: 2, to: 4 }])
  })
})
