// Rich documents as safe, self-contained HTML (exports, the printable document, copied pictures):
// every text and attribute is escaped, colours, sizes and fonts are filtered, pictures come inlined
// from an image map, and only web and mail links survive.
import { isObject, parseRichNote, type RichMark, type RichNode } from './document'
import { isTimelineNote, parseTimeline, timelineEntryDocument, type TimelineRecord } from './timeline'

export const NOTE_IMAGE_MISSING = '便签图片未完整读取，请等待图片保存完成后重试'
export const EXPORT_CONTENT_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'"
export const EXPORT_STYLE_SHEET =
  "@page{size:A4;margin:18mm}*{box-sizing:border-box}body{margin:24px auto;padding:0 20px;max-width:860px;font:14px/1.7 'Microsoft YaHei',sans-serif;color:#222;background:white;overflow-wrap:anywhere}" +
  'img{max-width:100%;height:auto;vertical-align:middle}p{white-space:pre-wrap}article{padding:20px 0;border-bottom:1px solid #ddd}h1{font-size:24px}h1,h2,h3{break-after:avoid}' +
  'pre{white-space:pre-wrap;background:#f4f4f4;padding:12px}blockquote{border-left:3px solid #bbb;margin-left:0;padding-left:16px}table{border-collapse:collapse;width:100%}' +
  'td,th{border:1px solid #ccc;padding:6px}.metadata{color:#666;font-size:12px}.task{list-style:none}.timeline-entry{margin:18px 0}nav{padding:12px 0}' +
  '@media print{body{max-width:none;margin:0;padding:0}article+article{break-before:page}img{max-height:245mm;object-fit:contain}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}'

// Stored picture id -> data URL of the picture.
export type ImageMap = ReadonlyMap<string, string> | Readonly<Record<string, string>>

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

