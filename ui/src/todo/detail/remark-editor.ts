// The rich editor a window lends the detail remarks: the to-do folders may not import the note editor,
// so the window's root provides it with the reference picker its window may use.
import type { Component, InjectionKey } from 'vue'

export interface RemarkEditorHost {
  component: Component
  // The picker for the remark of this to-do (which is never offered itself).
  picker(todoId: string): unknown
}

export const REMARK_EDITOR: InjectionKey<RemarkEditorHost> = Symbol('remarkEditor')

// The editor's picture store, as the rich editor asks for it.
export interface RemarkImageBackend {
  save(file: File, context: { imageIds: string[]; fileIds: string[]; timelineRecord: boolean }): Promise<{ id: string; fileName?: string; mimeType?: string; width: number; height: number }>
  load(id: string): Promise<{ src: string; objectUrl?: boolean }>
  reconcile(ids: string[]): Promise<unknown>
}
