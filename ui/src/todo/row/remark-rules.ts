// The rules behind a row's remark preview, reference-aware title and picture strip, free of Vue.
import type { InjectionKey } from 'vue'
import type { TitleFormatSpan, TitleReference } from '../../model/records'
import type { TodoImage } from '../../shell/native-commands'
import { noteImageIdsOf, parseRichNote, readRichDocument, serializeRichNote, type RichNode } from '../../model/rich-note/document'

export const REMARK_TEXTS = {
  openReferenceFailed: '无法打开关联内容',
  openFile: (name: string) => `打开附件 ${name}`,
  openFileTip: '打开附件',
  openFileFailed: '无法打开附件',
  strip: '详情图片，左右方向键逐张查看',
  previous: '上一张图片',
  next: '下一张图片',
  tile: (n: number, total: number) => `选择第 ${n} 张图片，共 ${total} 张`,
  loading: '正在读取图片',
  actions: '图片操作',
  zoomIn: '放大查看图片',
  zoomInTip: '放大查看',
  preview: '图片预览',
  smaller: '缩小',
  original: '原始大小',
  larger: '放大',
  close: '关闭',
  failed: (error: string) => `图片读取或保存失败：${error}`,
  delete: '删除图片',
  deleteConfirm: '此图片也会从待办详情中删除。',
  deleteAccept: '删除',
} as const

// The change source of a picture deleted from a row's strip.
export const LIST_IMAGE_DELETE_SOURCE = 'list-image-delete'
// Hands over what an open to-do editor still holds, before a row writes the remark it edits.
export const FLUSH_TODO_EDITOR = Symbol('flushTodoEditor') as InjectionKey<(() => Promise<void>) | null>

export const NOTICE_EVENT = 'tivelark-notice'
export const LIST_REMARK_CHANGED = 'tivelark-list-remark-changed'
export const LOCAL_SAVED = 'tivelark-local-saved'

export const notice = (title: string, message: string) => window.dispatchEvent(new CustomEvent(NOTICE_EVENT, { detail: { title, message } }))
export const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error))

type Format = Omit<TitleFormatSpan, 'from' | 'to'>

export type ReferencePiece =
  | { kind: 'text'; text: string; from: number; format: Format | null }
  | { kind: 'reference'; text: string; from: number; link: TitleReference }

// The references that still hold: in order, not overlapping an earlier one, and their text still
// their label (an edited title turns a reference whose label no longer matches into plain text).
export function validReferences(text: string, links: readonly TitleReference[] | undefined): TitleReference[] {
  const sorted = (links ?? [])
    .filter((link) => Number.isInteger(link.from) && Number.isInteger(link.to) && link.from >= 0 && link.from < link.to && link.to <= text.length)
    .sort((a, b) => a.from - b.from)
  const kept: TitleReference[] = []
  let end = 0
  for (const link of sorted) {
    if (link.from < end || text.slice(link.from, link.to) !== link.label) continue
    kept.push(link)
    end = link.to
  }
  return kept
}

function formatOver(formats: readonly TitleFormatSpan[], from: number, to: number): Format | null {
  const over = formats.filter((f) => f.from <= from && f.to >= to)
  if (!over.length) return null
  const format: Format = {}
  for (const f of over) {
    if (f.bold) format.bold = true
    if (f.italic) format.italic = true
    if (f.underline) format.underline = true
    if (f.color) format.color = f.color
  }
  return format
}

// Plain text cut at every format boundary inside it; each piece carries the formats covering it whole.
function textPieces(text: string, from: number, to: number, formats: readonly TitleFormatSpan[]): ReferencePiece[] {
  const cuts = new Set([from, to])
  for (const f of formats) for (const at of [f.from, f.to]) if (at > from && at < to) cuts.add(at)
  const points = [...cuts].sort((a, b) => a - b)
  const pieces: ReferencePiece[] = []
  for (let i = 0; i + 1 < points.length; i++) pieces.push({ kind: 'text', text: text.slice(points[i]!, points[i + 1]!), from: points[i]!, format: formatOver(formats, points[i]!, points[i + 1]!) })
  return pieces
}

export function referencePieces(text: string, links?: readonly TitleReference[], formats?: readonly TitleFormatSpan[]): ReferencePiece[] {
  const spans = formats ?? []
  const pieces: ReferencePiece[] = []
  let at = 0
  for (const link of validReferences(text, links)) {
    pieces.push(...textPieces(text, at, link.from, spans), { kind: 'reference', text: link.label, from: link.from, link })
    at = link.to
  }
  pieces.push(...textPieces(text, at, text.length, spans))
  return pieces
}

export const formatStyle = (format: Format | null) =>
  format ? { fontWeight: format.bold ? 700 : undefined, fontStyle: format.italic ? 'italic' : undefined, textDecoration: format.underline ? 'underline' : undefined, color: format.color } : undefined

// The pictures of the strip: all listed ones without a document, else those the document shows, in
// its order, that still exist.
export function shownImages(remark: string | null, listed: readonly TodoImage[]): TodoImage[] {
  const doc = readRichDocument(remark)
  if (!doc) return [...listed]
  const byId = new Map(listed.map((image) => [image.id, image]))
  return noteImageIdsOf(doc).flatMap((id) => (byId.has(id) ? [byId.get(id)!] : []))
}

function withoutImage(node: RichNode, id: string): RichNode {
  if (!Array.isArray(node.content)) return node
  const content = node.content.filter((child) => !(child.type === 'noteImage' && child.attrs?.attachmentId === id)).map((child) => withoutImage(child, id))
  return { ...node, content }
}

// The remark with every reference to one picture removed. Without a stored remark the strip's pictures
// make one: a paragraph showing each of them 96 wide.
export function remarkWithoutImage(remark: string | null, shown: readonly TodoImage[], id: string): string {
  const doc: RichNode =
    remark === null
      ? { type: 'doc', content: [{ type: 'paragraph', content: shown.map((image) => ({ type: 'noteImage', attrs: { attachmentId: image.id, width: 96 } })) }] }
      : parseRichNote(remark)
  return serializeRichNote(withoutImage(doc, id))
}

export const DEFAULT_TILE = 96
export const DEFAULT_GAP = 6

// The tiles that hold a thumbnail: one before the first visible tile to three after it.
export function thumbnailRange(scrollLeft: number, count: number, tile = DEFAULT_TILE, gap = DEFAULT_GAP): { first: number; last: number } {
  const step = tile + gap > 0 ? tile + gap : DEFAULT_TILE + DEFAULT_GAP
  const b = Math.max(0, Math.min(count - 1, Math.floor(Math.max(0, scrollLeft) / step)))
  return { first: Math.max(0, b - 1), last: Math.min(count - 1, b + 3) }
}

export const ZOOM_STEP = 0.25
export const ZOOM_MIN = 0.25
export const ZOOM_MAX = 4
export const nextZoom = (zoom: number, direction: 1 | -1) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round((zoom + direction * ZOOM_STEP) * 100) / 100))
