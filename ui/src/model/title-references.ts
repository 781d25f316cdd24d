// Links inside a title to notes, timeline entries and to-dos, kept on the text they label.
import type { TitleReference } from './records'

const slice = (points: string[], from: number, to: number) => points.slice(from, to).join('')

// Only references whose span is inside the text and still reads their label stay.
export function normaliseTitleReferences(text: string, references: unknown): TitleReference[] {
  if (!Array.isArray(references)) return []
  const points = Array.from(text)
  const kept: TitleReference[] = []
  for (const raw of references) {
    if (!raw || typeof raw !== 'object') continue
    const ref = raw as TitleReference
    if (!Number.isInteger(ref.from) || !Number.isInteger(ref.to) || ref.from < 0 || ref.to > points.length || ref.from >= ref.to) continue
    if (typeof ref.label !== 'string' || slice(points, ref.from, ref.to) !== ref.label) continue
    if (kept.some((other) => ref.from < other.to && other.from < ref.to)) continue
    kept.push({ ...ref })
  }
  return kept.sort((a, b) => a.from - b.from)
}

// The references of a typed title on its trimmed form.
export function anchorTitleReferences(rawTitle: string, trimmed: string, references: unknown): TitleReference[] {
  const lead = Array.from(rawTitle.slice(0, rawTitle.indexOf(trimmed) >= 0 ? rawTitle.indexOf(trimmed) : 0)).length
  const shifted = Array.isArray(references)
    ? references.map((raw) => (raw && typeof raw === 'object' ? { ...(raw as TitleReference), from: (raw as TitleReference).from - lead, to: (raw as TitleReference).to - lead } : raw))
    : []
  return normaliseTitleReferences(trimmed, shifted)
}

// The references after the title changed: those before and after the edited region move with it.
export function remapTitleReferences(oldText: string, newText: string, references: readonly TitleReference[]): TitleReference[] {
  const before = Array.from(oldText)
  const after = Array.from(newText)
  let prefix = 0
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix++
  let suffix = 0
  while (suffix < before.length - prefix && suffix < after.length - prefix && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++
  const oldEnd = before.length - suffix
  const delta = after.length - before.length
  const moved = references
    .filter((ref) => ref.to <= prefix || ref.from >= oldEnd)
    .map((ref) => (ref.from >= oldEnd ? { ...ref, from: ref.from + delta, to: ref.to + delta } : { ...ref }))
  return normaliseTitleReferences(newText, moved)
}
