// The notes document with every picture it shows read and inlined. A picture that cannot be read
// stops the export: an incomplete document is never written.
import { inDesktopHost, loadNoteExportImage, pagePicture, type Fetcher } from '../../attachments/images'
import { noteImageIdsOf } from '../../model/rich-note/document'
import { renderNotesHtmlDocument, timelineDocuments, type ExportNote, type ImageMap } from '../../model/rich-note/html'
import { IMAGE_TOTAL_LIMIT } from './prepare'

export const NOTE_IMAGE_TEXTS = {
  failed: (position: number) =>
    `第 ${position} 张图片读取失败，已停止导出。请确认图片已保存、受保护便签已完成导出验证后重试，不会忽略图片生成不完整文档。`,
  tooLarge: '图片总量过大，请减少本次导出的便签数量后重试',
  missing: '图片读取失败',
} as const

const PAGE_DATA_URL = /^data:image\/(png|jpeg|webp);base64,/i

export const buildNotesDocument = (notes: readonly ExportNote[], images: ImageMap = new Map(), kindLabel = '便签') =>
  renderNotesHtmlDocument(notes, images, kindLabel)

// The distinct picture ids of the notes, in order of first appearance.
export function noteImageIds(notes: readonly ExportNote[]): string[] {
  const ids = new Set<string>()
  for (const note of notes) for (const doc of timelineDocuments(note)) for (const id of noteImageIdsOf(doc)) ids.add(id)
  return [...ids]
}

export interface NoteImageOptions {
  desktop?: boolean
  fetcher?: Fetcher
}

async function readPicture(id: string, { desktop = inDesktopHost(), fetcher }: NoteImageOptions): Promise<string> {
  if (desktop) return loadNoteExportImage(id, fetcher)
  const url = pagePicture(id)?.dataUrl
  if (typeof url !== 'string' || !PAGE_DATA_URL.test(url)) throw new Error(NOTE_IMAGE_TEXTS.missing)
  return url
}

export async function collectNoteImages(notes: readonly ExportNote[], options: NoteImageOptions = {}): Promise<{ html: string; imageCount: number }> {
  const images = new Map<string, string>()
  let total = 0
  for (const [index, id] of noteImageIds(notes).entries()) {
    let url: string
    try {
      url = await readPicture(id, options)
    } catch {
      throw new Error(NOTE_IMAGE_TEXTS.failed(index + 1))
    }
    total += url.length
    if (total > IMAGE_TOTAL_LIMIT) throw new Error(NOTE_IMAGE_TEXTS.tooLarge)
    images.set(id, url)
  }
  return { html: buildNotesDocument(notes, images), imageCount: images.size }
}
