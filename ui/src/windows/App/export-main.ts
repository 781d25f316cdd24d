// The main window's part in exports: it answers the export window's request to save first, and gives
// the search page its writer.
import { flushForExport, type ExportRequest, type ExportStore, type SearchExportWriter } from '../../notes/archive/search-export'
import { writeNotesText, writeTodosText } from '../../export/text/writers'
import { exportErrorText, isDocumentFormat, messageOf, runExport, type ExportHost } from '../../export/pipeline'
import type { TagRecord } from '../../model/records'

export const NOT_READY_TEXT = '请先登录并等待数据加载完成'

export interface FlushAnswerDeps {
  store: ExportStore & { ready: boolean }
  signedIn(): boolean
  reply(payload: { id: string; error: string }): Promise<void>
}

// Answers "export-flush-request": the export window reads the data only after this window stored it.
export async function answerExportFlush(request: unknown, deps: FlushAnswerDeps): Promise<void> {
  const id = (request as { id?: unknown } | null)?.id
  if (typeof id !== 'string' || !id) return
  let error = ''
  try {
    error = deps.store.ready && deps.signedIn() ? await flushForExport(deps.store) : NOT_READY_TEXT
  } catch (failure) {
    error = messageOf(failure) || NOT_READY_TEXT
  }
  await deps.reply({ id, error })
}

export interface SearchWriterDeps {
  host: ExportHost
  tags(): readonly TagRecord[]
  setActive(active: boolean): Promise<void>
  grantProtectedExport(): Promise<boolean>
}

export function createSearchExportWriter(deps: SearchWriterDeps): SearchExportWriter {
  return {
    setActive: (active) => deps.setActive(active),
    grantProtectedExport: () => deps.grantProtectedExport(),
    describe: exportErrorText,
    write(request: ExportRequest) {
      const tagNamesById = new Map(deps.tags().map((tag) => [tag.id, tag.name]))
      const content = isDocumentFormat(request.format)
        ? undefined
        : request.tab === 'todo'
          ? writeTodosText(request.todos, request.format, tagNamesById)
          : writeNotesText(request.notes, request.format)
      return runExport({ fileName: request.fileName, format: request.format, content, notes: request.notes, todos: request.todos, tagNamesById }, deps.host)
    },
  }
}
