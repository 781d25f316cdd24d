// A step title drawn as static marked runs, the way the rich title field draws it, and the caret offset
// under a point of that drawing. A long list of steps shows these; the field itself is mounted on demand.
import type { TitleFormatSpan } from '../../model/records'
import { titleDocument } from '../../composer/title-document'

export interface TitleRun {
  // A line break, or a text run with its marks.
  text: string
  lineBreak: boolean
  bold: boolean
  italic: boolean
  underline: boolean
  color: string | null
}

export function titleRuns(text: string, formats: readonly TitleFormatSpan[]): TitleRun[] {
  const paragraph = titleDocument(text, formats).content?.[0]?.content ?? []
  return paragraph.map((node) => {
    const names = new Set((node.marks ?? []).map((mark) => mark.type))
    const color = (node.marks ?? []).find((mark) => mark.type === 'textStyle')?.attrs?.color
    return {
      text: node.text ?? '',
      lineBreak: node.type === 'hardBreak',
      bold: names.has('bold'),
      italic: names.has('italic'),
      underline: names.has('underline'),
      color: typeof color === 'string' ? color : null,
    }
  })
}

interface CaretDocument {
  caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null
  caretRangeFromPoint?: (x: number, y: number) => Range | null
}

function caretAt(x: number, y: number): { node: Node; offset: number } | null {
  const doc = document as unknown as CaretDocument
  if (typeof doc.caretPositionFromPoint === 'function') {
    const at = doc.caretPositionFromPoint(x, y)
    return at ? { node: at.offsetNode, offset: at.offset } : null
  }
  if (typeof doc.caretRangeFromPoint === 'function') {
    const range = doc.caretRangeFromPoint(x, y)
    return range ? { node: range.startContainer, offset: range.startOffset } : null
  }
  return null
}

// The offset in the title's UTF-16 units (a line break counting one) of the caret under the point, or
// null when the point is not over the drawn text.
export function offsetAtPoint(content: HTMLElement, x: number, y: number): number | null {
  const caret = caretAt(x, y)
  if (!caret || !content.contains(caret.node)) return null
  const before = document.createRange()
  before.setStart(content, 0)
  before.setEnd(caret.node, caret.offset)
  const fragment = before.cloneContents()
  const breaks = [...fragment.querySelectorAll('br')].filter((br) => !br.hasAttribute('data-empty')).length
  return (fragment.textContent ?? '').length + breaks
}
