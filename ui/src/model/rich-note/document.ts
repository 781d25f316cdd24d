// The rich document form: "zq-rich-note-v1:" followed by the JSON of one editor document. Every
// formatted text of the program (notes, remarks, timeline records) is stored this way or as a
// timeline or as plain text; the native side reads the same strings for attachment ids.

export const RICH_NOTE_PREFIX = 'zq-rich-note-v1:'
export const PENDING_IMAGE_PREFIX = 'pending-'

export interface RichMark {
  type: string
  attrs?: Record<string, unknown>
}

export interface RichNode {
  type: string
  attrs?: Record<string, unknown>
  content?: RichNode[]
  // As stored: readers check each mark.
  marks?: unknown[]
  text?: string
}

const IMAGE_ID = /^[0-9a-fA-F]{32}$/
// Containers in which a file attachment must sit inside a paragraph of its own.
const FILE_HOSTS = new Set(['doc', 'listItem', 'taskItem', 'blockquote', 'tableCell', 'tableHeader'])
// Blocks after whose children the readable text breaks the line.
const LINE_BLOCKS = new Set(['paragraph', 'heading', 'blockquote', 'listItem', 'taskItem'])
// Editing-only attributes of a picture: never stored.
const EDITING_IMAGE_ATTRS = ['src', 'status']

export const isRichNote = (text: unknown): text is string => typeof text === 'string' && text.startsWith(RICH_NOTE_PREFIX)

export const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value)
const isNode = (value: unknown): value is RichNode => isObject(value) && typeof value.type === 'string'

export const isPendingImage = (node: RichNode) =>
  node.type === 'noteImage' && typeof node.attrs?.attachmentId === 'string' && node.attrs.attachmentId.startsWith(PENDING_IMAGE_PREFIX)

// The document a rich string holds as written, or null when it holds none (no prefix, bad JSON, no doc root).
export function readRichDocument(text: unknown): RichNode | null {
  if (!isRichNote(text)) return null
  try {
    const value = JSON.parse(text.slice(RICH_NOTE_PREFIX.length)) as unknown
    if (!isNode(value) || value.type !== 'doc') return null
    return value.content === undefined || Array.isArray(value.content) ? value : null
  } catch {
    return null
  }
}

const paragraph = (text: string): RichNode => (text ? { type: 'paragraph', content: [{ type: 'text', text }] } : { type: 'paragraph' })

// One paragraph per line, an empty line an empty paragraph.
export const plainTextDocument = (text: string): RichNode => ({ type: 'doc', content: text.split('\n').map(paragraph) })

function normaliseChildren(node: RichNode): RichNode {
  if (!Array.isArray(node.content)) return node
  const children: RichNode[] = []
  for (const child of node.content) {
    if (!isNode(child) || isPendingImage(child)) continue
    const next = normaliseChildren(child)
    if (next.type === 'editorFile' && FILE_HOSTS.has(node.type)) children.push({ type: 'paragraph', content: [next] })
    else if (next.type === 'noteImage' && node.type === 'doc') children.push({ type: 'paragraph', content: [next, { type: 'text', text: ' ' }] })
    else children.push(next)
  }
  return { ...node, content: children }
}

// The editable document of any stored string; never fails.
export function parseRichNote(text: unknown): RichNode {
  const stored = readRichDocument(text)
  if (!stored) return plainTextDocument(typeof text === 'string' ? text : '')
  const doc = normaliseChildren(stored)
  if (!doc.content?.length) doc.content = [{ type: 'paragraph' }]
  return doc
}

function storedCopy(node: RichNode): RichNode {
  const copy: RichNode = { ...node }
  if (node.type === 'noteImage' && isObject(node.attrs)) {
    const attrs = { ...node.attrs }
    for (const key of EDITING_IMAGE_ATTRS) delete attrs[key]
    copy.attrs = attrs
  }
  if (Array.isArray(node.content)) {
    const content = node.content.filter((child) => isNode(child) && !isPendingImage(child)).map(storedCopy)
    if (content.length) copy.content = content
    else delete copy.content
  }
  return copy
}

// The stored string of a document: pending pictures and editing-only attributes are left out.
export function serializeRichNote(doc: RichNode): string {
  const stored = storedCopy(doc)
  if (stored.type === 'doc' && !stored.content) stored.content = [{ type: 'paragraph' }]
  return `${RICH_NOTE_PREFIX}${JSON.stringify(stored)}`
}

// One top-level block's part of the stored string; '' for a block that is not stored. Joined by
// `richNoteOfBlocks` they give what `serializeRichNote` gives for the whole document, so an editor can
// keep the parts of the blocks a change did not touch.
export function storedBlockText(block: RichNode): string {
  return isNode(block) && !isPendingImage(block) ? JSON.stringify(storedCopy(block)) : ''
}

export const richNoteOfBlocks = (blocks: readonly string[]) =>
  `${RICH_NOTE_PREFIX}{"type":"doc","content":[${blocks.length ? blocks.join(',') : '{"type":"paragraph"}'}]}`

export function forEachNode(node: RichNode, visit: (node: RichNode) => void): void {
  visit(node)
  if (Array.isArray(node.content)) for (const child of node.content) if (isNode(child)) forEachNode(child, visit)
}

// The distinct ids that nodes of one type carry in one attribute, in document order.
export function distinctIdsOf(doc: RichNode, type: string, attribute: string, shape: RegExp): string[] {
  const ids = new Set<string>()
  forEachNode(doc, (node) => {
    const id = node.attrs?.[attribute]
    if (node.type === type && typeof id === 'string' && shape.test(id)) ids.add(id)
  })
  return [...ids]
}

// The distinct stored picture ids of a document, in document order.
export const noteImageIdsOf = (doc: RichNode) => distinctIdsOf(doc, 'noteImage', 'attachmentId', IMAGE_ID)

// The readable text of a document: labels for references, nothing for pictures.
export function documentPlainText(doc: RichNode): string {
  let out = ''
  const walk = (node: RichNode) => {
    switch (node.type) {
      case 'noteImage':
        return
      case 'noteReference':
        out += typeof node.attrs?.label === 'string' ? node.attrs.label : ''
        return
      case 'text':
        out += typeof node.text === 'string' ? node.text : ''
        return
      case 'hardBreak':
        out += '\n'
        return
      case 'horizontalRule':
        out += '\n---\n'
        return
    }
    if (Array.isArray(node.content)) for (const child of node.content) if (isNode(child)) walk(child)
    if (LINE_BLOCKS.has(node.type)) out += '\n'
  }
  walk(doc)
  return out.replace(/\n{3,}/g, '\n\n').trim()
}

// The bare text content (texts, a newline per hard break and after each block) that a timeline
// saved inside a rich document is recovered from.
export function documentTextContent(doc: RichNode): string {
  let out = ''
  const walk = (node: RichNode) => {
    if (node.type === 'text') out += typeof node.text === 'string' ? node.text : ''
    else if (node.type === 'hardBreak') out += '\n'
    if (Array.isArray(node.content)) for (const child of node.content) if (isNode(child)) walk(child)
    if (LINE_BLOCKS.has(node.type)) out += '\n'
  }
  walk(doc)
  return out
}
