// Exporting the search page's selection. The writers and the result dialog come from the export
// module; until one is installed the export entries stay hidden.
import type { CategoryRecord, TodoRecord } from '../../model/records'
import { exportFileName } from '../../stores/app/rules/search-paging'
import { EXPORT_FORMATS, type ExportFormat, type SearchTab } from '../../export/formats'

export { DEFAULT_FORMAT, EXPORT_FORMATS, FORMAT_ORDER, type ExportFormat, type SearchTab } from '../../export/formats'

export const EXPORT_TEXTS = {
  uploads: '图片尚未保存完成，请稍后重试',
  unsaved: '最新内容尚未保存，请稍后重试',
  stale: '部分便签已锁定或不存在，请刷新后重新选择',
  noteHint: 'HTML / PDF / Word 保留图片和基本样式，其他格式仅包含文字。',
} as const

export interface ExportRequest {
  tab: SearchTab
  format: ExportFormat
  fileName: string
  notes: CategoryRecord[]
  todos: TodoRecord[]
}

export interface SearchExportWriter {
  // Tells the native side an export is under way (it keeps the panel open meanwhile).
  setActive(active: boolean): Promise<void> | void
  // The privacy lock's grant to export protected notes; false: nothing is written, nothing shown.
  grantProtectedExport(): Promise<boolean>
  // Builds and writes the file; what it resolves is shown by the result dialog.
  write(request: ExportRequest): Promise<unknown>
  // The shown text of a failure.
  describe(error: unknown): string
}

let installed: SearchExportWriter | null = null
export const installSearchExportWriter = (writer: SearchExportWriter | null) => void (installed = writer)
export const searchExportWriter = () => installed

// What the export needs of the store.
export interface ExportStore {
  snapshot: { categories: CategoryRecord[]; todos: TodoRecord[] }
  flushPendingNoteUploads(): Promise<boolean>
  saveNow(force?: boolean): Promise<unknown>
  hasUnsavedChanges(): boolean
}

// Waits for picture uploads and saves at once; '' when everything is stored, else the reason.
export async function flushForExport(store: ExportStore): Promise<string> {
  if (!(await store.flushPendingNoteUploads())) return EXPORT_TEXTS.uploads
  await store.saveNow()
  return store.hasUnsavedChanges() ? EXPORT_TEXTS.unsaved : ''
}

export type ExportOutcome = { status: 'done'; result: unknown; fileName: string } | { status: 'refused' } | { status: 'failed'; message: string }

export async function runSearchExport(store: ExportStore, writer: SearchExportWriter, tab: SearchTab, format: ExportFormat, ids: readonly string[], now: () => Date = () => new Date()): Promise<ExportOutcome> {
  await writer.setActive(true)
  try {
    const wanted = new Set(ids)
    if (tab === 'note') {
      const protectedNote = store.snapshot.categories.some((c) => wanted.has(c.id) && c.privacyProtected)
      if (protectedNote && !(await writer.grantProtectedExport())) return { status: 'refused' }
    }
    const unsaved = await flushForExport(store)
    if (unsaved) return { status: 'failed', message: unsaved }
    const notes: CategoryRecord[] = []
    const todos: TodoRecord[] = []
    if (tab === 'note') {
      const byId = new Map(store.snapshot.categories.map((c) => [c.id, c]))
      for (const id of ids) {
        const note = byId.get(id)
        if (!note || note.deletedAt || note.privacyLocked) return { status: 'failed', message: EXPORT_TEXTS.stale }
        notes.push(note)
      }
    } else {
      const byId = new Map(store.snapshot.todos.map((t) => [t.id, t]))
      for (const id of ids) {
        const todo = byId.get(id)
        if (todo && !todo.deletedAt) todos.push(todo)
      }
    }
    const fileName = exportFileName(tab, now(), EXPORT_FORMATS[format].extension)
    const result = await writer.write({ tab, format, fileName, notes, todos })
    return { status: 'done', result, fileName }
  } catch (error) {
    return { status: 'failed', message: writer.describe(error) }
  }
}
