// The timeline form: "zq-timeline-v1:" followed by {version: 1, entries}, a note made of dated
// records kept newest first, and the readable text of any stored string.
import { documentPlainText, documentTextContent, isObject, isRichNote, parseRichNote, readRichDocument, type RichNode } from './document'
import { isValidTodoId, normalizeTextReferences, type ReferenceRange } from './references'

export const TIMELINE_PREFIX = 'zq-timeline-v1:'
export const ENTRY_TEXT_LIMIT = 2000
const BOM = '\uFEFF'
const ADVANCED_LIMIT = 8
const ADVANCED_STATUS = new Set(['scheduled', 'fired', 'dismissed'])
const ADVANCED_KIND = new Set(['advance', 'follow_up', 'custom'])

export interface AdvancedReminder {
  id: string
  todoId: string
  remindAt: string
  status: 'scheduled' | 'fired' | 'dismissed'
  kind: 'advance' | 'follow_up' | 'custom'
  [key: string]: unknown
}

export interface TimelineRecord {
  id: string
  text: string
  createdAt: string
  title?: string
  titleReferences?: ReferenceRange[]
  linkedTodoId?: string
  richContent?: string
  richContentMode?: 'body'
  updatedAt?: string
  remindAt?: string
  reminderFired?: boolean
  advancedReminders?: AdvancedReminder[]
  archivedAt?: string
  archiveRestoredAt?: string
  noteReferences?: ReferenceRange[]
}

export interface Timeline {
  version: 1
  entries: TimelineRecord[]
}

const withoutBom = (text: string) => (text.startsWith(BOM) ? text.slice(1) : text)

function holdsTimeline(candidate: string): boolean {
  if (!candidate.startsWith(TIMELINE_PREFIX)) return false
  try {
    const value = JSON.parse(candidate.slice(TIMELINE_PREFIX.length)) as unknown
    return isObject(value) && value.version === 1 && Array.isArray(value.entries)
  } catch {
    return false
  }
}

// The timeline string a stored text holds, also one once saved inside a rich document; else null.
export function timelineText(text: unknown): string | null {
  if (typeof text !== 'string') return null
  const bare = withoutBom(text)
  if (bare.startsWith(TIMELINE_PREFIX)) return bare
  if (!isRichNote(bare)) return null
  // Only a document whose text begins with the prefix can hold one: its first texts are read
  // without parsing the whole document.
  if (!mayOpenWithTimeline(bare)) return null
  const doc = readRichDocument(bare)
  if (!doc) return null
  const content = withoutBom(documentTextContent(doc)).trim()
  for (const candidate of [content, content.replace(/\n/g, '')]) if (holdsTimeline(candidate)) return candidate
  return null
}

export const isTimelineNote = (text: unknown) => timelineText(text) !== null

const TEXT_VALUE = /"text":"((?:[^"\\]|\\.)*)"/g
// The document's texts in order (lines joined, white space and a mark dropped at the start) until
// there are enough to compare with the prefix; any other node that could carry text keeps the answer
// open.
function mayOpenWithTimeline(stored: string): boolean {
  let head = ''
  TEXT_VALUE.lastIndex = 0
  for (let match = TEXT_VALUE.exec(stored); match; match = TEXT_VALUE.exec(stored)) {
    const before = stored.slice(0, match.index)
    if (before.includes('"label"') || before.includes('"fileName"')) return true
    try {
      head += JSON.parse(`"${match[1]}"`) as string
    } catch {
      return true
    }
    const start = withoutBom(head.replace(/^[\s\uFEFF]+/u, ''))
    if (start.length >= TIMELINE_PREFIX.length) return start.startsWith(TIMELINE_PREFIX)
    if (!TIMELINE_PREFIX.startsWith(start.replace(/\n/g, ''))) return false
  }
  return true
}

function asText(value: unknown): string | undefined {
  if (typeof value === 'string') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return undefined
}

const filled = (value: unknown) => {
  const text = asText(value)
  return text ? text : undefined
}

