// The HTML document every export format starts from, and the preparation of to-do remarks with their
// pictures inlined as data URLs. The node renderer is the note HTML renderer: one set of escaping and
// filtering rules for exports, copies and the week report.
import { renderNoteHtml, renderTodosHtmlDocument, type ExportTodo, type ImageMap } from '../../model/rich-note/html'
import type { RichNode } from '../../model/rich-note/document'

export { prepareTodoDocument, projectionSource, IMAGE_TOTAL_LIMIT, type PreparedTodoDocument, type RemarkSources } from './prepare'
export { buildNotesDocument, collectNoteImages, noteImageIds, NOTE_IMAGE_TEXTS, type NoteImageOptions } from './notes'

export const renderDocumentNode = (node: RichNode, images: ImageMap = new Map()) => renderNoteHtml(node, images)

export const buildTodosDocument = (
  todos: readonly ExportTodo[],
  tagNamesById: ReadonlyMap<string, string> | Readonly<Record<string, string>>,
  remarkData: { remarks?: ReadonlyMap<unknown, RichNode>; images?: ImageMap } = {},
) => renderTodosHtmlDocument(todos, tagNamesById, remarkData)