export const escapeHtml = (value: unknown) => (value === null || value === undefined ? '' : String(value)).replace(/[&<>"']/g, (c) => ESCAPES[c]!)

const COLOR = [/^#[0-9a-f]{3,8}$/i, /^rgba?\([\d.,%\s]*\)$/i, /^[a-z]{1,24}$/i]
const FONT_FAMILY = /^[A-Za-z0-9_\s,\-\u4e00-\u9fff]{1,100}$/
const FONT_SIZE = /^\d{1,3}(\.\d+)?(px|pt)$/
const DATA_URL = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=]+$/
const LINK = /^(https?|mailto):/i
const BLOCK_ALIGN = new Set(['left', 'right', 'center', 'justify'])
const CELL_ALIGN = new Set(['left', 'center', 'right'])
const IMAGE_WIDTH_CAP = 12000

export const safeCssColor = (value: unknown): string => (typeof value === 'string' && COLOR.some((re) => re.test(value)) ? value : '')

export function textStyleCss(attrs: Record<string, unknown> | undefined): string {
  const css: string[] = []
  const color = safeCssColor(attrs?.color)
  if (color) css.push(`color:${color}`)
  const background = safeCssColor(attrs?.backgroundColor)
  if (background) css.push(`background-color:${background}`)
  if (typeof attrs?.fontFamily === 'string' && FONT_FAMILY.test(attrs.fontFamily)) css.push(`font-family:${attrs.fontFamily}`)
  if (typeof attrs?.fontSize === 'string' && FONT_SIZE.test(attrs.fontSize)) css.push(`font-size:${attrs.fontSize}`)
  return css.join(';')
}

// Marks that become one plain element.
export const MARK_ELEMENTS: Readonly<Record<string, string>> = {
  bold: 'strong',
  italic: 'em',
  underline: 'u',
  strike: 's',
  code: 'code',
  subscript: 'sub',
  superscript: 'sup',
}

// Nodes that become one element around their children.
export const NODE_ELEMENTS: Readonly<Record<string, string>> = {
  paragraph: 'p',
  bulletList: 'ul',
  orderedList: 'ol',
  listItem: 'li',
  taskList: 'ul',
  blockquote: 'blockquote',
  codeBlock: 'pre',
  table: 'table',
  tableRow: 'tr',
  tableCell: 'td',
  tableHeader: 'th',
}

function wrapMark(html: string, mark: RichMark): string {
  const element = MARK_ELEMENTS[mark.type]
  if (element) return `<${element}>${html}</${element}>`
  switch (mark.type) {
    case 'textStyle':
      return `<span style="${escapeHtml(textStyleCss(mark.attrs))}">${html}</span>`
    case 'highlight': {
      const color = safeCssColor(mark.attrs?.color)
      return color ? `<mark style="background-color:${escapeHtml(color)}">${html}</mark>` : `<mark>${html}</mark>`
    }
    case 'link': {
      const href = mark.attrs?.href
      return typeof href === 'string' && LINK.test(href) ? `<a href="${escapeHtml(href)}" rel="noopener noreferrer">${html}</a>` : html
    }
    default:
      return html
  }
}

function imageSource(images: ImageMap, id: unknown): string {
  const url = typeof id !== 'string' ? undefined : images instanceof Map ? images.get(id) : Object.hasOwn(images, id) ? (images as Record<string, string>)[id] : undefined
  if (typeof url !== 'string' || !DATA_URL.test(url)) throw new Error(NOTE_IMAGE_MISSING)
  return url
}

function imageHtml(node: RichNode, images: ImageMap): string {
  const attrs = node.attrs ?? {}
  const src = imageSource(images, attrs.attachmentId)
  const alt = typeof attrs.alt === 'string' && attrs.alt ? attrs.alt : '便签图片'
  const width = attrs.width
  const style = typeof width === 'number' && Number.isFinite(width) && width > 0 ? ` style="width:${Math.min(width, IMAGE_WIDTH_CAP)}px;max-width:100%;height:auto"` : ''
  return `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"${style}>`
}

const spanValue = (value: unknown) => (Number.isSafeInteger(value) && (value as number) >= 2 && (value as number) <= 999 ? (value as number) : null)

function cellAttributes(attrs: Record<string, unknown>): string {
  let out = ''
  const colspan = spanValue(attrs.colspan)
  if (colspan !== null) out += ` colspan="${colspan}"`
  const rowspan = spanValue(attrs.rowspan)
  if (rowspan !== null) out += ` rowspan="${rowspan}"`
  const css: string[] = []
  const background = safeCssColor(attrs.backgroundColor)
  if (background) css.push(`background-color:${escapeHtml(background)}`)
  if (CELL_ALIGN.has(attrs.textAlign as string)) css.push(`text-align:${attrs.textAlign as string}`)
  return css.length ? `${out} style="${css.join(';')}"` : out
}

const alignAttribute = (attrs: Record<string, unknown>) => (BLOCK_ALIGN.has(attrs.textAlign as string) ? ` style="text-align:${attrs.textAlign as string}"` : '')

function headingLevel(value: unknown): number {
  const level = Math.trunc(Number(value ?? 1))
  return Number.isFinite(level) ? Math.min(6, Math.max(1, level)) : 1
}

// The HTML of a document or of any node in it; throws when a picture is not in the image map.
export function renderNoteHtml(node: RichNode, images: ImageMap = new Map()): string {
  return renderWith(node, (picture) => imageHtml(picture, images))
}

// The same HTML for the program's own page, each picture drawn by `picture` (its node's attributes).
export const renderNoteHtmlWith = (node: RichNode, picture: (attrs: Record<string, unknown>) => string) =>
  renderWith(node, (image) => picture(isObject(image.attrs) ? image.attrs : {}))

function renderWith(node: RichNode, picture: (node: RichNode) => string): string {
  const attrs = isObject(node.attrs) ? node.attrs : {}
  switch (node.type) {
    case 'noteReference':
      return escapeHtml(attrs.label)
    case 'editorFile':
      return `<span>${escapeHtml(attrs.fileName)}</span>`
    case 'noteImage':
      return picture(node)
    case 'text':
      return (Array.isArray(node.marks) ? node.marks : [])
        .filter((mark): mark is RichMark => isObject(mark) && typeof mark.type === 'string')
        .reduce(wrapMark, escapeHtml(typeof node.text === 'string' ? node.text : ''))
    case 'hardBreak':
      return '<br>'
    case 'horizontalRule':
      return '<hr>'
  }
  const children = (Array.isArray(node.content) ? node.content : [])
    .filter((child): child is RichNode => isObject(child) && typeof child.type === 'string')
    .map((child) => renderWith(child, picture))
    .join('')
  if (node.type === 'heading') {
    const level = headingLevel(attrs.level)
    return `<h${level}${alignAttribute(attrs)}>${children}</h${level}>`
  }
  if (node.type === 'taskItem') return `<li class="task"${alignAttribute(attrs)}>${attrs.checked === true ? '☑' : '☐'} ${children}</li>`
  const element = NODE_ELEMENTS[node.type]
  if (!element) return children
  const extra = element === 'td' || element === 'th' ? cellAttributes(attrs) : alignAttribute(attrs)
  return `<${element}${extra}>${node.type === 'paragraph' && children === '' ? '<br>' : children}</${element}>`
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0')

export function formatExportTime(value: unknown): string {
  if (value === null || value === undefined || value === '') return ''
  if (typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value)) return value
  const t = value instanceof Date ? value : typeof value === 'string' || typeof value === 'number' ? new Date(value) : new Date(NaN)
  if (Number.isNaN(t.getTime())) return '时间未知'
  return `${pad(t.getFullYear(), 4)}-${pad(t.getMonth() + 1)}-${pad(t.getDate())} ${pad(t.getHours())}:${pad(t.getMinutes())}:${pad(t.getSeconds())}`
}

export interface Priority {
  value: number
  label: string
  name: string
  description: string
}

export const PRIORITIES: readonly Priority[] = [
  { value: 3, label: '高', name: '高优先级', description: '优先处理' },
  { value: 2, label: '中', name: '中优先级', description: '适时处理' },
  { value: 1, label: '低', name: '低优先级', description: '有空处理' },
  { value: 0, label: '无', name: '无优先级', description: '按列表顺序' },
]

export const priorityOf = (value: unknown): Priority => PRIORITIES.find((p) => p.value === value) ?? PRIORITIES[3]!

export interface ExportNote {
  title?: string
  content?: string
  isArchived?: boolean
  createdAt?: string
  updatedAt?: string
}

// The documents of a note: one per timeline record, or its single document.
export function timelineDocuments(note: ExportNote): RichNode[] {
  if (isTimelineNote(note.content)) return parseTimeline(note.content).entries.map(timelineEntryDocument)
  return [parseRichNote(note.content ?? '')]
}

const UNTITLED = '未命名便签'
const titleOf = (note: ExportNote) => escapeHtml(note.title?.trim() ? note.title : UNTITLED)

function recordSection(record: TimelineRecord, images: ImageMap): string {
  const title = record.title ? `<p><strong>${escapeHtml(record.title)}</strong></p>` : ''
  return `<section class="timeline-entry"><h3>${escapeHtml(formatExportTime(record.createdAt))}</h3>${title}${renderNoteHtml(timelineEntryDocument(record), images)}</section>`
}

function noteBody(note: ExportNote, images: ImageMap): string {
  if (isTimelineNote(note.content)) return parseTimeline(note.content).entries.map((record) => recordSection(record, images)).join('')
  return renderNoteHtml(parseRichNote(note.content ?? ''), images)
}

function noteArticle(note: ExportNote, index: number, body: string): string {
  const archived = note.isArchived ? '已归档 · ' : ''
  const stamp = escapeHtml(formatExportTime(note.updatedAt || note.createdAt))
  return `<article id="note-${index}"><h1>${titleOf(note)}</h1><p class="metadata">${archived}更新时间：${stamp}</p>${body}</article>`
}

function htmlDocument(notes: readonly ExportNote[], bodies: readonly string[], kindLabel: string): string {
  const articles = notes.map((note, i) => noteArticle(note, i, bodies[i]!)).join('')
  const nav =
    notes.length > 1
      ? `<nav><strong>${escapeHtml(kindLabel)}目录</strong><ol>${notes.map((note, i) => `<li><a href="#note-${i}">${titleOf(note)}</a></li>`).join('')}</ol></nav>`
      : ''
  return (
    '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">' +
    `<meta http-equiv="Content-Security-Policy" content="${EXPORT_CONTENT_POLICY}"><title>Quorvelle${escapeHtml(kindLabel)}导出</title>` +
    `<style>${EXPORT_STYLE_SHEET}</style></head><body>${nav}${articles}</body></html>`
  )
}

// A complete printable HTML document of the notes, with a table of contents for more than one.
export function renderNotesHtmlDocument(notes: readonly ExportNote[], images: ImageMap = new Map(), kindLabel = '便签'): string {
  return htmlDocument(notes, notes.map((note) => noteBody(note, images)), kindLabel)
}

export interface ExportTodoItem {
  id: string
  title?: string
  isDone?: boolean
  dueDate?: string | null
  dueEndDate?: string | null
  scheduleHasTime?: boolean
  remindAt?: string | null
  completedAt?: string | null
  priority?: number
  tagIds?: readonly string[]
  notes?: string
  parentStepId?: string | null
}

export interface ExportTodo extends ExportTodoItem {
  createdAt?: string
  updatedAt?: string | null
  steps?: readonly ExportTodoItem[]
}

export interface TodoRemarkData {
  // By the to-do or step itself, or by its id.
  remarks?: ReadonlyMap<unknown, RichNode>
  images?: ImageMap
}

export type ScheduleText = (item: ExportTodoItem) => string

// The schedule of an item as one line: its start, or its start and end joined by " - ".
export const exportScheduleText: ScheduleText = (item) =>
  [item.dueDate, item.dueEndDate && item.dueEndDate !== item.dueDate ? item.dueEndDate : null]
    .filter((end): end is string => !!end)
    .map(formatExportTime)
    .join(' - ')

const IDEOGRAPHIC_SPACE = '\u3000'
const line = (text: string): RichNode => ({ type: 'paragraph', content: [{ type: 'text', text }] })

function todoDocument(todo: ExportTodo, tagNames: ReadonlyMap<string, string>, remarks: TodoRemarkData['remarks'], scheduleText: ScheduleText): RichNode {
  const steps = todo.steps ?? []
  const stepIds = new Set(steps.map((step) => step.id))
  const visited = new Set<string>()
  const content: RichNode[] = []
  const visit = (item: ExportTodoItem, depth: number, isTodo: boolean) => {
    const key = `${isTodo ? 'todo' : 'step'}:${item.id}`
    if (visited.has(key)) return
    visited.add(key)
    const indent = IDEOGRAPHIC_SPACE.repeat(depth)
    const check = item.isDone ? '☑' : '☐'
    if (depth > 0) content.push({ type: 'heading', attrs: { level: Math.min(6, depth + 1) }, content: [{ type: 'text', text: `${indent}${check} ${item.title ?? ''}` }] })
    content.push(line(`${indent}状态：${item.isDone ? '已完成' : '未完成'}${IDEOGRAPHIC_SPACE}安排日期：${scheduleText(item) || '待安排'}`))
    if (item.remindAt) content.push(line(`${indent}提醒时间：${formatExportTime(item.remindAt)}`))
    if (item.completedAt) content.push(line(`${indent}完成时间：${formatExportTime(item.completedAt)}`))
    content.push(line(`${indent}优先级：${priorityOf(item.priority ?? 0).label}`))
    if (item.tagIds?.length) content.push(line(`${indent}标签：${item.tagIds.map((id) => tagNames.get(id) || id).join('、')}`))
    const remark = remarks?.get(item) ?? remarks?.get(item.id)
    if (remark) content.push(line('详情：'), ...(remark.content ?? []))
    else if (item.notes) content.push(line(`详情：${item.notes}`))
    const children = isTodo ? steps.filter((step) => !step.parentStepId || !stepIds.has(step.parentStepId)) : steps.filter((step) => step.parentStepId === item.id)
    for (const child of children) visit(child, depth + 1, false)
  }
  visit(todo, 0, true)
  for (const step of steps) visit(step, 1, false)
  return { type: 'doc', content }
}

// A complete printable HTML document of to-dos with their steps and remarks.
export function renderTodosHtmlDocument(
  todos: readonly ExportTodo[],
  tagNamesById: ReadonlyMap<string, string> | Readonly<Record<string, string>> = new Map(),
  remarkData: TodoRemarkData = {},
  scheduleText: ScheduleText = exportScheduleText,
): string {
  const tagNames = tagNamesById instanceof Map ? tagNamesById : new Map(Object.entries(tagNamesById))
  const images = remarkData.images ?? new Map()
  const notes: ExportNote[] = todos.map((todo) => ({ title: todo.title ?? '', isArchived: false, createdAt: todo.createdAt ?? '', updatedAt: todo.updatedAt ?? '' }))
  const bodies = todos.map((todo) => renderNoteHtml(todoDocument(todo, tagNames as ReadonlyMap<string, string>, remarkData.remarks, scheduleText), images))
  return htmlDocument(notes, bodies, '待办')
}
