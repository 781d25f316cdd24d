// The text exports of to-dos and notes: CSV for spreadsheets, an HTML table that Excel opens as a
// workbook, plain text, and an iCalendar file of scheduled to-dos. Pure functions of the records.
import { escapeHtml, exportScheduleText, formatExportTime, priorityOf, type ExportTodo, type ExportTodoItem } from '../../model/rich-note/html'
import { isTimelineNote, parseTimeline, richNotePlainText, timelineEntrySearchText } from '../../model/rich-note/timeline'

export type TagNames = ReadonlyMap<string, string> | Readonly<Record<string, string>>

export interface ExportNoteRecord {
  title?: string
  content?: string
  isArchived?: boolean
  createdAt?: string
  updatedAt?: string | null
  archivedAt?: string | null
}

export const EMPTY_TODOS_TEXT = '没有可导出的待办。\r\n'
export const EMPTY_NOTES_TEXT = '没有可导出的便签。\r\n'
const CRLF = '\r\n'
const UNTITLED = '未命名便签'

const KEPT_EXTENSIONS = new Set(['html', 'pdf', 'docx', 'csv', 'xls', 'ics'])
// The file extension of an export format: the window's "text" and anything unknown are plain text.
export const exportExtension = (format: string) => (KEPT_EXTENSIONS.has(format) ? format : 'txt')

// --- shared value texts

const tagNameMap = (tags: TagNames): ReadonlyMap<string, string> => (tags instanceof Map ? tags : new Map(Object.entries(tags)))

export const tagsText = (item: ExportTodoItem, tags: ReadonlyMap<string, string>) =>
  (item.tagIds ?? [])
    .map((id) => (tags.has(id) ? tags.get(id)! : id))
    .filter((name) => name !== '')
    .join('、')

const stateText = (item: ExportTodoItem) => (item.isDone ? '已完成' : '未完成')
const stepsText = (todo: ExportTodo) => (todo.steps ?? []).map((step) => `${step.isDone ? '[完成]' : '[未完成]'}${step.title ?? ''}`).join('；')
const notesOf = (item: ExportTodoItem) => (typeof item.notes === 'string' ? item.notes : '')

interface NoteRow {
  entryTime: string
  text: string
}

// A timeline note gives one row per record (one empty row without any), every other note one row.
function noteRows(note: ExportNoteRecord): NoteRow[] {
  if (!isTimelineNote(note.content)) return [{ entryTime: '', text: richNotePlainText(note.content ?? '') }]
  const entries = parseTimeline(note.content).entries
  if (entries.length === 0) return [{ entryTime: '', text: '' }]
  return entries.map((record) => ({ entryTime: formatExportTime(record.createdAt), text: timelineEntrySearchText(record) }))
}

const noteStateText = (note: ExportNoteRecord) => (note.isArchived ? '已归档' : '未归档')

// --- CSV

const FORMULA_START = /^[ \t\r\n]*[=+\-@]/
const NEEDS_QUOTES = /[",\n\r]/
const DATE_TEXT = /^\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2})?$/

// A leading apostrophe keeps a spreadsheet from reading the text as a formula.
const formulaGuarded = (text: string) => (FORMULA_START.test(text) ? `'${text}` : text)

export function csvCell(text: string): string {
  const guarded = formulaGuarded(text)
  return NEEDS_QUOTES.test(guarded) ? `"${guarded.replace(/"/g, '""')}"` : guarded
}

// A date as a formula that shows the text, so that spreadsheets neither convert nor reformat it.
export const csvDateCell = (text: string) => (DATE_TEXT.test(text) ? `"=""${text}"""` : csvCell(text))

type Cell = { text: string; date?: boolean; rows?: number }

const csvDocument = (header: readonly string[], rows: readonly (readonly Cell[])[]) =>
  '\ufeff' + [header.join(','), ...rows.map((row) => row.map((cell) => (cell.date ? csvDateCell(cell.text) : csvCell(cell.text))).join(','))].join(CRLF) + CRLF

export const TODO_HEADER = ['标题', '状态', '安排日期', '提醒', '优先级', '标签', '详情', '子任务', '创建时间', '完成时间'] as const
export const NOTE_HEADER = ['标题', '状态', '记录时间', '正文', '创建时间', '更新时间', '归档时间'] as const

