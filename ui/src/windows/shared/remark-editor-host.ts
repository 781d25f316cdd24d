// What every window root lends the to-do remarks: the note editor and a reference picker that reads the
// store in the main panel and asks the main panel over the reference channel in the editor windows.
import RichNoteEditor from '../../notes/editor/RichNoteEditor.vue'
import { defaultReferenceAccess } from '../../notes/references/access'
import { createEditorReferencePicker } from '../../notes/references/editor-picker'
import type { RemarkEditorHost } from '../../todo/detail/remark-editor'

export const remarkEditorHost: RemarkEditorHost = {
  component: RichNoteEditor,
  picker: (todoId) => createEditorReferencePicker({ access: { ...defaultReferenceAccess(), source: { kind: 'todo', id: todoId } } }),
}
