// What the main panel hands the editor window: the payload read defensively (every key may be missing),
// the editable copy of its record, and the texts that depend on what is being edited.
import type { AdvancedReminder, TagRecord, TodoStep } from '../../model/records'
import type { DetailAssociation, DetailRecord, QuietHours, ScheduleBounds, TodoListOption } from '../../todo/detail/detail-types'

export interface NoteDraftSource {
  kind: 'note'
  id: string
  title: string
  entryId?: string
  noteTitle?: string
  timeline?: boolean
}

export interface EditorDisplay {
  fontFamily?: unknown
  fontSize?: unknown
  reading?: Record<string, unknown>
}

export interface TodoEditorPayload {
  todoId: string
  stepId: string | null
  record: DetailRecord
  newTask: boolean
  localRemarkDraft: boolean
  noteDraftSource: NoteDraftSource | null
  externalCalendar: Record<string, unknown> | null
  viewOnly: boolean
  readOnly: boolean
  canGoBack: boolean
  tags: TagRecord[]
  todoLists: TodoListOption[]
  parentListId: string | null
  parentTitle: string
  taskDepth: number
  scheduleBounds: ScheduleBounds | null
  repeatOccurrenceDates: string[]
  dateMode: string
  advancedReminders: AdvancedReminder[]
  quietHours: QuietHours
  associations: DetailAssociation[] | null
  searchKeyword: string
  sortMode: string
  completedSubtasksLast: boolean
  weekStartsOn: number
  themeId: unknown
  panelOpacityPercent: unknown
  display: EditorDisplay
  documentRevision: string
  reloadRequired: boolean
  completionTimeError: string
}

type Raw = Record<string, unknown>

const isObject = (value: unknown): value is Raw => !!value && typeof value === 'object' && !Array.isArray(value)
const text = (value: unknown, fallback = '') => (typeof value === 'string' ? value : fallback)
const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value.filter(isObject) as T[]) : [])
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T

function quietHoursOf(value: unknown): QuietHours {
  const raw = isObject(value) ? value : {}
  return { enabled: raw.enabled === true, start: text(raw.start, '22:00') || '22:00', end: text(raw.end, '07:00') || '07:00' }
}

function boundsOf(value: unknown): ScheduleBounds | null {
  if (!isObject(value)) return null
  const day = (v: unknown) => (typeof v === 'string' && v ? v : null)
  return { minDate: day(value.minDate), maxDate: day(value.maxDate) }
}

function sourceOf(value: unknown): NoteDraftSource | null {
  if (!isObject(value) || value.kind !== 'note' || typeof value.id !== 'string') return null
  const source: NoteDraftSource = { kind: 'note', id: value.id, title: text(value.title) }
  if (typeof value.entryId === 'string') source.entryId = value.entryId
  if (typeof value.noteTitle === 'string') source.noteTitle = value.noteTitle
  if (value.timeline === true) source.timeline = true
  return source
}

// The payload with every key given its default; null for a reply that is no object (nothing to show).
export function readPayload(value: unknown): TodoEditorPayload | null {
  if (!isObject(value)) return null
  const display = isObject(value.display) ? value.display : {}
  const depth = typeof value.taskDepth === 'number' && Number.isFinite(value.taskDepth) ? value.taskDepth : 1
  return {
    todoId: text(value.todoId),
    stepId: typeof value.stepId === 'string' && value.stepId ? value.stepId : null,
    record: isObject(value.record) ? (copy(value.record) as DetailRecord) : {},
    newTask: value.newTask === true,
    localRemarkDraft: value.localRemarkDraft === true,
    noteDraftSource: sourceOf(value.noteDraftSource),
    externalCalendar: isObject(value.externalCalendar) ? value.externalCalendar : null,
    viewOnly: value.viewOnly === true,
    readOnly: value.readOnly === true,
    canGoBack: value.canGoBack === true,
    tags: list<TagRecord>(value.tags),
    todoLists: list<TodoListOption>(value.todoLists),
    parentListId: typeof value.parentListId === 'string' ? value.parentListId : null,
    parentTitle: text(value.parentTitle),
    taskDepth: depth,
    scheduleBounds: boundsOf(value.scheduleBounds),
    repeatOccurrenceDates: Array.isArray(value.repeatOccurrenceDates) ? value.repeatOccurrenceDates.filter((d): d is string => typeof d === 'string') : [],
    dateMode: text(value.dateMode),
    advancedReminders: list<AdvancedReminder>(value.advancedReminders),
    quietHours: quietHoursOf(value.quietHours),
    associations: Array.isArray(value.associations) ? list<DetailAssociation>(value.associations) : null,
    searchKeyword: text(value.searchKeyword),
    sortMode: text(value.sortMode),
    completedSubtasksLast: value.completedSubtasksLast === true,
    weekStartsOn: value.weekStartsOn === 0 ? 0 : 1,
    themeId: value.themeId,
    panelOpacityPercent: value.panelOpacityPercent,
    display: { fontFamily: display.fontFamily, fontSize: display.fontSize, reading: isObject(display.reading) ? display.reading : {} },
    documentRevision: typeof value.documentRevision === 'string' ? value.documentRevision : String(value.documentRevision ?? '0'),
    reloadRequired: value.reloadRequired === true,
    completionTimeError: text(value.completionTimeError),
  }
}