function todoCells(todo: ExportTodo, tags: ReadonlyMap<string, string>): Cell[] {
  return [
    { text: todo.title ?? '' },
    { text: stateText(todo) },
    { text: exportScheduleText(todo) },
    { text: formatExportTime(todo.remindAt), date: true },
    { text: priorityOf(todo.priority ?? 0).label },
    { text: tagsText(todo, tags) },
    { text: notesOf(todo) },
    { text: stepsText(todo) },
    { text: formatExportTime(todo.createdAt), date: true },
    { text: formatExportTime(todo.completedAt), date: true },
  ]
}

// The rows of one note; the first carries the note's own columns, spanning the others in XLS.
function noteCells(note: ExportNoteRecord): Cell[][] {
  const rows = noteRows(note)
  const span = rows.length
  const own = (text: string, date = false): Cell => ({ text, date, rows: span })
  return rows.map((row, index) => {
    const entry = [{ text: row.entryTime, date: true }, { text: row.text }]
    if (index > 0) return [{ text: '' }, { text: '' }, ...entry, { text: '', date: true }, { text: '', date: true }, { text: '', date: true }]
    return [
      own(note.title ?? ''),
      own(noteStateText(note)),
      ...entry,
      own(formatExportTime(note.createdAt), true),
      own(formatExportTime(note.updatedAt), true),
      own(formatExportTime(note.archivedAt), true),
    ]
  })
}

// --- XLS (an HTML table)

export const XLS_STYLE_SHEET =
  'body{font-family:Arial,"Microsoft YaHei",sans-serif}table{border-collapse:collapse;table-layout:fixed}' +
  'th,td{border:1px solid #ddd;padding:6px 8px;vertical-align:top;white-space:pre-wrap;overflow-wrap:anywhere;word-wrap:break-word;mso-number-format:"\\@"}' +
  'th{background:#f6efe5}'