function advancedReminders(value: unknown, recordId: string): AdvancedReminder[] {
  if (!Array.isArray(value)) return []
  return value
    .filter(
      (r): r is AdvancedReminder =>
        isObject(r) &&
        typeof r.id === 'string' &&
        r.todoId === recordId &&
        typeof r.remindAt === 'string' &&
        !Number.isNaN(Date.parse(r.remindAt)) &&
        ADVANCED_STATUS.has(r.status as string) &&
        ADVANCED_KIND.has(r.kind as string),
    )
    .slice(0, ADVANCED_LIMIT)
    .map((r) => ({ ...r }))
}

// One stored record with its fields checked one by one; null when it has no id or time.
export function normalizeTimelineRecord(value: unknown): TimelineRecord | null {
  if (!isObject(value)) return null
  const id = asText(value.id)
  const createdAt = asText(value.createdAt)
  if (!id?.trim() || !createdAt?.trim()) return null
  const text = asText(value.text) ?? ''
  const record: TimelineRecord = { id, text, createdAt }
  const title = asText(value.title)
  if (title?.trim()) {
    record.title = title
    const titleReferences = normalizeTextReferences(title, value.titleReferences)
    if (titleReferences.length) record.titleReferences = titleReferences
  }
  if (isValidTodoId(value.linkedTodoId)) record.linkedTodoId = value.linkedTodoId
  if (isRichNote(value.richContent)) {
    record.richContent = value.richContent
    if (value.richContentMode === 'body') record.richContentMode = 'body'
  }
  const updatedAt = filled(value.updatedAt)
  if (updatedAt) record.updatedAt = updatedAt
  const remindAt = filled(value.remindAt)
  if (remindAt) record.remindAt = remindAt
  if (value.reminderFired === true) record.reminderFired = true
  const advanced = advancedReminders(value.advancedReminders, id)
  if (advanced.length) record.advancedReminders = advanced
  const archivedAt = filled(value.archivedAt)
  if (archivedAt) record.archivedAt = archivedAt
  const archiveRestoredAt = filled(value.archiveRestoredAt)
  if (archiveRestoredAt) record.archiveRestoredAt = archiveRestoredAt
  const noteReferences = normalizeTextReferences(text, value.noteReferences)
  if (noteReferences.length) record.noteReferences = noteReferences
  return record
}

const newestFirst = (a: TimelineRecord, b: TimelineRecord) =>
  a.createdAt !== b.createdAt ? (a.createdAt < b.createdAt ? 1 : -1) : a.id === b.id ? 0 : a.id < b.id ? 1 : -1

export function parseTimeline(text: unknown): Timeline {
  const found = timelineText(text)
  if (found === null) return { version: 1, entries: [] }
  let value: unknown
  try {
    value = JSON.parse(found.slice(TIMELINE_PREFIX.length))
  } catch {
    return { version: 1, entries: [] }
  }
  if (!isObject(value) || value.version !== 1 || !Array.isArray(value.entries)) return { version: 1, entries: [] }
  const entries = value.entries.map(normalizeTimelineRecord).filter((r): r is TimelineRecord => r !== null)
  return { version: 1, entries: entries.sort(newestFirst) }
}

export const serializeTimeline = (timeline: Timeline) =>
  `${TIMELINE_PREFIX}${JSON.stringify({ version: 1, entries: [...timeline.entries].sort(newestFirst) })}`

export const emptyTimelineText = () => serializeTimeline({ version: 1, entries: [] })

const pad = (value: number, width = 2) => String(value).padStart(width, '0')

// Local time without a zone offset, with milliseconds.
export const localIsoTime = (t: Date) =>
  `${pad(t.getFullYear(), 4)}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}T${pad(t.getHours())}:${pad(t.getMinutes())}:${pad(t.getSeconds())}.${pad(t.getMilliseconds(), 3)}`

export const newRecordId = () => crypto.randomUUID().replace(/-/g, '').toLowerCase()

