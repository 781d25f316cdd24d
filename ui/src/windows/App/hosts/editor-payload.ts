// The editor payload: everything the to-do editor window shows, built from the store. The window keeps
// no data of its own, so each open and each refresh sends the whole picture again.
import type { AdvancedReminder, TodoRecord, TodoStep } from '../../../model/records'
import type { AppStore } from '../../../stores/app'
import { stepById, stepDepth, stepDescendants } from '../../../stores/app/rules/steps'
import type { DetailAssociation, ScheduleBounds } from '../../../todo/detail/detail-types'
import { externalEventRecord, type ExternalCalendarDetail } from '../../../todo/detail/external-detail'
import type { EditorEntry } from './editor-history'

export const DOCUMENT_REVISION = '0'

export interface NoteDraftSource {
  kind: 'note'
  id: string
  title: string
  entryId?: string
  noteTitle?: string
  timeline?: boolean
}

export interface EditorPayload {
  todoId: string
  newTask: boolean
  associations?: DetailAssociation[]
  scheduleBounds: ScheduleBounds | null
  documentRevision: string
  reloadRequired: boolean
  dateMode: string
  stepId: string | null
  record: Record<string, unknown>
  repeatOccurrenceDates: string[]
  taskDepth: number
  canGoBack: boolean
  sortMode: string
  completedSubtasksLast: boolean
  parentTitle: string
  searchKeyword: string
  advancedReminders: unknown[]
  tags: unknown[]
  todoLists: unknown[]
  parentListId: string | null
  quietHours: { enabled: boolean; start: string; end: string }
  readOnly: boolean
  viewOnly: boolean
  themeId: string
  panelOpacityPercent: number
  weekStartsOn: number
  display: { fontFamily: string; fontSize: number; reading: { uiScalePercent: unknown; uiChromeFontSize: unknown; uiContrast: unknown; uiTextColors: unknown } }
  completionTimeError?: string
  localRemarkDraft?: boolean
  noteDraftSource?: NoteDraftSource
  externalCalendar?: Record<string, unknown>
}

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T
const text = (value: unknown, fallback: string) => (typeof value === 'string' && value !== '' ? value : fallback)
const number = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback)

export function normaliseDateMode(value: unknown): string {
  return value === 'deadline' ? 'deadline' : 'plan'
}

// The days of the series this to-do belongs to that still have a stored occurrence.
function occurrenceDates(store: AppStore, todo: TodoRecord): string[] {
  const series = todo.repeatSeriesId
  if (!series) return []
  const settings = store.settings as Record<string, unknown>
  const suppressed = new Set(Array.isArray(settings.repeatSuppressedOccurrences) ? (settings.repeatSuppressedOccurrences as string[]) : [])
  const days = new Set<string>()
  for (const other of store.snapshot.todos) {
    const day = other.repeatOccurrenceDate
    if (other.repeatSeriesId !== series || other.deletedAt || typeof day !== 'string' || suppressed.has(`occ:${series}:${day}`)) continue
    days.add(day)
  }
  return [...days].sort()
}

function todoReminders(store: AppStore, todoId: string): AdvancedReminder[] {
  return store.snapshot.advancedReminders.filter((reminder) => reminder.todoId === todoId)
}

function shared(store: AppStore) {
  const settings = store.settings as Record<string, unknown>
  return {
    documentRevision: DOCUMENT_REVISION,
    reloadRequired: false,
    dateMode: normaliseDateMode(settings.todoDateMode),
    sortMode: text(settings.todoListSortMode, 'default'),
    completedSubtasksLast: settings.completedSubtasksLast === true,
    tags: copy(store.snapshot.tags),
    todoLists: copy(store.todoLists),
    quietHours: {
      enabled: settings.quietHoursEnabled === true,
      start: text(settings.quietHoursStart, '22:00'),
      end: text(settings.quietHoursEnd, '07:00'),
    },
    themeId: text(settings.themeId, ''),
    panelOpacityPercent: number(settings.panelOpacityPercent, 100),
    weekStartsOn: number(settings.weekStartsOn, 1),
    display: {
      fontFamily: text(settings.uiFontFamily, ''),
      fontSize: number(settings.uiFontSize, 13),
      reading: {
        uiScalePercent: settings.uiScalePercent,
        uiChromeFontSize: settings.uiChromeFontSize,
        uiContrast: settings.uiContrast,
        uiTextColors: settings.uiTextColors,
      },
    },
  }
}

