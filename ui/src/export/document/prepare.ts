// Remarks of to-dos and steps made ready for a document: each item's remark document (its notes with
// its local rich remark and pictures) and every picture it shows as a data URL. A picture that cannot
// be read stops the whole preparation: a document is never written without one of its pictures.
import { loadTodoLocalRemark } from '../../attachments/local-remarks'
import { readTodoImage } from '../../attachments/images'
import { base64OfBytes, IMAGE_TYPES, MAX_IMAGE_BYTES } from '../../attachments/bytes'
import { noteImageIdsOf, readRichDocument, type RichNode } from '../../model/rich-note/document'
import { renderTodosHtmlDocument } from '../../model/rich-note/html'
import { remarkDocumentForNotes } from '../../model/remark'
import type { TodoRecord, TodoStep } from '../../model/records'
import { listTodoImages, type TodoImage } from '../../shell/native-commands'

export const PREPARE_TEXTS = {
  missingImage: (title: string) => `无法导出「${title}」的详情图片，图片不存在或已删除`,
  imageFailed: (title: string, fileName: string, message: string) => `无法导出「${title}」的详情图片「${fileName}」：${message}`,
  tooLarge: '图片总量过大，请减少本次导出的待办数量后重试',
  refused: '图片大小或格式异常',
  readFailed: '图片读取失败',
} as const

export const IMAGE_TOTAL_LIMIT = 62914560

// How remarks and pictures are read; the desktop's commands unless a caller brings its own.
export interface RemarkSources {
  loadRemark(todoId: string, stepId: string | null): Promise<string | null>
  listImages(todoId: string, stepId: string | null): Promise<TodoImage[]>
  readImage(image: TodoImage): Promise<Blob>
}

const desktopSources: RemarkSources = {
  loadRemark: (todoId, stepId) => loadTodoLocalRemark(todoId, stepId),
  listImages: async (todoId, stepId) => {
    const listed = await listTodoImages(todoId, stepId ?? undefined)
    return Array.isArray(listed) ? listed : []
  },
  readImage: readTodoImage,
}

export interface PreparedTodoDocument {
  html: string
  imageCount: number
  // By the to-do or step record itself.
  remarks: Map<TodoRecord | TodoStep, RichNode>
  images: Map<string, string>
}

type Item = TodoRecord | TodoStep

// Whose remark an item shows: its own, or for a projected repeat occurrence the to-do it was
// projected from and the step at the same position there.
export function projectionSource(todo: TodoRecord, stepId: string | null, allTodos: readonly TodoRecord[]): { todoId: string; stepId: string | null } {
  const sourceId = typeof todo.repeatProjectionSourceId === 'string' ? todo.repeatProjectionSourceId : null
  const source = sourceId ? allTodos.find((t) => t.id === sourceId) : undefined
  if (!source) return { todoId: todo.id, stepId }
  if (stepId === null) return { todoId: source.id, stepId: null }
  const index = todo.steps.findIndex((step) => step.id === stepId)
  const step = index >= 0 ? source.steps[index] : undefined
  return { todoId: source.id, stepId: step?.id ?? stepId }
}

async function dataUrlOf(blob: Blob): Promise<string> {
  const type = blob.type.toLowerCase()
  if (blob.size < 1 || blob.size > MAX_IMAGE_BYTES || !IMAGE_TYPES.includes(type)) throw new Error(PREPARE_TEXTS.refused)
  try {
    return `data:${type};base64,${base64OfBytes(new Uint8Array(await blob.arrayBuffer()))}`
  } catch {
    throw new Error(PREPARE_TEXTS.readFailed)
  }
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error))
const remarkImages = (images: readonly TodoImage[]) =>
  images.map((image) => ({ attachmentId: image.id, fileName: image.fileName, mimeType: image.mimeType, naturalWidth: image.width, naturalHeight: image.height }))

export async function prepareTodoDocument(
  todos: readonly TodoRecord[],
  tagNamesById: ReadonlyMap<string, string> | Readonly<Record<string, string>>,
  allTodos: readonly TodoRecord[] = todos,
  includedIds?: ReadonlySet<string>,
  sources: RemarkSources = desktopSources,
): Promise<PreparedTodoDocument> {
  const remarks = new Map<Item, RichNode>()
  const images = new Map<string, string>()
  let total = 0

  async function prepare(todo: TodoRecord, item: Item, stepId: string | null): Promise<void> {
    const owner = projectionSource(todo, stepId, allTodos)
    const stored = await sources.loadRemark(owner.todoId, owner.stepId)
    const remark = readRichDocument(stored) ? stored : null
    const notes = typeof item.notes === 'string' ? item.notes : ''
    if (remark !== null && noteImageIdsOf(readRichDocument(remark)!).length === 0) {
      remarks.set(item, remarkDocumentForNotes(remark, notes))
      return
    }
    const listed = await sources.listImages(owner.todoId, owner.stepId)
    if (remark === null && listed.length === 0) return
    const doc = remarkDocumentForNotes(remark, notes, remarkImages(listed))
    const byId = new Map(listed.map((image) => [image.id, image]))
    const title = item.title ?? ''
    for (const id of noteImageIdsOf(doc)) {
      const image = byId.get(id)
      if (!image) throw new Error(PREPARE_TEXTS.missingImage(title))
      if (images.has(id)) continue
      let url: string
      try {
        url = await dataUrlOf(await sources.readImage(image))
      } catch (error) {
        throw new Error(PREPARE_TEXTS.imageFailed(title, image.fileName, messageOf(error)))
      }
      total += url.length
      if (total > IMAGE_TOTAL_LIMIT) throw new Error(PREPARE_TEXTS.tooLarge)
      images.set(id, url)
    }
    remarks.set(item, doc)
  }

  const wanted = (id: string) => !includedIds || includedIds.has(id)
  for (const todo of todos) {
    if (wanted(todo.id)) await prepare(todo, todo, null)
    for (const step of todo.steps ?? []) if (wanted(step.id)) await prepare(todo, step, step.id)
  }
  const html = includedIds ? '' : renderTodosHtmlDocument(todos, tagNamesById, { remarks, images })
  return { html, imageCount: images.size, remarks, images }
}
