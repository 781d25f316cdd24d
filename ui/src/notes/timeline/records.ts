// The rules of the composer, the edit card and a record's to-do: what may be saved, what is written.
import { localTimeText, parseTime } from '../../model/dates'
import { documentPlainText, isRichNote, parseRichNote, type RichNode } from '../../model/rich-note/document'
import { ENTRY_TEXT_LIMIT, timelineEntryDocumentWithTitle, timelineEntrySearchText, type TimelineRecord } from '../../model/rich-note/timeline'
import { serializeRichNote } from '../../model/rich-note/document'
import { codePoints } from '../../model/text'

export const TEXTS = {
  tooLong: '记录正文最多 2000 字',
  pastReminder: '请选择未来的提醒时间',
  emptyTodo: '请先填写要生成待办的记录内容',
  invalidTodo: '请先检查记录内容、日期及提醒时间',
  usageWarning: '此时间轴附件已达 500 MB，建议分拆便签。',
  todoTitleLong: '待办标题最多 100 个字',
  todoRemarkLong: '详情备注最多 5000 个字',
  listGone: '所选清单已移除，请重新选择',
  noTime: '请选择记录时间',
  failed: '操作未完成，请重试',
} as const

export const TIMELINE_WARNING_BYTES = 524_288_000
export const REMINDER_LEAD_MS = 6 * 60_000
const TODO_TITLE_LIMIT = 100
const TODO_REMARK_LIMIT = 5000

const onlyPlainParagraphs = (doc: RichNode) =>
  (doc.content ?? []).every((block) => block.type === 'paragraph' && (block.content ?? []).every((n) => n.type === 'text' && !n.marks?.length))

// A draft's plain text, and whether it carries formatting worth keeping as rich content.
export function draftText(content: string): { text: string; formatted: boolean } {
  if (!isRichNote(content)) return { text: content, formatted: false }
  const doc = parseRichNote(content)
  if (onlyPlainParagraphs(doc)) return { text: (doc.content ?? []).map((b) => (b.content ?? []).map((n) => n.text ?? '').join('')).join('\n'), formatted: false }
  return { text: documentPlainText(doc), formatted: true }
}

const hasContent = (draft: { text: string; formatted: boolean }) => draft.text.trim() !== '' || draft.formatted

// The minute a time text falls in, for comparing field values.
const minuteOf = (value: string | null | undefined) => {
  const t = parseTime(value)
  return t ? Math.floor(t.getTime() / 60_000) : null
}

export function reminderError(remind: boolean, remindAt: string | null, now: Date): string {
  if (!remind) return ''
  const at = parseTime(remindAt)
  return at && at.getTime() > now.getTime() ? '' : TEXTS.pastReminder
}

export interface ComposerState {
  content: string
  readOnly: boolean
  remind: boolean
  remindAt: string | null
}

// Empty when the composer may save; the reason otherwise (blank content has no text of its own).
export function composerBlock(state: ComposerState, now: Date): string | null {
  if (state.readOnly) return null
  const draft = draftText(state.content)
  if (!hasContent(draft)) return null
  if (codePoints(draft.text).length > ENTRY_TEXT_LIMIT) return TEXTS.tooLong
  return reminderError(state.remind, state.remindAt, now)
}

// The reminder a switched-on reminder starts at: the record time when ahead, else six minutes on.
export function defaultReminder(recordTime: string | null, now: Date): string {
  const at = parseTime(recordTime)
  if (at && at.getTime() > now.getTime()) return localTimeText(at)
  const soon = new Date(now.getTime() + REMINDER_LEAD_MS)
  soon.setSeconds(0, 0)
  return localTimeText(soon)
}

export const recordDocumentText = (record: TimelineRecord) => serializeRichNote(timelineEntryDocumentWithTitle(record))

export interface EditForm {
  content: string
  time: string
  remind: boolean
  remindAt: string | null
  advancedReminders?: readonly unknown[]
}

export function editError(record: TimelineRecord, form: EditForm, now: Date): string {
  const draft = draftText(form.content)
  if (!hasContent(draft)) return TEXTS.invalidTodo
  if (codePoints(draft.text).length > ENTRY_TEXT_LIMIT) return TEXTS.tooLong
  if (!parseTime(form.time)) return TEXTS.noTime
  if (form.remind && !(record.remindAt && form.remindAt === record.remindAt)) return reminderError(true, form.remindAt, now)
  return ''
}

// What the store is told on saving an edit: the time and reminder kept exactly when untouched, the
// body only when it changed.
export function editDetails(record: TimelineRecord, form: EditForm, originalContent: string): Record<string, unknown> {
  const sameMinute = minuteOf(form.time) !== null && minuteOf(form.time) === minuteOf(record.createdAt)
  const details: Record<string, unknown> = {
    createdAt: sameMinute ? record.createdAt : form.time,
    remind: form.remind,
    remindAt: form.remind ? (record.remindAt && minuteOf(form.remindAt) === minuteOf(record.remindAt) ? record.remindAt : form.remindAt) : null,
    advancedReminders: form.remind ? [...(form.advancedReminders ?? [])] : [],
  }
  if (form.content !== originalContent) {
    const draft = draftText(form.content)
    Object.assign(details, {
      title: '',
      titleReferences: [],
      text: draft.text,
      richContent: draft.formatted ? form.content : '',
      noteReferences: [],
    })
    if (draft.formatted) details.richContentMode = 'body'
  }
  return details
}

export const todoTitleFromText = (text: string) => codePoints(text.trim()).slice(0, TODO_TITLE_LIMIT).join('')

export interface TodoDialogInput {
  title: string
  remarkText: string
  listId: string | null
  listIds: readonly string[]
}

export function todoDialogError(input: TodoDialogInput): string {
  if (codePoints(input.title.trim()).length > TODO_TITLE_LIMIT) return TEXTS.todoTitleLong
  if (codePoints(input.remarkText).length > TODO_REMARK_LIMIT) return TEXTS.todoRemarkLong
  if (input.listId && !input.listIds.includes(input.listId)) return TEXTS.listGone
  return ''
}

export const isLimitError = (message: string) => message.startsWith('最多关联 5 项') || message.startsWith('所选对象已关联 5 项')

export const errorText = (error: unknown) => String(error instanceof Error ? error.message : error).replace(/^Error:\s*/, '') || TEXTS.failed

export const recordSearchText = timelineEntrySearchText

// A record's card shows the read-only editor when its body is more than plain text.
export const showsRichBody = (record: TimelineRecord) =>
  isRichNote(record.text) || !!record.richContent || !!record.noteReferences?.length || !!record.titleReferences?.length

export const usageWarns = (bytes: number | null) => bytes !== null && bytes >= TIMELINE_WARNING_BYTES