export interface EditableRecord extends DetailRecord {
  title: string
  notes: string
  priority: number
  dueDate: string | null
  dueEndDate: string | null
  remindAt: string | null
  reminderFired: boolean
  tagIds: string[]
  steps: TodoStep[]
}

// A copy of the record that the form may change, the missing fields defaulted.
export function editableCopy(record: DetailRecord): EditableRecord {
  const own = copy(record) as DetailRecord
  return {
    ...own,
    title: text(own.title),
    notes: text(own.notes),
    priority: typeof own.priority === 'number' ? own.priority : 0,
    dueDate: typeof own.dueDate === 'string' ? own.dueDate : null,
    dueEndDate: typeof own.dueEndDate === 'string' ? own.dueEndDate : null,
    remindAt: typeof own.remindAt === 'string' ? own.remindAt : null,
    reminderFired: own.reminderFired === true,
    tagIds: Array.isArray(own.tagIds) ? own.tagIds.filter((id): id is string => typeof id === 'string') : [],
    steps: Array.isArray(own.steps) ? own.steps : [],
  }
}

export const sameItem = (a: TodoEditorPayload | null, b: TodoEditorPayload | null) => !!a && !!b && a.todoId === b.todoId && a.stepId === b.stepId

export const isNoteDraft = (payload: TodoEditorPayload | null) => !!payload && payload.newTask && payload.localRemarkDraft
export const isExternal = (payload: TodoEditorPayload | null) => !!payload?.externalCalendar
export const isViewing = (payload: TodoEditorPayload | null) => !!payload && (payload.viewOnly || payload.readOnly)

export const SAVE_SHORTCUT_LABEL = 'Ctrl+S'

export function headingOf(payload: TodoEditorPayload): string {
  const step = !!payload.stepId
  if (isExternal(payload)) return '外部日程详情'
  if (payload.newTask) return step ? '新建子任务' : '新建待办'
  if (isViewing(payload)) return step ? '查看子任务' : '查看待办'
  return step ? '编辑子任务' : '编辑待办'
}

// The lines under the heading, in their order.
export function subLinesOf(payload: TodoEditorPayload, saveShortcut = SAVE_SHORTCUT_LABEL): string[] {
  const lines: string[] = []
  if (isExternal(payload)) {
    const source = isObject(payload.externalCalendar!.source) ? payload.externalCalendar!.source : {}
    lines.push(`${text(source.name)} · 只读`)
  } else if (!isViewing(payload)) lines.push(`编辑内容自动保存，也可通过 ${saveShortcut} 手动保存`)
  if (payload.stepId) lines.push(`来自：${payload.parentTitle}`)
  return lines
}

export const TITLE_LIMIT = 100
export const NOTES_LIMIT = 5000
export const codePoints = (value: string) => Array.from(value).length

export function titlePlaceholder(payload: TodoEditorPayload | null): string {
  return payload?.newTask ? '添加待办，Enter创建，Shift + Enter换行' : '输入待办标题'
}