export interface PayloadContext {
  canGoBack: boolean
  associations?: DetailAssociation[]
  completionTimeError?: string
}

// The payload of a stored to-do or step; null when the target is gone.
export function storedPayload(store: AppStore, entry: EditorEntry, context: PayloadContext): EditorPayload | null {
  const todo = store.snapshot.todos.find((t) => t.id === entry.todoId)
  if (!todo) return null
  const step: TodoStep | undefined = entry.stepId ? stepById(todo.steps, entry.stepId) : undefined
  if (entry.stepId && !step) return null
  let record: Record<string, unknown>
  let parentTitle = ''
  let reminders: unknown[]
  if (step) {
    record = { ...copy(step), steps: copy(stepDescendants(todo.steps, step.id)) }
    const parentId = step.parentStepId
    parentTitle = (typeof parentId === 'string' && stepById(todo.steps, parentId)?.title) || todo.title
    reminders = copy(step.advancedReminders ?? [])
  } else {
    record = copy(todo) as unknown as Record<string, unknown>
    reminders = copy(todoReminders(store, todo.id))
  }
  const payload: EditorPayload = {
    todoId: todo.id,
    newTask: entry.newTask,
    scheduleBounds: entry.scheduleBounds ? { ...entry.scheduleBounds } : null,
    ...shared(store),
    stepId: step ? step.id : null,
    record,
    repeatOccurrenceDates: occurrenceDates(store, todo),
    taskDepth: step ? stepDepth(todo.steps, step.id) : 1,
    canGoBack: context.canGoBack,
    parentTitle,
    searchKeyword: entry.searchKeyword,
    advancedReminders: reminders,
    parentListId: typeof todo.listId === 'string' ? todo.listId : null,
    readOnly: entry.forceReadOnly,
    viewOnly: entry.forceReadOnly,
  }
  if (!step) payload.associations = copy(context.associations ?? [])
  if (context.completionTimeError) payload.completionTimeError = context.completionTimeError
  return payload
}

// An external calendar event, view only: its to-do-shaped record with the stored completion marks.
export function externalPayload(store: AppStore, detail: ExternalCalendarDetail): EditorPayload {
  const completions = store.snapshot.settings.externalCalendarCompletions
  const record = externalEventRecord(detail.source, detail.event, completions && typeof completions === 'object' && !Array.isArray(completions) ? (completions as Record<string, string>) : {})
  return {
    ...shared(store),
    todoId: record.id,
    stepId: null,
    record: copy(record) as unknown as Record<string, unknown>,
    externalCalendar: copy(detail) as unknown as Record<string, unknown>,
    newTask: false,
    scheduleBounds: null,
    repeatOccurrenceDates: [],
    taskDepth: 1,
    canGoBack: false,
    parentTitle: '',
    searchKeyword: '',
    advancedReminders: [],
    parentListId: null,
    readOnly: true,
    viewOnly: true,
  }
}

// The payload of a to-do that is not stored yet.
export function draftPayload(store: AppStore, draft: TodoRecord, entry: EditorEntry, noteSource: NoteDraftSource | null): EditorPayload {
  const payload: EditorPayload = {
    todoId: draft.id,
    newTask: true,
    localRemarkDraft: true,
    scheduleBounds: entry.scheduleBounds ? { ...entry.scheduleBounds } : null,
    ...shared(store),
    stepId: null,
    record: copy(draft) as unknown as Record<string, unknown>,
    repeatOccurrenceDates: [],
    taskDepth: 1,
    canGoBack: false,
    parentTitle: '',
    searchKeyword: entry.searchKeyword,
    advancedReminders: [],
    associations: [],
    parentListId: typeof draft.listId === 'string' ? draft.listId : null,
    readOnly: false,
    viewOnly: false,
  }
  if (noteSource) payload.noteDraftSource = { ...noteSource }
  return payload
}

