// What the toolbar, the menu and the format brush do to the text: marks and blocks kept through
// block commands, colours remembered between uses, links, clearing and brushing a captured format.
import type { ChainedCommands, Editor } from '@tiptap/core'
import type { Mark, Node as PmNode, ResolvedPos } from '@tiptap/pm/model'
import type { Transaction } from '@tiptap/pm/state'
import { CellSelection } from '@tiptap/pm/tables'
import { DEFAULT_FONT_SIZE } from '../../../editor/text-options'

export const LINK_NEEDS_SELECTION = '请先选中要添加链接的文字'
export const TEXT_MARKS = ['bold', 'italic', 'underline', 'strike', 'code', 'textStyle', 'highlight'] as const
const WRAPPERS = ['bulletList', 'orderedList', 'taskList', 'blockquote'] as const
export type BlockWrapper = (typeof WRAPPERS)[number]

export interface MarkSnapshot {
  bold: boolean
  italic: boolean
  underline: boolean
  strike: boolean
  code: boolean
  color: string | null
  highlight: string | null
  fontSize: string
}

export function markSnapshot(editor: Editor): MarkSnapshot {
  return {
    bold: editor.isActive('bold'),
    italic: editor.isActive('italic'),
    underline: editor.isActive('underline'),
    strike: editor.isActive('strike'),
    code: editor.isActive('code'),
    color: (editor.getAttributes('textStyle').color as string | undefined) || null,
    highlight: editor.isActive('highlight') ? (editor.getAttributes('highlight').color as string | undefined) || '#FFFF00' : null,
    fontSize: (editor.getAttributes('textStyle').fontSize as string | undefined) || DEFAULT_FONT_SIZE,
  }
}

// Runs one format: remembers the caret's stored marks, so a block command keeps the typing style.
export function applyFormat(editor: Editor | null, run: (chain: ChainedCommands) => ChainedCommands, block = false): boolean {
  if (!editor || editor.isDestroyed || !editor.isEditable) return false
  const { selection, storedMarks } = editor.state
  const kept = selection.empty ? (storedMarks ?? selection.$from.marks()) : null
  let chain = run(editor.chain().focus())
  if (block && kept && kept.length > 0) chain = chain.command(({ tr }) => (tr.setStoredMarks(kept), true))
  return chain.run()
}

export function setFontSize(editor: Editor | null, size: string): boolean {
  return applyFormat(editor, (chain) => (size === DEFAULT_FONT_SIZE ? chain.unsetFontSize() : chain.setFontSize(size)))
}

export function setHeading(editor: Editor | null, level: number): boolean {
  return applyFormat(editor, (chain) => (level >= 1 && level <= 6 ? chain.setHeading({ level: level as 1 | 2 | 3 | 4 | 5 | 6 }) : chain.setParagraph()), true)
}

// The colours a main button applies when nothing is set: the last chosen ones.
export class ColourMemory {
  text = '#000000'
  highlight = '#FFFF00'

  toggleText(editor: Editor | null): boolean {
    if (!editor) return false
    return markSnapshot(editor).color ? applyFormat(editor, (c) => c.unsetColor()) : applyFormat(editor, (c) => c.setColor(this.text))
  }
  chooseText(editor: Editor | null, value: string): boolean {
    if (!value) return applyFormat(editor, (c) => c.unsetColor())
    this.text = value
    return applyFormat(editor, (c) => c.setColor(value))
  }
  toggleHighlight(editor: Editor | null): boolean {
    if (!editor) return false
    return markSnapshot(editor).highlight ? applyFormat(editor, (c) => c.unsetHighlight()) : applyFormat(editor, (c) => c.setHighlight({ color: this.highlight }))
  }
  chooseHighlight(editor: Editor | null, value: string): boolean {
    if (!value) return applyFormat(editor, (c) => c.unsetHighlight())
    this.highlight = value
    return applyFormat(editor, (c) => c.setHighlight({ color: value }))
  }
}

