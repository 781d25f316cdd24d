// What the detail form shows and what it asks its host to do. The form never changes data itself: the
// quick-add window, the to-do editor window and the main panel's editor host carry these out.
import type { AdvancedReminder, TagRecord, TitleFormatSpan, TodoRecord, TodoStep } from '../../model/records'

// The fields of a to-do or step that the form shows (every one may be missing on a draft).
export type DetailRecord = Partial<TodoRecord> & Partial<TodoStep> & { steps?: TodoStep[] }

export type DetailPatch = Partial<
  Pick<
    TodoRecord,
    | 'notes'
    | 'priority'
    | 'dueDate'
    | 'dueEndDate'
    | 'scheduleHasTime'
    | 'remindAt'
    | 'followUpIntervalMinutes'
    | 'repeatRule'
    | 'repeatAheadCount'
    | 'repeatUntil'
    | 'tagIds'
    | 'listId'
    | 'title'
    | 'titleFormats'
  >
> & { [key: string]: unknown }

export type StepPlacement = 'before' | 'after'

export interface ReminderCycle {
  [key: string]: unknown
}

export type DetailCommand =
  | { kind: 'add-step'; todoId: string; parentStepId: string | null; title: string }
  | { kind: 'reorder-step'; todoId: string; sourceId: string; targetId: string; placement: StepPlacement }
  | { kind: 'delete-step'; todoId: string; stepId: string }
  | { kind: 'open-step'; todoId: string; stepId: string }
  | { kind: 'patch'; todoId: string; stepId: string; patch: { title?: string; titleFormats?: TitleFormatSpan[] } }
  | { kind: 'create-tag'; todoId: string; name: string; color: string }
  | { kind: 'manage-tags'; todoId: string }
  | { kind: 'set-reminder-plan'; todoId: string; stepId: string | null; remindAt: string | null; cycle: ReminderCycle | null }
  | { kind: 'delete-reminder'; todoId: string; reminderId: string }
  | { kind: 'set-completion-time'; todoId: string; stepId: string | null; completedAt: string }

export interface ScheduleBounds {
  minDate: string | null
  maxDate: string | null
}

export interface QuietHours {
  enabled: boolean
  start: string
  end: string
}

export interface TodoListOption {
  id: string
  name: string
  color: string
  sortOrder?: number
}

// An association of the edited to-do as the notes' association panel lists it.
export interface DetailAssociation {
  kind: string
  id: string
  entryId?: string
  title?: string
  [key: string]: unknown
}

export interface NoteReferenceOption {
  id: string
  title: string
  [key: string]: unknown
}

export interface TodoDetailFieldsProps {
  record: DetailRecord
  tags: readonly TagRecord[]
  todoLists?: readonly TodoListOption[]
  parentListId?: string | null
  todoId: string
  localRemarkDraft?: boolean
  stepId?: string | null
  isChild?: boolean
  taskDepth?: number
  sortMode?: string
  completedSubtasksLast?: boolean
  dateMode?: string
  scheduleBounds?: ScheduleBounds | null
  repeatOccurrenceDates?: readonly string[]
  showRepeat?: boolean
  readOnly?: boolean
  viewing?: boolean
  advancedReminders?: readonly AdvancedReminder[]
  quietHours?: QuietHours | null
  searchKeyword?: string
  searchIndexBase?: number
  searchActiveIndex?: number
  noteReferences?: readonly NoteReferenceOption[]
  associations?: readonly DetailAssociation[] | null
  associationError?: string
  sourceAssociation?: DetailAssociation | null
  metadataTarget?: string | HTMLElement | null
}

// What the form exposes to its host (template ref).
export interface TodoDetailFieldsApi {
  closePopup(): void
  closePopupAndWait(): Promise<void>
  // With `throwOnError`, rejects with the last remark save error.
  flushRemarks(throwOnError?: boolean): Promise<void>
  draftDocument(): unknown
}
