// Typing "@" opens the reference picker: the marker may not follow a Latin letter, digit or the
// characters of addresses and paths, and the query is up to 32 characters without spaces or punctuation.
const MENTION = /(?:^|[^A-Za-z0-9_.+%/-])([@＠])([^\s@＠\p{P}]{0,32})$/u

export interface MentionQuery {
  marker: string
  query: string
  // Characters from the marker to the caret.
  length: number
}

export function mentionQuery(textBeforeCaret: string): MentionQuery | null {
  const match = MENTION.exec(textBeforeCaret)
  if (!match) return null
  return { marker: match[1]!, query: match[2]!, length: match[1]!.length + match[2]!.length }
}

export interface ReferenceChoice {
  kind: 'note' | 'todo'
  id: string
  entryId?: string | null
  title: string
}

// What the editor needs of the reference picker; the picker's owner provides it.
export interface NoteReferencePicker {
  openReferencePicker(query: string, anchorRect: DOMRect | null): Promise<ReferenceChoice | null>
  closeReferencePicker?(): void
  // The keys of the editor while a mention search is open; true when the picker used the key.
  keydown?(event: KeyboardEvent): boolean
  // Opens a reference's target (click, Enter or Space on the reference).
  activateReference?(attrs: Record<string, unknown>): void
  // Asked when a document holding references opens, so that their titles are known.
  refreshTargets?(): void
}

export const REMARK_REFERENCE_REFUSED = '插入后会超过详情备注字数上限'

export const NOTE_REFERENCE_PICKER = Symbol('noteReferencePicker')

export const referenceLabel = (choice: ReferenceChoice, marker: string | null) =>
  (marker ?? '') + (choice.title.trim() || (choice.kind === 'todo' ? '未命名待办' : '未命名便签'))

export const referenceNodeAttrs = (choice: ReferenceChoice, label: string) => ({
  noteId: choice.id,
  kind: choice.kind === 'todo' ? 'todo' : null,
  entryId: choice.kind === 'note' && choice.entryId ? choice.entryId : null,
  label,
  followTitle: true,
})
