// The plain-text and segment forms of a to-do's remark, a rich-note document
// ("zq-rich-note-v1:" followed by its JSON). The format itself lives in ./rich-note.
import { isRichNote, readRichDocument, serializeRichNote, type RichNode } from './rich-note/document'

export { RICH_NOTE_PREFIX, type RichNode } from './rich-note/document'
const OBJECT_MARK = '\uFFFC'
const FILE_ID = /^[0-9a-f]{32}$/

export const isRichNoteDocument = isRichNote
// The stored document, or null when the text holds none (remarks fall back to their notes then).
export const parseRichNote = readRichDocument
export const serialiseRichNote = serializeRichNote

const INLINE = new Set(['text', 'noteReference', 'noteImage', 'editorFile', 'hardBreak'])

export interface RemarkLink {
  from: number
  to: number
  label: string
  reference: Record<string, unknown>
}

export interface RemarkFile {
  from: number
  to: number
  id: string
  name: string
}

export interface FlatRemark {
  text: string
  links: RemarkLink[]
  files: RemarkFile[]
}

function validReference(attrs: Record<string, unknown> | undefined): attrs is Record<string, unknown> {
  return !!attrs && typeof attrs.noteId === 'string' && attrs.noteId !== ''
}

export function flattenRemark(doc: RichNode): FlatRemark {
  const flat: FlatRemark = { text: '', links: [], files: [] }
  let first = true
  const walk = (node: RichNode) => {
    if (!INLINE.has(node.type) && node.type !== 'doc') {
      if (!first) flat.text += '\n'
      first = false
    }
    switch (node.type) {
      case 'text':
        flat.text += node.text ?? ''
        return
      case 'hardBreak':
        flat.text += '\n'
        return
      case 'noteReference': {
        const label = typeof node.attrs?.label === 'string' ? node.attrs.label : ''
        const from = flat.text.length
        flat.text += label
        if (label && validReference(node.attrs)) flat.links.push({ from, to: flat.text.length, label, reference: { ...node.attrs } })
        return
      }
      case 'editorFile': {
        const rawId = node.attrs?.fileId ?? node.attrs?.id
        const rawName = node.attrs?.fileName ?? node.attrs?.name
        const name = typeof rawName === 'string' ? rawName.replace(/[\r\n\uFFFC]/g, ' ').trim() : ''
        const from = flat.text.length
        flat.text += OBJECT_MARK
        if (name) flat.files.push({ from, to: from + 1, id: typeof rawId === 'string' && FILE_ID.test(rawId) ? rawId : '', name })
        return
      }
      case 'noteImage':
        return
      default:
        for (const child of node.content ?? []) walk(child)
    }
  }
  walk(doc)
  return flat
}

function cleanLines(text: string): string {
  return text
    .replaceAll(OBJECT_MARK, '')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .join('\n')
    .trim()
}

// The remark's plain text: the document's text, or the text itself when it is no document.
export function remarkPlainText(remark: unknown): string {
  if (typeof remark !== 'string') return ''
  const doc = parseRichNote(remark)
  return cleanLines(doc ? flattenRemark(doc).text : remark)
}

export type RemarkSegment =
  | { kind: 'text'; text: string }
  | { kind: 'link'; text: string; link: Record<string, unknown> }
  | { kind: 'file'; id: string; name: string }

export function remarkSegments(document: unknown, notes: string): RemarkSegment[] {
  const doc = parseRichNote(document)
  if (!doc) return notes ? [{ kind: 'text', text: notes }] : []
  const flat = flattenRemark(doc)
  if (flat.links.length === 0 && flat.files.length === 0) return notes ? [{ kind: 'text', text: notes }] : []
  const files = flat.files.map((file): RemarkSegment => ({ kind: 'file', id: file.id, name: file.name }))
  if (cleanLines(flat.text) !== notes) return [...(notes ? [{ kind: 'text' as const, text: notes }] : []), ...files]
  const segments: RemarkSegment[] = []
  const pushText = (text: string) => {
    const clean = text.replaceAll(OBJECT_MARK, '')
    if (!clean) return
    const last = segments[segments.length - 1]
    if (last?.kind === 'text') last.text += clean
    else segments.push({ kind: 'text', text: clean })
  }
  const marks = [...flat.links.map((l) => ({ ...l, file: null })), ...flat.files.map((f) => ({ ...f, file: f }))].sort((a, b) => a.from - b.from)
  let lineStart = 0
  let wroteLine = false
  for (const line of flat.text.split('\n')) {
    const lineEnd = lineStart + line.length
    if (line.replaceAll(OBJECT_MARK, '').trim() !== '' || marks.some((m) => m.from >= lineStart && m.to <= lineEnd && m.file)) {
      if (wroteLine) pushText('\n')
      wroteLine = true
      let at = lineStart
      for (const mark of marks) {
        if (mark.from < lineStart || mark.to > lineEnd) continue
        pushText(flat.text.slice(at, mark.from))
        if (mark.file) segments.push({ kind: 'file', id: mark.file.id, name: mark.file.name })
        else segments.push({ kind: 'link', text: (mark as RemarkLink).label, link: { ...(mark as RemarkLink).reference, from: mark.from, to: mark.to } })
        at = mark.to
      }
      pushText(flat.text.slice(at, lineEnd))
    }
    lineStart = lineEnd + 1
  }
  return segments
}

function paragraphsOf(text: string): RichNode[] {
  return text.split('\n').map((line) => (line ? { type: 'paragraph', content: [{ type: 'text', text: line }] } : { type: 'paragraph' }))
}

function collect(doc: RichNode, type: string): RichNode[] {
  const found: RichNode[] = []
  const walk = (node: RichNode) => {
    if (node.type === type) found.push(node)
    for (const child of node.content ?? []) walk(child)
  }
  walk(doc)
  return found
}

// A remark made from changed notes, keeping the old document's images and files.
export function rebuildRemark(notes: string, old: RichNode | null): RichNode {
  const content = paragraphsOf(notes)
  if (old) {
    const images = collect(old, 'noteImage')
    const files = collect(old, 'editorFile')
    if (images.length) content.push({ type: 'paragraph', content: images })
    if (files.length) content.push({ type: 'paragraph', content: files })
  }
  return { type: 'doc', content }
}

export interface RemarkImage {
  attachmentId: string
  fileName: string
  mimeType: string
  naturalWidth: number
  naturalHeight: number
}

// The remark document saved with a to-do's notes.
export function remarkDocumentForNotes(document: unknown, notes: string, images: readonly RemarkImage[] = []): RichNode {
  const doc = parseRichNote(document)
  if (doc) {
    const flat = flattenRemark(doc).text
    const reduced = notes.trim().replace(/\n{3,}/g, '\n\n')
    if (flat === notes || cleanLines(flat) === reduced) return doc
    return rebuildRemark(notes, doc)
  }
  const content = paragraphsOf(notes)
  if (images.length)
    content.push({
      type: 'paragraph',
      content: images.map((image) => ({
        type: 'noteImage',
        attrs: { ...image, alt: image.fileName, width: 96 },
      })),
    })
  return { type: 'doc', content }
}
