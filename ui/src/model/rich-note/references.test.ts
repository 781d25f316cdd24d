import { describe, expect, it } from 'vitest'
import {
  isValidAddress,
  isValidReferenceAttrs,
  maskTextReferences,
  normalizeTextReferences,
  referenceAddress,
  referenceAttrsOf,
  referenceKey,
  shiftTextReferences,
  trimTextReferences,
  type ReferenceRange,
} from './references'

const occurrence = 'occ:series-1:2026-03-04'
const note = (label: string, from: number, extra: Record<string, unknown> = {}) => ({ noteId: 'n1', kind: null, entryId: null, label, followTitle: false, from, to: from + label.length, ...extra })

describe('addresses', () => {
  const cases: [name: string, value: unknown, valid: boolean][] = [
    ['a note', { kind: 'note', id: 'note_1' }, true],
    ['a record of a note', { kind: 'note', id: 'n', entryId: 'e-1' }, true],
    ['a to-do', { kind: 'todo', id: 't1' }, true],
    ['a to-do occurrence', { kind: 'todo', id: occurrence }, true],
    ['an occurrence as a note', { kind: 'note', id: occurrence }, false],
    ['an occurrence with a short date', { kind: 'todo', id: 'occ:s:2026-3-04' }, false],
    ['a to-do with a record', { kind: 'todo', id: 't', entryId: 'e' }, false],
    ['an id of 160 characters', { kind: 'note', id: 'a'.repeat(160) }, true],
    ['an id of 161 characters', { kind: 'note', id: 'a'.repeat(161) }, false],
    ['an id with a space', { kind: 'note', id: 'a b' }, false],
    ['an unknown kind', { kind: 'list', id: 'a' }, false],
  ]
  it.each(cases)('%s', (_name, value, valid) => {
    expect(isValidAddress(value)).toBe(valid)
  })

  it('turns node attributes into addresses, keys and back', () => {
    const record = referenceAddress({ noteId: 'n', kind: null, entryId: 'e' })!
    expect(referenceKey(record)).toBe('note:n:e')
    expect(referenceKey(referenceAddress({ noteId: occurrence, kind: 'todo', entryId: null })!)).toBe(`todo:${occurrence}`)
    expect(referenceAttrsOf(record)).toEqual({ noteId: 'n', kind: null, entryId: 'e' })
    expect(referenceAttrsOf({ kind: 'todo', id: 't' })).toEqual({ noteId: 't', kind: 'todo', entryId: null })
    expect(referenceAddress({ noteId: occurrence, kind: null })).toBeNull()
  })

  const attrs: [name: string, value: Record<string, unknown>, valid: boolean][] = [
    ['a fixed label', { noteId: 'n', kind: null, entryId: null, label: '周报', followTitle: false }, true],
    ['a blank label', { noteId: 'n', kind: null, entryId: null, label: '  ', followTitle: false }, false],
    ['a label with a line feed', { noteId: 'n', kind: null, entryId: null, label: 'a\nb', followTitle: true }, false],
    ['a label of 5001 characters', { noteId: 'n', kind: null, entryId: null, label: 'a'.repeat(5001), followTitle: true }, false],
    ['followTitle as text', { noteId: 'n', kind: null, entryId: null, label: 'a', followTitle: 'true' }, false],
    ['a to-do with an entry id', { noteId: 't', kind: 'todo', entryId: 'e', label: 'a', followTitle: false }, false],
    ['the kind "note" written out', { noteId: 'n', kind: 'note', entryId: null, label: 'a', followTitle: false }, false],
  ]
  it.each(attrs)('node attributes: %s', (_name, value, valid) => {
    expect(isValidReferenceAttrs(value)).toBe(valid)
  })
})

describe('reference ranges over plain text', () => {
  const text = '见周报和日报'
  const cases: [name: string, ranges: unknown[], expected: ReferenceRange[]][] = [
    ['a range whose text is its label', [note('周报', 1)], [note('周报', 1)]],
    ['a range whose text no longer matches', [note('周会', 1)], []],
    ['overlapping ranges keep the first', [note('报和', 2), note('周报', 1)], [note('周报', 1)]],
    ['ranges come back sorted', [note('日报', 4), note('周报', 1)], [note('周报', 1), note('日报', 4)]],
    ['out of the text', [{ ...note('日报', 4), from: 5, to: 7 }], []],
    ['a fractional offset', [{ ...note('周报', 1), from: 1.5 }], []],
    [
      'addresses are written in canonical form',
      [{ to: 3, label: '周报', from: 1, followTitle: true, noteId: 't9', kind: 'todo', extra: 1 }],
      [{ noteId: 't9', kind: 'todo', entryId: null, label: '周报', followTitle: true, from: 1, to: 3 }],
    ],
  ]
  it.each(cases)('%s', (_name, ranges, expected) => {
    expect(JSON.stringify(normalizeTextReferences(text, ranges))).toBe(JSON.stringify(expected))
  })

  const edits: [name: string, after: string, expected: ReferenceRange[]][] = [
    ['one character typed before it moves it by one', '看见周报和日报', [note('周报', 2), note('日报', 5)]],
    ['typing inside it drops it', '见周末报和日报', [note('日报', 5)]],
    ['typing after it leaves it', '见周报和日报！', [note('周报', 1), note('日报', 4)]],
    ['deleting the text between two keeps both', '见周报日报', [note('周报', 1), note('日报', 3)]],
  ]
  it.each(edits)('after an edit: %s', (_name, after, expected) => {
    expect(shiftTextReferences(text, after, [note('周报', 1), note('日报', 4)])).toEqual(expected)
  })

  it('follows the trimming of leading white space', () => {
    expect(trimTextReferences('  见周报 ', '见周报', [note('周报', 3)])).toEqual([note('周报', 1)])
  })

  it('hides linked characters from text readers', () => {
    expect(maskTextReferences('明天见周报', [note('周报', 3)])).toBe('明天见。。')
    expect(maskTextReferences('明天', 'none')).toBe('明天')
  })
})
