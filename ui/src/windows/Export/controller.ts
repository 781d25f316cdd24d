// The export window's state and its export: loading, the filters and selection, the hand-shake with
// the main window that saves the latest edits first, and the pipeline run.
import { computed, ref, shallowRef, watch } from 'vue'
import type { AppSnapshot, CategoryRecord, TagRecord, TodoRecord } from '../../model/records'
import { todayKey } from '../../model/dates'
import { DEFAULT_FORMAT, WINDOW_FORMATS, type ExportFormat } from '../../export/formats'
import { writeNotesText, writeTodosText } from '../../export/text/writers'
import { exportErrorText, isDocumentFormat, messageOf, proposedFileName, runExport, type ExportHost, type ExportResult } from '../../export/pipeline'
import { EMPTY_FILTERS, SELECT_ALL, SELECT_NONE, isSelected, listNotes, listTodos, lockProtectedNotes, rangeInOrder, selectedItems, toggleSelection, type ExportFilters, type ExportKind, type Selection } from './rules'

export const FLUSH_REQUEST_EVENT = 'export-flush-request'
export const FLUSH_READY_EVENT = 'export-flush-ready'
export const FLUSH_TIMEOUT_MS = 30_000
export const FLUSH_TIMEOUT_TEXT = '等待最新便签保存超时，请回到主面板确认图片保存完成后重试'

export interface ExportWindowDeps {
  desktop(): boolean
  load(): Promise<AppSnapshot>
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>
  emitToMain(event: string, payload?: unknown): Promise<void>
  setActive(active: boolean): Promise<void>
  applyDisplay(settings: AppSnapshot['settings']): void
  host: ExportHost
  uuid(): string
  now(): Date
}

export function createExportWindow(deps: ExportWindowDeps) {
  const kind = ref<ExportKind>('todo')
  const filters = ref<ExportFilters>({ ...EMPTY_FILTERS })
  const selection = shallowRef<Selection>(SELECT_ALL)
  const format = ref<ExportFormat>(DEFAULT_FORMAT.todo)
  const busy = ref(false)
  const error = ref('')
  const result = shallowRef<ExportResult | null>(null)
  const todos = shallowRef<TodoRecord[]>([])
  const categories = shallowRef<CategoryRecord[]>([])
  const tags = shallowRef<TagRecord[]>([])
  const sortMode = ref<unknown>('default')

  const tagNames = computed(() => new Map(tags.value.map((tag) => [tag.id, tag.name])))
  const rangeOk = computed(() => rangeInOrder(filters.value.start, filters.value.end))
  const listedTodos = computed(() => listTodos(todos.value, filters.value, tagNames.value, sortMode.value, todayKey(deps.now())))
  const listedNotes = computed(() => listNotes(categories.value, filters.value))
  const listed = computed<readonly { id: string }[]>(() => (kind.value === 'todo' ? listedTodos.value : listedNotes.value))
  const count = computed(() => selectedItems(listed.value, selection.value).length)
  const canExport = computed(() => !busy.value && count.value > 0 && rangeOk.value)
  const formats = computed(() => WINDOW_FORMATS)
  const hasProtected = computed(() => categories.value.some((note) => note.kind === 0 && !note.deletedAt && note.privacyProtected))

  watch(kind, (next) => {
    format.value = DEFAULT_FORMAT[next]
    selection.value = SELECT_ALL
    error.value = ''
  })
  watch(
    filters,
    () => {
      selection.value = SELECT_ALL
      error.value = ''
      if (!formats.value.includes(format.value)) format.value = DEFAULT_FORMAT[kind.value]
    },
    { deep: true },
  )

  async function reload(): Promise<void> {
    const snapshot = await deps.load()
    todos.value = snapshot.todos
    categories.value = snapshot.categories
    tags.value = snapshot.tags
    sortMode.value = snapshot.settings.todoListSortMode
    deps.applyDisplay(snapshot.settings)
  }

  async function refresh(): Promise<void> {
    error.value = ''
    try {
      await reload()
    } catch (failure) {
      error.value = messageOf(failure)
    }
  }

  function lockProtected(): void {
    categories.value = lockProtectedNotes(categories.value)
  }

  // Asks the main window to save; resolves when it answered this request, rejects with its text.
  async function flushMain(): Promise<void> {
    const id = deps.uuid()
    let stop: (() => void) | null = null
    let timer: ReturnType<typeof setTimeout> | undefined
    try {
      await new Promise<void>((resolve, reject) => {
        timer = setTimeout(() => reject(new Error(FLUSH_TIMEOUT_TEXT)), FLUSH_TIMEOUT_MS)
        deps
          .listen(FLUSH_READY_EVENT, (payload) => {
            const answer = (payload ?? {}) as { id?: unknown; error?: unknown }
            if (answer.id !== id) return
            if (typeof answer.error === 'string' && answer.error) reject(new Error(answer.error))
            else resolve()
          })
          .then((unlisten) => {
            stop = unlisten
            return deps.emitToMain(FLUSH_REQUEST_EVENT, { id })
          })
          .catch(reject)
      })
    } finally {
      clearTimeout(timer)
      ;(stop as (() => void) | null)?.()
    }
  }

  async function exportSelection(): Promise<void> {
    if (!canExport.value) return
    busy.value = true
    error.value = ''
    result.value = null
    const exportKind = kind.value
    const exportFormat = format.value
    try {
      await deps.setActive(true)
      if (deps.desktop()) {
        await flushMain()
        await reload()
      }
      const notes = exportKind === 'note' ? selectedItems(listedNotes.value, selection.value) : []
      const chosenTodos = exportKind === 'todo' ? selectedItems(listedTodos.value, selection.value) : []
      let content: string | undefined
      if (!isDocumentFormat(exportFormat)) content = exportKind === 'todo' ? writeTodosText(chosenTodos, exportFormat, tagNames.value, deps.now()) : writeNotesText(notes, exportFormat)
      const fileName = proposedFileName(exportKind, deps.now(), exportFormat)
      const done = await runExport({ fileName, format: exportFormat, content, notes, todos: chosenTodos, tagNamesById: tagNames.value }, deps.host)
      if (done) result.value = done
    } catch (failure) {
      error.value = exportErrorText(failure)
    } finally {
      busy.value = false
      await deps.setActive(false).catch(() => undefined)
    }
  }

  return {
    kind,
    filters,
    selection,
    format,
    formats,
    busy,
    error,
    result,
    tags,
    categories,
    listedTodos,
    listedNotes,
    listed,
    count,
    rangeOk,
    canExport,
    hasProtected,
    isSelected: (id: string) => isSelected(selection.value, id),
    toggle: (id: string) => (selection.value = toggleSelection(selection.value, listed.value.map((item) => item.id), id)),
    selectAll: () => (selection.value = SELECT_ALL),
    selectNone: () => (selection.value = SELECT_NONE),
    resetFilters: () => (filters.value = { ...EMPTY_FILTERS }),
    refresh,
    lockProtected,
    exportSelection,
  }
}

export type ExportWindowState = ReturnType<typeof createExportWindow>
