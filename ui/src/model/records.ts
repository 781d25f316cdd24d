// The records of the working copy as the native side sends and receives them. Every key may be missing
// on input; the load normalisation fills what the store relies on.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue }

export interface TimelineRecordSource {
  noteId: string
  entryId: string
}

export interface CompletionTimeChange {
  previousCompletedAt: string | null
  completedAt: string
  changedAt: string
}

export interface TitleFormatSpan {
  from: number
  to: number
  bold?: true
  italic?: true
  underline?: true
  color?: string
}

export interface TitleReference {
  noteId: string
  kind?: 'todo'
  entryId?: string
  label: string
  followTitle?: boolean
  from: number
  to: number
  [key: string]: unknown
}

// A step keeps every key it is given; the store keeps more of them than the record defines.
export interface TodoStep {
  id: string
  title: string
  isDone: boolean
  notes: string
  priority: number
  dueDate: string | null
  remindAt: string | null
  reminderFired: boolean
  parentStepId?: string | null
  createdAt?: string
  completedAt?: string | null
  sortOrder?: number
  dueEndDate?: string | null
  scheduleHasTime?: boolean
  titleFormats?: TitleFormatSpan[]
  titleReferences?: TitleReference[]
  tagIds?: string[]
  repeatRule?: string | null
  repeatSeriesId?: string | null
  repeatParentId?: string | null
  repeatOccurrenceDate?: string | null
  repeatUntil?: string | null
  repeatAheadCount?: number | null
  repeatSourceStepId?: string
  progressPercent?: number
  progressMode?: string | null
  progressVisible?: boolean | null
  advancedReminders?: StepAdvancedReminder[]
  [key: string]: unknown
}

export interface StepAdvancedReminder {
  id?: string
  remindAt?: string
  status?: string
  firedAt?: string | null
  dismissedAt?: string | null
  [key: string]: unknown
}

export interface TodoRecord {
  id: string
  title: string
  titleReferences?: TitleReference[]
  titleFormats?: TitleFormatSpan[]
  sourceTimelineRecord?: TimelineRecordSource | null
  isDone: boolean
  progressPercent: number
  progressVisible: boolean | null
  progressMode: string | null
  repeatUntil: string | null
  createdAt: string
  completedAt: string | null
  updatedAt: string | null
  completionTimeChanges: CompletionTimeChange[]
  dueDate: string | null
  dueEndDate: string | null
  scheduleHasTime?: boolean
  remindAt: string | null
  reminderFired: boolean
  reminderAcknowledgedAt: string | null
  notes: string
  sortOrder: number
  priority: number
  categoryId: string
  listId?: string | null
  tagIds: string[]
  repeatRule: string | null
  repeatAheadCount: number | null
  repeatContentVersion: string | null
  repeatOccurrenceEdited?: boolean
  repeatSeriesId: string | null
  repeatParentId: string | null
  repeatOccurrenceDate: string | null
  steps: TodoStep[]
  deletedAt: string | null
  isPinned: boolean
  pinOrder: number
  followUpIntervalMinutes?: number | null
  [key: string]: unknown
}

export interface CategoryRecord {
  privacyProtected?: boolean
  privacyLocked?: boolean
  privacyEditToken?: string | null
  id: string
  title: string
  titleReferences?: TitleReference[]
  kind: number
  sortOrder: number
  content: string
  createdAt: string
  updatedAt: string
  isFloating: boolean
  floatLeft: number | null
  floatTop: number | null
  floatWidth: number
  floatHeight: number
  isFloatPinned: boolean
  isArchived: boolean
  archivedAt: string | null
  archivedFromIndex: number | null
  railPinOrder: number
  tagIds: string[]
  deletedAt: string | null
  [key: string]: unknown
}

export interface NoteRecord {
  id: string
  title: string
  content: string
  createdAt: string
  updatedAt: string
  sortOrder: number
}

export interface TagRecord {
  id: string
  name: string
  color: string
  sortOrder: number
}

export interface TodoTemplate {
  id: string
  name: string
  title: string
  notes: string
  priority: number
  tagIds: string[]
  steps: TodoStep[]
  dueOffsetDays: number | null
  createdAt: string
  updatedAt: string
  sortOrder: number
}

export interface QuickAddPreset {
  id: string
  name: string
  dueOffsetDays: number | null
  reminderTime: string | null
  priority: number
  tagIds: string[]
  repeatRule: string | null
  createdAt: string
  updatedAt: string
  sortOrder: number
}

export interface SavedFilter {
  id: string
  name: string
  scope: string
  listFilter: string
  tagIds: string[]
  priorities: number[]
  reminder: string
  createdAt: string
  updatedAt: string
  sortOrder: number
}

export interface AdvancedReminder {
  id: string
  sourcePlanId: string | null
  repeatUntilDone: boolean
  todoId: string
  remindAt: string
  kind: string
  label: string
  offsetMinutes: number | null
  repeatIntervalMinutes: number | null
  cycleMode?: string | null
  calendarRule?: unknown
  repeatRemaining: number
  status: string
  firedAt: string | null
  dismissedAt: string | null
  createdAt: string
  updatedAt: string
}

export interface MigrationInfo {
  importedLegacyData: boolean
  legacySource: string | null
  importedAt: string | null
}

export interface TimelineRemarkDraft {
  todoId: string
  content: string
}

export type Settings = Record<string, unknown>

export interface AppSnapshot {
  privacy?: unknown
  schemaVersion: number
  todos: TodoRecord[]
  notes: NoteRecord[]
  categories: CategoryRecord[]
  tags: TagRecord[]
  templates: TodoTemplate[]
  quickAddPresets: QuickAddPreset[]
  savedFilters: SavedFilter[]
  advancedReminders: AdvancedReminder[]
  settings: Settings
  migration: MigrationInfo
}
