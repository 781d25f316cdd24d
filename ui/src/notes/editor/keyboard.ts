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
      // Redo is offered in the menu only.
      'Mod-Shift-z': () => true,
      'Mod-y': () => true,
    }
  },
})
