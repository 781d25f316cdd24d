// Keyboard rules of the note editor that the standard extensions do not give.
import { Extension } from '@tiptap/core'
import type { Editor } from '@tiptap/core'
import { NodeSelection, TextSelection } from '@tiptap/pm/state'
import { closeHistory } from '@tiptap/pm/history'

const HEADING_SHORTHAND = /^([#＃]{1,6})(?![#＃])[ \t\u3000]*(\S.*)$/

// Enter at the end of a top-level "## word" paragraph: a level-2 heading "word", then an empty paragraph.
export function headingFromShorthand(editor: Editor): boolean {
  const { state } = editor
  const { selection, schema } = state
  if (!selection.empty) return false
  const { $from } = selection
  if ($from.depth !== 1 || $from.parent.type.name !== 'paragraph' || $from.parentOffset !== $from.parent.content.size) return false
  const match = HEADING_SHORTHAND.exec($from.parent.textContent)
  if (!match || !schema.nodes.heading) return false
  const heading = schema.nodes.heading.create({ level: match[1]!.length }, schema.text(match[2]!))
  const start = $from.before()
  const tr = state.tr.replaceWith(start, $from.after(), [heading, schema.nodes.paragraph!.create()])
  tr.setSelection(TextSelection.create(tr.doc, start + heading.nodeSize + 1))
  editor.view.dispatch(tr.scrollIntoView())
  return true
}

// Backspace before the caret, Delete after it, or either on a selected file: one undo step of its own.
function deleteFile(editor: Editor, direction: 'backward' | 'forward'): boolean {
  const { state } = editor
  const { selection } = state
  let from: number | null = null
  if (selection instanceof NodeSelection && selection.node.type.name === 'editorFile') from = selection.from
  else if (selection.empty) {
    const near = direction === 'backward' ? selection.$from.nodeBefore : selection.$from.nodeAfter
    if (near?.type.name === 'editorFile') from = direction === 'backward' ? selection.from - near.nodeSize : selection.from
  }
  if (from === null) return false
  const node = state.doc.nodeAt(from)!
  editor.view.dispatch(closeHistory(state.tr).delete(from, from + node.nodeSize))
  return true
}

// ArrowDown at the very end of a note that ends in a table: a paragraph to type into below it.
function leaveTrailingTable(editor: Editor): boolean {
  const { state } = editor
  const { selection, doc } = state
  const last = doc.lastChild
  if (!selection.empty || !last || last.type.name !== 'table') return false
  const end = TextSelection.atEnd(doc)
  if (selection.from !== end.from) return false
  const tr = state.tr.insert(doc.content.size, state.schema.nodes.paragraph!.create())
  tr.setSelection(TextSelection.create(tr.doc, tr.doc.content.size - 1))
  editor.view.dispatch(tr.scrollIntoView())
  return true
}

const inTable = (editor: Editor) => {
  const { $from } = editor.state.selection
  for (let depth = $from.depth; depth > 0; depth--) if ($from.node(depth).type.name === 'table') return true
  return false
}

// Tab outside tables: list items indent; elsewhere a tab character, or every selected line one tab in.
function indent(editor: Editor, outdent: boolean): boolean {
  if (inTable(editor)) return false
  const item = editor.isActive('taskItem') ? 'taskItem' : editor.isActive('listItem') ? 'listItem' : null
  if (item) {
    if (outdent) editor.commands.liftListItem(item)
    else editor.commands.sinkListItem(item)
    return true
  }
  const { state } = editor
  const { selection } = state
  if (selection.empty) {
    if (!outdent) editor.view.dispatch(state.tr.insertText('\t'))
    return true
  }
  const tr = state.tr
  const starts: number[] = []
  state.doc.nodesBetween(selection.from, selection.to, (node, pos) => {
    if (node.isTextblock) starts.push(pos + 1)
    return !node.isTextblock
  })
  for (const start of starts.reverse()) {
    if (!outdent) {
      tr.insertText('\t', start)
      continue
    }
    const head = tr.doc.textBetween(start, Math.min(start + 4, tr.doc.resolve(start).end()))
    const remove = head.startsWith('\t') ? 1 : (/^ {1,4}/.exec(head)?.[0].length ?? 0)
    if (remove > 0) tr.delete(start, start + remove)
  }
  editor.view.dispatch(tr)
  return true
}

export interface NoteKeyboardOptions {
  headingNavigation: boolean
}

export const NoteKeyboard = Extension.create<NoteKeyboardOptions>({
  name: 'noteKeyboard',
  priority: 1000,
  addOptions: () => ({ headingNavigation: false }),
  addKeyboardShortcuts() {
    return {
      Enter: () => this.options.headingNavigation && headingFromShorthand(this.editor),
      Backspace: () => deleteFile(this.editor, 'backward'),
      Delete: () => deleteFile(this.editor, 'forward'),
      ArrowDown: () => leaveTrailingTable(this.editor),
      Tab: () => indent(this.editor, false),
      'Shift-Tab': () => indent(this.editor, true),
      // Redo is offered in the menu only.
      'Mod-Shift-z': () => true,
      'Mod-y': () => true,
    }
  },
})
