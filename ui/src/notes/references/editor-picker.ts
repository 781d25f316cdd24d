// The reference picker as the rich editor uses it: a typed mention keeps one popup open and updates
// its query, the popup's keys come from the editor, and a reference node opens its target.
import type { ReferenceAddress } from '../../model/rich-note/references'
import type { NoteReferencePicker, ReferenceChoice as EditorChoice } from '../editor/mentions'
import type { ReferenceAccess } from './access'
import { openReferencePicker, openReferenceTarget, type ReferenceChoice, type ReferencePickerHandle } from './index'

export interface EditorPickerOptions {
  access?: ReferenceAccess
  // The panel or window the popup stays inside; the viewport when absent.
  bounds?: () => DOMRect | undefined
}

export const editorChoice = (choice: ReferenceChoice): EditorChoice => ({
  kind: choice.address.kind,
  id: choice.address.id,
  entryId: choice.address.entryId ?? null,
  title: choice.label,
})

export function referenceAddressOf(attrs: Record<string, unknown>): ReferenceAddress | null {
  const id = typeof attrs.noteId === 'string' ? attrs.noteId : ''
  if (!id) return null
  const entryId = typeof attrs.entryId === 'string' && attrs.entryId ? attrs.entryId : null
  return attrs.kind === 'todo' ? { kind: 'todo', id } : { kind: 'note', id, entryId }
}

export function createEditorReferencePicker(options: EditorPickerOptions = {}): NoteReferencePicker {
  let open: ReferencePickerHandle | null = null
  let anchor: DOMRect | null = null
  return {
    openReferencePicker(query, rect) {
      if (open) {
        open.setQuery(query)
      } else {
        anchor = rect ?? new DOMRect(window.innerWidth / 2, window.innerHeight / 3, 0, 0)
        const handle = openReferencePicker({ anchor, query, mode: 'mention', access: options.access, bounds: options.bounds?.() })
        open = handle
        void handle.then(() => {
          if (open === handle) open = null
        })
      }
      return open.then((choice) => (choice ? editorChoice(choice) : null))
    },
    closeReferencePicker() {
      const handle = open
      open = null
      handle?.close()
    },
    keydown: (event) => open?.keydown(event) ?? false,
    activateReference(attrs) {
      const address = referenceAddressOf(attrs)
      if (address) void openReferenceTarget(address, { anchor: anchor ?? undefined, access: options.access })
    },
  }
}