export function newTimelineEntry(text: string, createdAt: Date | string = new Date(), remindAt?: string): TimelineRecord {
  const record: TimelineRecord = {
    id: newRecordId(),
    text: [...text].slice(0, ENTRY_TEXT_LIMIT).join(''),
    createdAt: typeof createdAt === 'string' ? createdAt : localIsoTime(createdAt),
  }
  if (remindAt) {
    record.remindAt = remindAt
    record.reminderFired = false
  }
  return record
}

// One paragraph per line; a range that lies inside its line becomes a reference node.
function referencedParagraphs(text: string, ranges: readonly ReferenceRange[] | undefined): RichNode[] {
  const blocks: RichNode[] = []
  let lineStart = 0
  for (const line of text.split('\n')) {
    const lineEnd = lineStart + line.length
    const content: RichNode[] = []
    let at = lineStart
    for (const range of ranges ?? []) {
      if (range.from < lineStart || range.to > lineEnd || range.from < at) continue
      if (range.from > at) content.push({ type: 'text', text: text.slice(at, range.from) })
      const { from: _from, to: _to, ...attrs } = range
      content.push({ type: 'noteReference', attrs })
      at = range.to
    }
    if (lineEnd > at) content.push({ type: 'text', text: text.slice(at, lineEnd) })
    blocks.push(content.length ? { type: 'paragraph', content } : { type: 'paragraph' })
    lineStart = lineEnd + 1
  }
  return blocks
}

const blocksOf = (text: string) => parseRichNote(text).content ?? []
const isEmptyParagraph = (blocks: readonly RichNode[]) => blocks.length === 1 && blocks[0]!.type === 'paragraph' && !blocks[0]!.content?.length

export function timelineEntryDocument(record: TimelineRecord): RichNode {
  if (record.richContent && record.richContentMode === 'body') return parseRichNote(record.richContent)
  const body = isRichNote(record.text) ? blocksOf(record.text) : referencedParagraphs(record.text, record.noteReferences)
  const content = [...body, ...(record.richContent ? blocksOf(record.richContent) : [])]
  return { type: 'doc', content: content.length ? content : [{ type: 'paragraph' }] }
}

export function timelineEntryDocumentWithTitle(record: TimelineRecord): RichNode {
  const body = timelineEntryDocument(record).content ?? []
  const title = record.title?.trim() ? referencedParagraphs(record.title, record.titleReferences) : []
  const content = [...title, ...(title.length && isEmptyParagraph(body) ? [] : body)]
  return { type: 'doc', content: content.length ? content : [{ type: 'paragraph' }] }
}

// The readable text of any stored string: a timeline's records, a document's text, or the text itself.
export function richNotePlainText(text: unknown): string {
  if (isTimelineNote(text)) return timelinePlainText(text)
  return documentPlainText(parseRichNote(text))
}

export const timelineEntryBodyText = (record: TimelineRecord) => (isRichNote(record.text) ? richNotePlainText(record.text) : record.text)

const attachedPlainText = (record: TimelineRecord) =>
  record.richContent && record.richContentMode !== 'body' ? richNotePlainText(record.richContent) : ''

export function timelineEntrySearchText(record: TimelineRecord): string {
  return [record.title ?? '', timelineEntryBodyText(record), attachedPlainText(record)]
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .join('\n')
}

export function timelineEntryTitle(record: TimelineRecord): string {
  const candidates = [record.title ?? '', timelineEntryBodyText(record), record.richContent ? richNotePlainText(record.richContent) : '']
  for (const candidate of candidates) {
    const title = candidate.replace(/\s+/g, ' ').trim()
    if (title) return title
  }
  return ''
}

export const timelinePlainText = (text: unknown) => parseTimeline(text).entries.map(timelineEntrySearchText).join('\n')

export function firstTimelineEntryTitle(text: unknown): string {
  const first = parseTimeline(text).entries[0]
  return first ? timelineEntryTitle(first) : ''
}
