// The export pipeline's host in this page: the save dialog, the native writers, or the browser's download.
import { collectNoteImages, prepareTodoDocument } from '../../export/document'
import { buildWordDocument } from '../../export/word'
import type { ExportHost } from '../../export/pipeline'
import { hasDesktopBridge } from '../../native/bridge'
import * as dialog from '../../native/dialog'
import * as native from '../../shell/native-commands'

export function desktopHost(): ExportHost {
  return {
    desktop: () => hasDesktopBridge(),
    saveDialog: (options) => dialog.save(options),
    checkNotes: (noteIds) => native.checkExportNotes(noteIds),
    writeText: (path, content, noteIds) => native.writeExportToPath(path, content, noteIds),
    writeDocument: (path, content, noteIds) => native.writeDocumentExport(path, content, noteIds),
    download: offerDownload,
    notesHtml: async (notes) => (await collectNoteImages(notes)).html,
    todosHtml: async (todos, tagNamesById) => (await prepareTodoDocument(todos, tagNamesById)).html,
    wordPackage: (html) => buildWordDocument(html),
  }
}

function offerDownload(fileName: string, data: string | Uint8Array, type: string): void {
  const blob = new Blob([data as BlobPart], { type })
  const address = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = address
  link.download = fileName
  link.click()
  setTimeout(() => URL.revokeObjectURL(address), 1000)
}
