// The editor's plain-text clipboard: a line per paragraph going in, block and break newlines and
// reference labels coming out.
import { Fragment, Slice, type Node as PmNode, type ResolvedPos, type Schema } from '@tiptap/pm/model'
import type { EditorState } from '@tiptap/pm/state'

export function plainTextSlice(text: string, $context: ResolvedPos, schema: Schema): Slice {
  const marks = $context.marks()
  const paragraphs = text.split(/\r\n|\r|\n/).map((line) => schema.nodes.paragraph!.create(null, line ? schema.text(line, marks) : null))
  return new Slice(Fragment.from(paragraphs), 1, 1)
}

const leafText = (node: PmNode) => (node.type.name === 'hardBreak' ? '\n' : node.type.name === 'noteReference' ? String(node.attrs.label ?? '') : '')

export const plainTextOfSlice = (slice: Slice) => slice.content.textBetween(0, slice.content.size, '\n', leafText)

// Each selected range (several for table cells) in document order, joined by newlines.
export function plainTextOfSelection(state: EditorState): string {
  return [...state.selection.ranges]
    .sort((a, b) => a.$from.pos - b.$from.pos)
    .map((range) => state.doc.textBetween(range.$from.pos, range.$to.pos, '\n', leafText))
    .join('\n')
}
