// Formatting spans of a title (bold, italic, underline, colour) over code-point positions.
import type { TitleFormatSpan } from './records'

export const MAX_FORMAT_SPANS = 1000
const COLOR = /^#[0-9a-fA-F]{6}$/

type Marks = Omit<TitleFormatSpan, 'from' | 'to'>

const length = (text: string) => Array.from(text).length

function marksOf(raw: Record<string, unknown>): Marks {
  const marks: Marks = {}
  if (raw.bold === true) marks.bold = true
  if (raw.italic === true) marks.italic = true
  if (raw.underline === true) marks.underline = true
  if (typeof raw.color === 'string' && COLOR.test(raw.color)) marks.color = raw.color.toUpperCase()
  return marks
}

const hasMarks = (marks: Marks) => !!(marks.bold || marks.italic || marks.underline || marks.color)
const sameMarks = (a: Marks, b: Marks) => a.bold === b.bold && a.italic === b.italic && a.underline === b.underline && a.color === b.color

// Clipped, ordered and non-overlapping spans, each piece carrying the marks of every span over it.
export function normaliseTitleFormats(text: string, spans: unknown): TitleFormatSpan[] {
  if (!Array.isArray(spans)) return []
  const size = length(text)
  const read: TitleFormatSpan[] = []
  for (const raw of spans.slice(0, MAX_FORMAT_SPANS)) {
    if (!raw || typeof raw !== 'object') continue
    const { from, to } = raw as Record<string, unknown>
    if (!Number.isInteger(from) || !Number.isInteger(to)) continue
    const start = Math.max(0, Math.min(size, from as number))
    const end = Math.max(0, Math.min(size, to as number))
    const marks = marksOf(raw as Record<string, unknown>)
    if (start >= end || !hasMarks(marks)) continue
    read.push({ from: start, to: end, ...marks })
  }
  if (read.length === 0) return []
  const cuts = [...new Set(read.flatMap((span) => [span.from, span.to]))].sort((a, b) => a - b)
  const result: TitleFormatSpan[] = []
  for (let i = 0; i + 1 < cuts.length; i++) {
    const from = cuts[i]!
    const to = cuts[i + 1]!
    const marks: Marks = {}
    for (const span of read) {
      if (span.from > from || span.to < to) continue
      if (span.bold) marks.bold = true
      if (span.italic) marks.italic = true
      if (span.underline) marks.underline = true
      if (span.color) marks.color = span.color
    }
    if (!hasMarks(marks)) continue
    const last = result[result.length - 1]
    if (last && last.to === from && sameMarks(marksOnly(last), marks)) last.to = to
    else result.push({ from, to, ...marks })
  }
  return result
}

function marksOnly(span: TitleFormatSpan): Marks {
  const { from: _from, to: _to, ...marks } = span
  return marks
}

// The spans after the text changed from oldText to newText.
export function remapTitleFormats(oldText: string, newText: string, spans: readonly TitleFormatSpan[]): TitleFormatSpan[] {
  const before = Array.from(oldText)
  const after = Array.from(newText)
  let prefix = 0
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix++
  let suffix = 0
  while (
    suffix < before.length - prefix &&
    suffix < after.length - prefix &&
    before[before.length - 1 - suffix] === after[after.length - 1 - suffix]
  )
    suffix++
  const oldEnd = before.length - suffix
  const newEnd = after.length - suffix
  const delta = after.length - before.length
  const moved: TitleFormatSpan[] = []
  for (const span of spans) {
    const marks = marksOnly(span)
    if (span.to <= prefix) moved.push({ ...span })
    else if (span.from >= oldEnd) moved.push({ ...marks, from: span.from + delta, to: span.to + delta })
    else {
      if (span.from < prefix) moved.push({ ...marks, from: span.from, to: prefix })
      if (span.from < prefix && span.to > oldEnd) moved.push({ ...marks, from: prefix, to: newEnd })
      if (span.to > oldEnd) moved.push({ ...marks, from: newEnd, to: span.to + delta })
    }
  }
  return normaliseTitleFormats(newText, moved)
}

// The spans of a part of the old text (the trimmed title): shifted and clipped when it is a part,
// otherwise remapped as an edit.
export function titleFormatsForPart(oldText: string, part: string, spans: readonly TitleFormatSpan[]): TitleFormatSpan[] {
  const at = oldText.indexOf(part)
  if (at < 0) return remapTitleFormats(oldText, part, spans)
  const offset = length(oldText.slice(0, at))
  return normaliseTitleFormats(
    part,
    spans.map((span) => ({ ...span, from: span.from - offset, to: span.to - offset })),
  )
}

export interface TitleFormatStyle {
  fontWeight?: string
  fontStyle?: string
  textDecoration?: string
  color?: string
}

export function titleFormatStyle(span: Marks): TitleFormatStyle {
  const style: TitleFormatStyle = {}
  if (span.bold) style.fontWeight = '700'
  if (span.italic) style.fontStyle = 'italic'
  if (span.underline) style.textDecoration = 'underline'
  if (span.color) style.color = span.color
  return style
}

const ELLIPSES = ['…', '...']

// The spans of the full text placed onto a shortened display text whose white space runs were
// collapsed and which may begin or end with an ellipsis.
export function titleFormatsForDisplay(fullText: string, displayText: string, spans: readonly TitleFormatSpan[]): TitleFormatSpan[] {
  const full = Array.from(fullText)
  const collapsedAt: number[] = []
  const collapsed: string[] = []
  for (let i = 0; i < full.length; i++) {
    const white = /\s/.test(full[i]!)
    if (white && i > 0 && /\s/.test(full[i - 1]!)) {
      collapsedAt.push(collapsed.length - 1)
      continue
    }
    collapsedAt.push(collapsed.length)
    collapsed.push(white ? ' ' : full[i]!)
  }
  collapsedAt.push(collapsed.length)
  let core = displayText
  let lead = 0
  for (const mark of ELLIPSES) {
    if (core.startsWith(mark)) {
      core = core.slice(mark.length)
      lead = length(mark)
      break
    }
  }
  for (const mark of ELLIPSES) {
    if (core.endsWith(mark)) {
      core = core.slice(0, -mark.length)
      break
    }
  }
  const collapsedText = collapsed.join('')
  let at = collapsedText.indexOf(core)
  if (at < 0) at = collapsedText.indexOf(core.trim())
  if (at < 0) return []
  const start = length(collapsedText.slice(0, at))
  const coreLength = length(core)
  const mapped = spans.map((span) => {
    const from = collapsedAt[Math.max(0, Math.min(full.length, span.from))]! - start
    const to = collapsedAt[Math.max(0, Math.min(full.length, span.to))]! - start
    return { ...span, from: Math.max(0, from) + lead, to: Math.min(coreLength, to) + lead }
  })
  return normaliseTitleFormats(displayText, mapped.filter((span) => span.to > span.from))
}
