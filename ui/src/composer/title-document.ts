// A plain title with its formats as one paragraph of marked text runs, and back. Offsets of formats and
// references are code points; positions inside the paragraph are UTF-16 units plus one.
import type { JSONContent } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'
import { normaliseTitleFormats } from '../model/title-formats'
import type { TitleFormatSpan } from '../model/records'

type Marks = Omit<TitleFormatSpan, 'from' | 'to'>

function marksJson(marks: Marks): JSONContent['marks'] {
  const out: NonNullable<JSONContent['marks']> = []
  if (marks.bold) out.push({ type: 'bold' })
  if (marks.italic) out.push({ type: 'italic' })
  if (marks.underline) out.push({ type: 'underline' })
  if (marks.color) out.push({ type: 'textStyle', attrs: { color: marks.color } })
  return out
}

export function titleDocument(text: string, formats: readonly TitleFormatSpan[]): JSONContent {
  const points = Array.from(text)
  const spans = normaliseTitleFormats(text, formats)
  const cuts = new Set<number>([0, points.length])
  for (const span of spans) cuts.add(span.from).add(span.to)
  points.forEach((p, i) => p === '\n' && cuts.add(i).add(i + 1))
  const sorted = [...cuts].sort((a, b) => a - b)
  const content: JSONContent[] = []
  for (let i = 0; i + 1 < sorted.length; i++) {
    const [from, to] = [sorted[i]!, sorted[i + 1]!]
    const piece = points.slice(from, to).join('')
    if (piece === '\n') {
      content.push({ type: 'hardBreak' })
      continue
    }
    const span = spans.find((s) => s.from <= from && s.to >= to)
    const { from: _f, to: _t, ...marks } = span ?? { from: 0, to: 0 }
    const node: JSONContent = { type: 'text', text: piece }
    const json = marksJson(marks)
    if (json?.length) node.marks = json
    content.push(node)
  }
  return { type: 'doc', content: [{ type: 'paragraph', content }] }
}

// The plain text, with a line feed for each hard break.
export function documentText(doc: PmNode): string {
  let text = ''
  doc.descendants((node) => {
    if (node.isText) text += node.text
    else if (node.type.name === 'hardBreak') text += '\n'
    return true
  })
  return text
}

export function documentFormats(doc: PmNode): TitleFormatSpan[] {
  const spans: TitleFormatSpan[] = []
  let at = 0
  doc.descendants((node) => {
    if (node.type.name === 'hardBreak') at += 1
    if (!node.isText) return true
    const size = Array.from(node.text!).length
    const span: TitleFormatSpan = { from: at, to: at + size }
    for (const mark of node.marks) {
      if (mark.type.name === 'bold') span.bold = true
      if (mark.type.name === 'italic') span.italic = true
      if (mark.type.name === 'underline') span.underline = true
      if (mark.type.name === 'textStyle' && mark.attrs.color) span.color = mark.attrs.color as string
    }
    if (span.bold || span.italic || span.underline || span.color) spans.push(span)
    at += size
    return true
  })
  return normaliseTitleFormats(documentText(doc), spans)
}

// Code-point offset of the text to a UTF-16 offset.
export function unitOffset(text: string, point: number): number {
  return Array.from(text).slice(0, point).join('').length
}

// Plain text as pasted into a title: line ends normalised, NULs gone, breaks dropped on one line, cut to the room.
export function pastedTitleText(raw: string, multiline: boolean, room: number): string {
  let text = raw.replace(/\r\n?/g, '\n').replace(/\u0000/g, '')
  if (!multiline) text = text.replace(/\n/g, '')
  return Array.from(text).slice(0, Math.max(0, room)).join('')
}