// A bare host gets https in front; an empty address removes the link at the caret.
export const linkHref = (url: string) => (/^https?:\/\//i.test(url) ? url : `https://${url}`)

export function applyLink(editor: Editor | null, url: string): string | null {
  if (!editor || editor.isDestroyed || !editor.isEditable) return null
  const trimmed = url.trim()
  if (!trimmed) {
    applyFormat(editor, (c) => c.extendMarkRange('link').unsetLink())
    return null
  }
  if (editor.state.selection.empty && !editor.isActive('link')) return LINK_NEEDS_SELECTION
  applyFormat(editor, (c) => c.extendMarkRange('link').setLink({ href: linkHref(trimmed) }))
  return null
}

function removeTextMarks(tr: Transaction, from: number, to: number): void {
  for (const name of TEXT_MARKS) {
    const type = tr.doc.type.schema.marks[name]
    if (type) tr.removeMark(from, to, type)
  }
}

function textBlockRange($from: ResolvedPos): { from: number; to: number } {
  return { from: $from.start(), to: $from.end() }
}

// Headings wholly inside the range turn into paragraphs, the text marks go; one undo step.
export function clearNoteFormatting(editor: Editor | null): boolean {
  if (!editor || editor.isDestroyed || !editor.isEditable) return false
  const { state } = editor
  const range = state.selection.empty ? textBlockRange(state.selection.$from) : { from: state.selection.from, to: state.selection.to }
  const tr = state.tr
  const paragraph = state.schema.nodes.paragraph!
  state.doc.nodesBetween(range.from, range.to, (node, pos) => {
    if (node.type.name === 'heading') {
      if (pos + 1 >= range.from && pos + node.nodeSize - 1 <= range.to) tr.setNodeMarkup(pos, paragraph, { textAlign: node.attrs.textAlign ?? null })
      return false
    }
    return true
  })
  removeTextMarks(tr, range.from, range.to)
  tr.setStoredMarks((state.storedMarks ?? []).filter((mark) => !(TEXT_MARKS as readonly string[]).includes(mark.type.name)))
  editor.view.dispatch(tr)
  editor.commands.focus()
  return true
}

export type BrushFormat =
  | { kind: 'cell'; background: string | null }
  | { kind: 'text'; marks: readonly Mark[]; block: { heading: number | null; wrapper: BlockWrapper | null } | null }

const textMarksOf = (marks: readonly Mark[]) => marks.filter((mark) => (TEXT_MARKS as readonly string[]).includes(mark.type.name))

function wrapperOf($pos: ResolvedPos): BlockWrapper | null {
  for (let depth = $pos.depth - 1; depth > 0; depth--) {
    const name = $pos.node(depth).type.name
    if ((WRAPPERS as readonly string[]).includes(name)) return name as BlockWrapper
  }
  return null
}

export function captureFormat(editor: Editor): BrushFormat {
  const { selection, storedMarks, doc } = editor.state
  if (selection instanceof CellSelection) return { kind: 'cell', background: (selection.$anchorCell.nodeAfter?.attrs.backgroundColor as string | null) ?? null }
  let marks: readonly Mark[] | null = null
  if (!selection.empty)
    doc.nodesBetween(selection.from, selection.to, (node) => {
      if (marks === null && node.isText) marks = node.marks
      return marks === null
    })
  marks ??= storedMarks ?? selection.$from.marks()
  const { $from, $to } = selection
  const parent = $from.parent
  const oneBlock = $from.sameParent($to) && (parent.type.name === 'paragraph' || parent.type.name === 'heading')
  const whole = selection.empty || (selection.from === $from.start() && selection.to === $from.end())
  const block = oneBlock && whole ? { heading: parent.type.name === 'heading' ? Number(parent.attrs.level) : null, wrapper: wrapperOf($from) } : null
  return { kind: 'text', marks: textMarksOf(marks), block }
}

function cellsOf(editor: Editor): { pos: number; node: PmNode }[] {
  const { selection } = editor.state
  if (selection instanceof CellSelection) {
    const cells: { pos: number; node: PmNode }[] = []
    selection.forEachCell((node, pos) => cells.push({ node, pos }))
    return cells
  }
  const { $from } = selection
  for (let depth = $from.depth; depth > 0; depth--) {
    const node = $from.node(depth)
    if (node.type.name === 'tableCell' || node.type.name === 'tableHeader') return [{ node, pos: $from.before(depth) }]
  }
  return []
}

export function setCellAttribute(editor: Editor | null, name: 'backgroundColor' | 'textAlign', value: string | null): boolean {
  if (!editor || editor.isDestroyed || !editor.isEditable) return false
  const cells = cellsOf(editor)
  if (cells.length === 0) return false
  const tr = editor.state.tr
  for (const { pos, node } of cells) tr.setNodeMarkup(pos, undefined, { ...node.attrs, [name]: value || null })
  editor.view.dispatch(tr)
  return true
}

const WRAP: Record<BlockWrapper, (chain: ChainedCommands) => ChainedCommands> = {
  bulletList: (c) => c.toggleBulletList(),
  orderedList: (c) => c.toggleOrderedList(),
  taskList: (c) => c.toggleTaskList(),
  blockquote: (c) => c.wrapIn('blockquote'),
}

// Brushes the captured format onto the selection (or the caret's block) as one undo step.
export function applyBrush(editor: Editor | null, format: BrushFormat): boolean {
  if (!editor || editor.isDestroyed || !editor.isEditable) return false
  if (format.kind === 'cell') return setCellAttribute(editor, 'backgroundColor', format.background)
  const { selection } = editor.state
  const range = selection.empty ? (format.block ? textBlockRange(selection.$from) : null) : { from: selection.from, to: selection.to }
  let chain = editor.chain().command(({ tr }) => {
    if (!range) return true
    removeTextMarks(tr, range.from, range.to)
    if (range.to > range.from) for (const mark of format.marks) tr.addMark(range.from, range.to, mark)
    return true
  })
  const block = format.block
  if (block) {
    const current = wrapperOf(selection.$from)
    if (current !== block.wrapper)
      for (let round = 0; round < 8; round++)
        chain = chain.command(({ tr, commands }) => {
          const wrapper = wrapperOf(tr.selection.$from)
          if (!wrapper) return true
          return wrapper === 'blockquote' ? commands.lift('blockquote') : commands.liftListItem(wrapper === 'taskList' ? 'taskItem' : 'listItem')
        })
    chain = block.heading ? chain.setHeading({ level: block.heading as 1 | 2 | 3 | 4 | 5 | 6 }) : chain.setParagraph()
    if (current !== block.wrapper && block.wrapper) chain = WRAP[block.wrapper](chain)
  }
  return chain.run()
}
