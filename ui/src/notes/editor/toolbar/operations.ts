// What a host reaches of a mounted rich note editor (its exposed operations, refs unwrapped).
import type { Editor } from '@tiptap/core'

export interface NoteEditorOperations {
  editor: Editor | null
  openInsert: (kind?: 'image' | 'attachment' | HTMLElement | null) => void
  searchNoteReference: () => Promise<void>
  formatBrushActive: boolean
  prepareFormatBrush: () => void
  toggleFormatBrush: (repeat?: boolean) => void
  clearNoteFormatting: () => boolean
}

export const BRUSH_IDLE_TIP = '选中文字可刷字符样式，光标放在段落内可刷段落样式。双击可连续使用。'
export const BRUSH_ACTIVE_TIP = '拖选文字或点击目标段落，Esc 取消'