const XLS_ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }
const xlsEscape = (text: string) => text.replace(/[&<>"]/g, (c) => XLS_ESCAPES[c]!)

export function columnWidth(header: string): number {
  if (/时间|日期|提醒/.test(header)) return 184
  if (/正文|详情|子任务/.test(header)) return 340
  if (header.includes('标题')) return 240
  return 120
}

// Rows whose cells span more than one row leave the covered cells out of the rows below.
function xlsDocument(title: string, header: readonly string[], rows: readonly (readonly Cell[])[]): string {
  const cols = header.map((text) => `<col width="${columnWidth(text)}" style="width:${columnWidth(text)}px">`).join('')
  const head = `<tr>${header.map((text) => `<th>${xlsEscape(text)}</th>`).join('')}</tr>`
  const covered = header.map(() => 0)
  const body = rows
    .map((row) => {
      const cells = row.map((cell, column) => {
        if (covered[column]! > 0) {
          covered[column]!--
          return ''
        }
        const span = cell.rows ?? 1
        if (span > 1) covered[column] = span - 1
        // Spreadsheets other than Excel read a table cell's formula despite x:str: guarded as in CSV.
        return `<td x:str${span > 1 ? ` rowspan="${span}"` : ''}>${xlsEscape(formulaGuarded(cell.text))}</td>`
      })
      return `<tr>${cells.join('')}</tr>`
    })
    .join('')
  return (
    '<!doctype html><html xmlns:x="urn:schemas-microsoft-com:office:excel"><head><meta charset="utf-8">' +
    `<title>${xlsEscape(title)}</title><style>${XLS_STYLE_SHEET}</style></head>` +
    `<body><table><colgroup>${cols}</colgroup><thead>${head}</thead><tbody>${body}</tbody></table></body></html>`
  )
}

// --- plain text

const plainDocument = (lines: readonly string[]) => lines.join(CRLF).trim() + CRLF

function todosPlainText(todos: readonly ExportTodo[], tags: ReadonlyMap<string, string>): string {
  if (todos.length === 0) return EMPTY_TODOS_TEXT
  const lines = ['Quorvelle - 待办导出', '']
  for (const todo of todos) {
    lines.push(`[${stateText(todo)}] ${todo.title ?? ''}`)
    lines.push(`安排日期：${exportScheduleText(todo) || '待安排'}`)
    if (todo.remindAt) lines.push(`提醒：${formatExportTime(todo.remindAt)}`)
    lines.push(`优先级：${priorityOf(todo.priority ?? 0).label}`)
    const tagText = tagsText(todo, tags)
    if (tagText) lines.push(`标签：${tagText}`)
    const notes = notesOf(todo).trim()
    if (notes) lines.push(`详情：${notes}`)
    if (todo.steps?.length) {
      lines.push('子任务：')
      for (const step of todo.steps) lines.push(`  ${step.isDone ? '[完成]' : '[未完成]'} ${step.title ?? ''}`)
    }
    lines.push('')
  }
  return plainDocument(lines)
}

function notePlainBody(note: ExportNoteRecord): string {
  if (!isTimelineNote(note.content)) return richNotePlainText(note.content ?? '')
  return parseTimeline(note.content)
    .entries.map((record) => `记录时间：${formatExportTime(record.createdAt)}\n${timelineEntrySearchText(record)}`)
    .join('\n\n')
}

function notesPlainText(notes: readonly ExportNoteRecord[]): string {
  if (notes.length === 0) return EMPTY_NOTES_TEXT
  const lines = ['Quorvelle - 便签导出', '']
  for (const note of notes) {
    lines.push(`[${noteStateText(note)}] ${note.title?.trim() ? note.title : UNTITLED}`)
    lines.push(`更新时间：${formatExportTime(note.updatedAt || note.createdAt)}`)
    const body = notePlainBody(note).trim()
    if (body) lines.push(body)
    lines.push('')
  }
  return plainDocument(lines)
}

// --- iCalendar

export const ICS_UID_SUFFIX = 'todo.quorvelle.invalid'

export const icsEscape = (text: string) => text.replace(/[\\;,]/g, (c) => `\\${c}`).replace(/\r\n|\r|\n/g, '\\n')

const utcStamp = (now: Date) => now.toISOString().replace(/\.\d{3}Z$/, 'Z').replace(/[-:]/g, '')
const compact = (value: string) => value.slice(0, 19).replace(/[-:]/g, '')
const DAY = /^\d{4}-\d{2}-\d{2}/

function dayAfter(day: string): string {
  const [y, m, d] = day.split('-').map(Number) as [number, number, number]
  const next = new Date(Date.UTC(y, m - 1, d + 1))
  return next.toISOString().slice(0, 10)
}

function eventLines(todo: ExportTodo, stamp: string): string[] {
  const start = typeof todo.dueDate === 'string' ? todo.dueDate : ''
  if (!DAY.test(start)) return []
  const end = typeof todo.dueEndDate === 'string' && DAY.test(todo.dueEndDate) ? todo.dueEndDate : null
  const lines = ['BEGIN:VEVENT', `UID:${todo.id}@${ICS_UID_SUFFIX}`, `DTSTAMP:${stamp}`]
  if (todo.scheduleHasTime) {
    lines.push(`DTSTART:${compact(start)}`, `DTEND:${compact(end ?? start)}`)
  } else {
    const first = start.slice(0, 10)
    const last = (end ?? start).slice(0, 10)
    const [from, to] = first <= last ? [first, last] : [last, first]
    lines.push(`DTSTART;VALUE=DATE:${from.replace(/-/g, '')}`, `DTEND;VALUE=DATE:${dayAfter(to).replace(/-/g, '')}`)
  }
  lines.push(`SUMMARY:${icsEscape(todo.title ?? '')}`)
  const description = [notesOf(todo).trim(), stepsText(todo).replace(/；/g, '\n')].filter((part) => part !== '').join('\n')
  if (description) lines.push(`DESCRIPTION:${icsEscape(description)}`)
  if (todo.isDone) lines.push('STATUS:COMPLETED')
  lines.push('END:VEVENT')
  return lines
}

function todosCalendar(todos: readonly ExportTodo[], now: Date): string {
  const stamp = utcStamp(now)
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Quorvelle//Export//CN', 'CALSCALE:GREGORIAN', 'METHOD:PUBLISH']
  for (const todo of todos) lines.push(...eventLines(todo, stamp))
  lines.push('END:VCALENDAR')
  return lines.join(CRLF) + CRLF
}

// --- the writers

export function writeTodosText(todos: readonly ExportTodo[], format: string, tagNamesById: TagNames = new Map(), now: Date = new Date()): string {
  const tags = tagNameMap(tagNamesById)
  switch (format) {
    case 'csv':
      return csvDocument(TODO_HEADER, todos.map((todo) => todoCells(todo, tags)))
    case 'xls':
      return xlsDocument('Quorvelle待办导出', TODO_HEADER, todos.map((todo) => todoCells(todo, tags)))
    case 'ics':
      return todosCalendar(todos, now)
    default:
      return todosPlainText(todos, tags)
  }
}

export function writeNotesText(notes: readonly ExportNoteRecord[], format: string): string {
  switch (format) {
    case 'csv':
      return csvDocument(NOTE_HEADER, notes.flatMap(noteCells))
    case 'xls':
      return xlsDocument('Quorvelle便签导出', NOTE_HEADER, notes.flatMap(noteCells))
    default:
      return notesPlainText(notes)
  }
}
