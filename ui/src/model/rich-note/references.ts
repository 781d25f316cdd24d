// Links to notes, timeline records and to-dos: their addresses, the `noteReference` node attributes
// and the ranges that carry them over plain-text fields (offsets in UTF-16 code units).
import { isObject } from './document'

export type ReferenceKind = 'note' | 'todo'

export interface ReferenceAddress {
  kind: ReferenceKind
  id: string
  entryId?: string | null
}

export interface ReferenceAttrs {
  noteId: string
  kind: 'todo' | null
  entryId: string | null
  label: string
  followTitle: boolean
}

export interface ReferenceRange extends ReferenceAttrs {
  from: number
  to: number
}

const ID = /^[A-Za-z0-9_-]{1,160}$/
const OCCURRENCE = /^occ:[A-Za-z0-9_-]{1,120}:\d{4}-\d{2}-\d{2}$/
const LABEL_LIMIT = 5000

const absent = (value: unknown) => value === null || value === undefined

export const isValidNoteId = (id: unknown): id is string => typeof id === 'string' && ID.test(id)
export const isValidTodoId = (id: unknown): id is string => typeof id === 'string' && (ID.test(id) || OCCURRENCE.test(id))

export function isValidAddress(value: unknown): value is ReferenceAddress {
  if (!isObject(value)) return false
  if (value.kind === 'todo') return isValidTodoId(value.id) && absent(value.entryId)
  if (value.kind === 'note') return isValidNoteId(value.id) && (absent(value.entryId) || isValidNoteId(value.entryId))
  return false
}

export function isValidReferenceAttrs(value: unknown): value is ReferenceAttrs {
  if (!isObject(value)) return false
  const { noteId, kind, entryId, label, followTitle } = value
  if (kind === 'todo') {
    if (!isValidTodoId(noteId) || !absent(entryId)) return false
  } else if (absent(kind)) {
    if (!isValidNoteId(noteId) || !(absent(entryId) || isValidNoteId(entryId))) return false
  } else return false
  if (typeof label !== 'string' || label.trim() === '' || /[\r\n]/.test(label) || [...label].length > LABEL_LIMIT) return false
  return typeof followTitle === 'boolean'
}

// The target a node's attributes point at, or null when they point nowhere valid.
export function referenceAddress(attrs: unknown): ReferenceAddress | null {
  if (!isObject(attrs)) return null
  const address: ReferenceAddress =
    attrs.kind === 'todo'
      ? { kind: 'todo', id: attrs.noteId as string }
      : { kind: 'note', id: attrs.noteId as string, entryId: typeof attrs.entryId === 'string' ? attrs.entryId : null }
  return isValidAddress(address) ? address : null
}

export const referenceKey = (address: ReferenceAddress) =>
  `${address.kind}:${address.id}${address.kind === 'note' && address.entryId ? `:${address.entryId}` : ''}`

export function referenceAttrsOf(address: ReferenceAddress): Pick<ReferenceAttrs, 'noteId' | 'kind' | 'entryId'> {
  if (address.kind === 'todo') return { noteId: address.id, kind: 'todo', entryId: null }
  return { noteId: address.id, kind: null, entryId: address.entryId || null }
}

const canonicalRange = (range: ReferenceRange): ReferenceRange => ({
  ...referenceAttrsOf(referenceAddress(range)!),
  label: range.label,
  followTitle: range.followTitle,
  from: range.from,
  to: range.to,
})

// The ranges that still mark their label in the text, in order, without overlaps, in canonical form.
export function normalizeTextReferences(text: string, ranges: unknown): ReferenceRange[] {
  if (!Array.isArray(ranges)) return []
  const valid = ranges.filter(
    (r): r is ReferenceRange =>
      isValidReferenceAttrs(r) &&
      Number.isInteger((r as ReferenceRange).from) &&
      Number.isInteger((r as ReferenceRange).to) &&
      (r as ReferenceRange).from >= 0 &&
      (r as ReferenceRange).from < (r as ReferenceRange).to &&
      (r as ReferenceRange).to <= text.length &&
      text.slice((r as ReferenceRange).from, (r as ReferenceRange).to) === r.label,
  )
  valid.sort((a, b) => a.from - b.from)
  const kept: ReferenceRange[] = []
  for (const range of valid) {
    const last = kept[kept.length - 1]
    if (last && range.from < last.to) continue
    kept.push(canonicalRange(range))
  }
  return kept
}

// The ranges after an edit from `before` to `after`: those around the changed span follow it.
export function shiftTextReferences(before: string, after: string, ranges: unknown): ReferenceRange[] {
  if (!Array.isArray(ranges)) return []
  const shortest = Math.min(before.length, after.length)
  let prefix = 0
  while (prefix < shortest && before[prefix] === after[prefix]) prefix++
  let suffix = 0
  while (suffix < shortest - prefix && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++
  const changedEnd = before.length - suffix
  const delta = after.length - before.length
  const moved: unknown[] = []
  for (const range of ranges) {
    if (!isObject(range) || typeof range.from !== 'number' || typeof range.to !== 'number') continue
    if (range.to <= prefix) moved.push(range)
    else if (range.from >= changedEnd) moved.push({ ...range, from: range.from + delta, to: range.to + delta })
  }
  return normalizeTextReferences(after, moved)
}

// The ranges of a text over its trimmed form.
export function trimTextReferences(text: string, trimmed: string, ranges: unknown): ReferenceRange[] {
  if (!Array.isArray(ranges)) return []
  const lead = text.length - text.trimStart().length
  const moved = ranges.map((range) =>
    isObject(range) && typeof range.from === 'number' && typeof range.to === 'number' ? { ...range, from: range.from - lead, to: range.to - lead } : range,
  )
  return normalizeTextReferences(trimmed, moved)
}

// The text with every linked character hidden, so that date and the like are not read from labels.
export function maskTextReferences(text: string, ranges: unknown): string {
  if (!Array.isArray(ranges)) return text
  const units = text.split('')
  for (const range of ranges) {
    if (!isObject(range) || !Number.isInteger(range.from) || !Number.isInteger(range.to)) continue
    const from = Math.max(0, range.from as number)
    const to = Math.min(units.length, range.to as number)
    for (let i = from; i < to; i++) units[i] = '。'
  }
  return units.join('')
}
