// The load normalisation: every snapshot that becomes the working copy passes through here first. It
// fills defaults, repairs or drops malformed records, enforces the limits of the data model and
// migrates older settings. Whatever arrives, it answers a snapshot and never throws.
import { isNote, isTodoList } from '../../../model/categories'
import { isDayKey, localTimeText, newId, parseTime } from '../../../model/dates'
import { normaliseProgressPercent, normaliseProgressStyle } from '../../../model/progress'
import type {
  AdvancedReminder,
  AppSnapshot,
  CategoryRecord,
  CompletionTimeChange,
  NoteRecord,
  QuickAddPreset,
  SavedFilter,
  Settings,
  TagRecord,
  TodoRecord,
  TodoStep,
  TodoTemplate,
} from '../../../model/records'
import { codePoints, cutNotes, cutText, normaliseNotesPreviewLines } from '../../../model/text'
import {
  finite,
  isObject,
  jsonCopy,
  nonBlank,
  number,
  optText,
  records,
  text,
  truncatedWithin,
  uniqueTexts,
  type Loose,
} from './coerce'
import { DEFAULT_TAG_COLOR, SNAPSHOT_SCHEMA_VERSION, TODO_CATEGORY_TITLE, defaultSnapshot, newCategory } from './defaults'
import { normaliseTodoLists } from './lists'
import { normaliseUiFontFamily, normaliseUiFontSize } from '../../../shell/fonts'
import { normalisePanelOpacity } from '../../../shell/opacity'
import { normaliseThemeId } from '../../../shell/themes'
import { normaliseChromeFontSize, normaliseRailTabSize, normaliseSideRailWidth } from '../../../shell/reading'
import { normaliseQuadrantRules, normaliseQuadrantView } from './quadrant-settings'
import { isValidRepeatRule } from './repeat'

export type WindowKind = 'main' | 'note' | 'settings'

// Normalisers owned by other areas of the store (associations, note library, timeline reminders,
// note documents); each area installs its own. Without one the stored value is kept as it is.
export interface NormaliseHooks {
  objectAssociations?(stored: unknown, snapshot: AppSnapshot): unknown[]
  noteLibraryData?(stored: unknown, notes: CategoryRecord[]): unknown
  noteGroupRailTabs?(stored: unknown, settings: Settings): unknown
  noteGroupIds?(settings: Settings): string[]
  timelineReminderMessages?(stored: unknown, notes: CategoryRecord[]): unknown[]
  noteContent?(content: string): string
}

export interface NormaliseOptions {
  now?: Date
  windowKind?: WindowKind
  hooks?: NormaliseHooks
  // The input is the caller's to give away (parsed for this call): it is read in place, not copied.
  owned?: boolean
}

const CLOCK = /^([01]\d|2[0-3]):[0-5]\d$/
const OCCURRENCE = /^occ:(.+):(\d{4}-\d{2}-\d{2})$/
const REMINDER_KINDS = ['base', 'advance', 'follow_up', 'snooze', 'custom', 'step']
const REMINDER_STATUSES = ['pending', 'snoozed', 'dismissed']

// The interval of an advanced reminder's repeats in minutes, by its cycle mode.
export function normaliseReminderInterval(value: unknown, cycleMode: unknown): number | null {
  if (!finite(value)) return null
  if (cycleMode === 'calendar') return Math.min(365, Math.max(1, Math.round(value / 1440))) * 1440
  if (cycleMode === 'interval') return Math.min(1440, Math.max(5, Math.trunc(value)))
  return Math.min(10080, Math.max(5, Math.trunc(value)))
}

export const scheduleKey = (todo: { dueDate?: unknown; dueEndDate?: unknown }) =>
  `${typeof todo.dueDate === 'string' ? todo.dueDate : ''}|${typeof todo.dueEndDate === 'string' ? todo.dueEndDate : ''}`

const byOrderThenCreated = (a: { sortOrder: number; createdAt: string }, b: { sortOrder: number; createdAt: string }) =>
  a.sortOrder - b.sortOrder || (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0)

function readTag(raw: Loose): TagRecord {
  return { id: text(raw.id), name: text(raw.name), color: text(raw.color, DEFAULT_TAG_COLOR), sortOrder: number(raw.sortOrder) }
}

function readLegacyNote(raw: Loose, now: string): NoteRecord {
  const createdAt = text(raw.createdAt, now)
  return {
    id: nonBlank(raw.id) ? raw.id : newId(),
    title: text(raw.title),
    content: text(raw.content),
    createdAt,
    updatedAt: text(raw.updatedAt, createdAt),
    sortOrder: number(raw.sortOrder),
  }
}

function readCategory(raw: Loose, now: string, tagIds: Set<string>, hooks: NormaliseHooks): CategoryRecord {
  const createdAt = optText(raw.createdAt) ?? optText(raw.updatedAt) ?? now
  const category: CategoryRecord = {
    ...raw,
    id: nonBlank(raw.id) ? raw.id : newId(),
    title: text(raw.title),
    kind: finite(raw.kind) ? raw.kind : 1,
    sortOrder: number(raw.sortOrder),
    content: text(raw.content),
    createdAt,
    updatedAt: optText(raw.updatedAt) ?? createdAt,
    isFloating: false,
    floatLeft: finite(raw.floatLeft) ? raw.floatLeft : null,
    floatTop: finite(raw.floatTop) ? raw.floatTop : null,
    floatWidth: number(raw.floatWidth, 300),
    floatHeight: number(raw.floatHeight, 340),
    isFloatPinned: typeof raw.isFloatPinned === 'boolean' ? raw.isFloatPinned : true,
    isArchived: raw.isArchived === true,
    archivedAt: optText(raw.archivedAt),
    archivedFromIndex: finite(raw.archivedFromIndex) ? raw.archivedFromIndex : null,
    railPinOrder: number(raw.railPinOrder),
    tagIds: uniqueTexts(raw.tagIds, (id) => tagIds.has(id)),
    deletedAt: optText(raw.deletedAt),
  }
  if (!Array.isArray(raw.titleReferences)) delete category.titleReferences
  if (isNote(category) && hooks.noteContent) category.content = hooks.noteContent(category.content)
  return category
}

function readStep(raw: Loose): TodoStep | null {
  if (!nonBlank(raw.id) || !nonBlank(raw.title)) return null
  const step: TodoStep = {
    ...raw,
    id: raw.id,
    title: raw.title.trim(),
    isDone: raw.isDone === true,
    notes: text(raw.notes),
    priority: truncatedWithin(raw.priority, 0, 3, 0),
    dueDate: optText(raw.dueDate),
    remindAt: optText(raw.remindAt),
    reminderFired: raw.reminderFired === true,
  }
  if (Object.hasOwn(raw, 'progressPercent')) step.progressPercent = normaliseProgressPercent(raw.progressPercent)
  return step
}

function readCompletionChanges(value: unknown): CompletionTimeChange[] {
  return records(value).map((raw) => ({
    previousCompletedAt: optText(raw.previousCompletedAt),
    completedAt: text(raw.completedAt),
    changedAt: text(raw.changedAt),
  }))
}

// Written over the record it reads, which is the load's own (parsed for it or copied): each key
// keeps its place and a new one goes last, as in a spread copy, without a second object per to-do.
function readTodo(raw: Loose, now: string): TodoRecord {
  const createdAt = text(raw.createdAt, now)
  const repeatRule = optText(raw.repeatRule)
  const todo = raw as TodoRecord
  todo.id = nonBlank(raw.id) ? raw.id : newId()
  todo.title = text(raw.title)
  todo.isDone = raw.isDone === true
  todo.progressPercent = normaliseProgressPercent(raw.progressPercent)
  todo.progressVisible = typeof raw.progressVisible === 'boolean' ? raw.progressVisible : null
  todo.progressMode = optText(raw.progressMode)
  todo.repeatUntil = optText(raw.repeatUntil)
  todo.createdAt = createdAt
  todo.completedAt = optText(raw.completedAt)
  todo.updatedAt = optText(raw.updatedAt) ?? createdAt
  todo.completionTimeChanges = readCompletionChanges(raw.completionTimeChanges)
  todo.dueDate = optText(raw.dueDate)
  todo.dueEndDate = optText(raw.dueEndDate)
  todo.remindAt = optText(raw.remindAt)
  todo.reminderFired = raw.reminderFired === true
  todo.reminderAcknowledgedAt = optText(raw.reminderAcknowledgedAt)
  todo.notes = text(raw.notes)
  todo.sortOrder = number(raw.sortOrder)
  todo.priority = truncatedWithin(raw.priority, 0, 3, 0)
  todo.categoryId = text(raw.categoryId)
  todo.tagIds = uniqueTexts(raw.tagIds)
  todo.repeatRule = repeatRule
  todo.repeatAheadCount = finite(raw.repeatAheadCount) ? raw.repeatAheadCount : null
  todo.repeatContentVersion = optText(raw.repeatContentVersion)
  todo.repeatSeriesId = optText(raw.repeatSeriesId) ?? (repeatRule ? newId() : null)
  todo.repeatParentId = optText(raw.repeatParentId)
  todo.repeatOccurrenceDate = optText(raw.repeatOccurrenceDate)
  todo.steps = records(raw.steps).map(readStep).filter((step): step is TodoStep => step !== null)
  todo.deletedAt = optText(raw.deletedAt)
  todo.isPinned = raw.isPinned === true
  todo.pinOrder = number(raw.pinOrder)
  todo.followUpIntervalMinutes = finite(raw.followUpIntervalMinutes) ? truncatedWithin(raw.followUpIntervalMinutes, 5, 1440, 5) : null
  if (raw.scheduleHasTime === true) todo.scheduleHasTime = true
  else delete todo.scheduleHasTime
  if (raw.repeatOccurrenceEdited === true) todo.repeatOccurrenceEdited = true
  else delete todo.repeatOccurrenceEdited
  if (!Array.isArray(raw.titleReferences)) delete todo.titleReferences
  if (!Array.isArray(raw.titleFormats)) delete todo.titleFormats
  const source = raw.sourceTimelineRecord
  if (isObject(source) && typeof source.noteId === 'string' && typeof source.entryId === 'string')
    todo.sourceTimelineRecord = { noteId: source.noteId, entryId: source.entryId }
  else delete todo.sourceTimelineRecord
  if (todo.progressPercent !== 0 && !todo.progressMode) todo.progressMode = 'manual'
  return todo
}

// Times and sort order of templates, presets and filters.
function stamps(raw: Loose, now: string, position: number) {
  const createdAt = text(raw.createdAt, now)
  return { createdAt, updatedAt: text(raw.updatedAt, createdAt), sortOrder: finite(raw.sortOrder) ? raw.sortOrder : position }
}

const offsetDays = (value: unknown) => (finite(value) ? truncatedWithin(value, 0, 365, 0) : null)
const cutName = (value: string) => codePoints(value.trim()).slice(0, 30).join('')

function readTemplates(value: unknown, tags: Set<string>, now: string): TodoTemplate[] {
  return records(value)
    .filter((raw) => nonBlank(raw.id) && nonBlank(raw.name) && nonBlank(raw.title))
    .slice(0, 50)
    .map((raw, position) => ({
      id: raw.id as string,
      name: cutName(raw.name as string),
      title: cutText((raw.title as string).trim(), 100),
      notes: cutNotes(text(raw.notes)),
      priority: truncatedWithin(raw.priority, 0, 3, 0),
      tagIds: uniqueTexts(raw.tagIds, (id) => tags.has(id)),
      steps: records(raw.steps)
        .filter((step) => nonBlank(step.title))
        .slice(0, 12)
        .map((step) => ({
          id: nonBlank(step.id) ? step.id : newId(),
          title: cutText((step.title as string).trim(), 100),
          isDone: false,
          notes: '',
          priority: 0,
          dueDate: null,
          remindAt: null,
          reminderFired: false,
        })),
      dueOffsetDays: offsetDays(raw.dueOffsetDays),
      ...stamps(raw, now, position),
    }))
}

function readPresets(value: unknown, tags: Set<string>, now: string): QuickAddPreset[] {
  return records(value)
    .filter((raw) => nonBlank(raw.id) && nonBlank(raw.name))
    .slice(0, 12)
    .map((raw, position) => {
      const dueOffsetDays = offsetDays(raw.dueOffsetDays)
      return {
        id: raw.id as string,
        name: cutName(raw.name as string),
        dueOffsetDays,
        reminderTime: typeof raw.reminderTime === 'string' && CLOCK.test(raw.reminderTime) && dueOffsetDays !== null ? raw.reminderTime : null,
        priority: truncatedWithin(raw.priority, 0, 3, 0),
        tagIds: uniqueTexts(raw.tagIds, (id) => tags.has(id)),
        repeatRule: isValidRepeatRule(raw.repeatRule) ? raw.repeatRule : null,
        ...stamps(raw, now, position),
      }
    })
}

function readSavedFilters(value: unknown, tags: Set<string>, now: string): SavedFilter[] {
  const oneOf = (v: unknown, allowed: string[], fallback: string) => (allowed.includes(v as string) ? (v as string) : fallback)
  return records(value)
    .filter((raw) => nonBlank(raw.id) && nonBlank(raw.name))
    .slice(0, 20)
    .map((raw, position) => ({
      id: raw.id as string,
      name: cutName(raw.name as string),
      scope: oneOf(raw.scope, ['today', 'week', 'month', 'unplanned'], 'today'),
      listFilter: oneOf(raw.listFilter, ['open', 'today', 'overdue', 'undated'], 'open'),
      tagIds: uniqueTexts(raw.tagIds, (id) => tags.has(id)),
      priorities: Array.isArray(raw.priorities)
        ? [...new Set(raw.priorities.filter((n): n is number => Number.isInteger(n) && n >= 0 && n <= 3))]
        : [],
      reminder: oneOf(raw.reminder, ['all', 'with', 'without'], 'all'),
      ...stamps(raw, now, position),
    }))
}

function readAdvancedReminders(value: unknown, todoIds: Set<string>, now: string): AdvancedReminder[] {
  return records(value)
    .filter((raw) => nonBlank(raw.id) && typeof raw.todoId === 'string' && todoIds.has(raw.todoId) && parseTime(raw.remindAt))
    .map((raw) => {
      const status = ['scheduled', 'fired', 'dismissed'].includes(raw.status as string) ? (raw.status as string) : 'scheduled'
      const createdAt = text(raw.createdAt, now)
      const reminder: AdvancedReminder = {
        ...raw,
        id: raw.id as string,
        sourcePlanId: optText(raw.sourcePlanId),
        repeatUntilDone: raw.repeatUntilDone === true,
        todoId: raw.todoId as string,
        remindAt: raw.remindAt as string,
        kind: raw.kind === 'advance' || raw.kind === 'follow_up' ? raw.kind : 'custom',
        label: cutText(text(raw.label).trim(), 60),
        offsetMinutes: finite(raw.offsetMinutes) ? truncatedWithin(raw.offsetMinutes, 1, 525600, 1) : null,
        repeatIntervalMinutes: normaliseReminderInterval(raw.repeatIntervalMinutes, raw.cycleMode),
        repeatRemaining: truncatedWithin(raw.repeatRemaining, 0, 19, 0),
        status,
        firedAt: status === 'fired' ? (optText(raw.firedAt) ?? (raw.remindAt as string)) : null,
        dismissedAt: status === 'dismissed' ? (optText(raw.dismissedAt) ?? now) : null,
        createdAt,
        updatedAt: text(raw.updatedAt, createdAt),
      }
      if (typeof raw.cycleMode !== 'string') delete reminder.cycleMode
      if (raw.calendarRule === null || raw.calendarRule === undefined) delete reminder.calendarRule
      return reminder
    })
}

export function normaliseTimelineViews(value: unknown, noteIds: Set<string>): Record<string, unknown> {
  const days = (list: unknown) => {
    const unique = [...new Set(Array.isArray(list) ? list.filter((d): d is string => isDayKey(d)) : [])]
    return unique.slice(-366)
  }
  const result: Record<string, unknown> = {}
  if (!isObject(value)) return result
  for (const [id, view] of Object.entries(value)) {
    if (!noteIds.has(id) || !isObject(view)) continue
    result[id] = {
      displayMode: view.displayMode === 'flat' ? 'flat' : 'grouped',
      order: view.order === 'asc' ? 'asc' : 'desc',
      collapsedDays: days(view.collapsedDays),
      expandedDays: days(view.expandedDays),
      historyExpanded: view.historyExpanded === true,
      allDaysCollapsed: view.allDaysCollapsed === true,
    }
  }
  return result
}

function normaliseWindowSizes(settings: Settings): void {
  const railMode = settings.dockMode === 'rail' || settings.dockMode === 'left-rail'
  const railWidth = finite(settings.sideRailWidth) ? settings.sideRailWidth : 56
  const minimum = railMode ? 360 + Math.min(0, railWidth - 56) - 0.5 : 360
  const collapsed = settings.isCollapsed === true || (settings.isSideDocked === true && settings.isSideDockExpanded === false)
  const positive = (v: unknown): v is number => finite(v) && v > 0
  const reaches = (v: unknown) => finite(v) && v >= minimum
  if (positive(settings.expandedWidth) && settings.expandedWidth < minimum)
    settings.expandedWidth = reaches(settings.width) ? settings.width : 480
  if (positive(settings.expandedHeight) && settings.expandedHeight < 300)
    settings.expandedHeight = Math.max(finite(settings.height) ? settings.height : 680, 680)
  if (collapsed) return
  if (positive(settings.width) && settings.width < minimum) settings.width = reaches(settings.expandedWidth) ? settings.expandedWidth : 480
  if (positive(settings.height) && settings.height < 300)
    settings.height = Math.max(finite(settings.expandedHeight) ? settings.expandedHeight : 680, 680)
}

function normaliseDisplay(settings: Settings): void {
  settings.themeId = normaliseThemeId(settings.themeId)
  settings.panelOpacityPercent = normalisePanelOpacity(settings.panelOpacityPercent)
  settings.uiFontFamily = normaliseUiFontFamily(settings.uiFontFamily, settings.uiFontId)
  settings.uiFontSize = normaliseUiFontSize(settings.uiFontSize)
  settings.uiScalePercent = 100
  if (settings.uiContrast === 'enhanced') settings.uiContrast = 'theme'
  settings.uiReadingVersion = 1
  settings.uiChromeFontSize = normaliseChromeFontSize(settings.uiChromeFontSize)
  settings.railTabSizePercent = normaliseRailTabSize(settings.railTabSizePercent)
  for (const key of ['sideRailWidth', 'sideRailContentWidth']) {
    const width = normaliseSideRailWidth(settings[key])
    if (width === null) delete settings[key]
    else settings[key] = width
  }
  settings.sideRailWidthMode = settings.sideRailWidthMode === 'content' ? 'content' : 'fixed'
}

function normaliseRailTabs(settings: Settings, noteIds: Set<string>, listIds: Set<string>, groupIds: Set<string>): void {
  const seen = new Set<string>()
  settings.todoListRailTabs = records(settings.todoListRailTabs)
    .filter((tab) => typeof tab.listId === 'string' && listIds.has(tab.listId) && !seen.has(tab.listId) && seen.add(tab.listId))
    .map((tab) => ({ listId: tab.listId, afterNoteId: typeof tab.afterNoteId === 'string' && noteIds.has(tab.afterNoteId) ? tab.afterNoteId : null }))
  const widths: Record<string, number> = {}
  const stored = isObject(settings.sideRailTabWidths) ? settings.sideRailTabWidths : {}
  const keyExists = (key: string) => {
    if (key === 'todo' || key === 'library' || key === 'add') return true
    const [kind, ...rest] = key.split(':')
    const id = rest.join(':')
    return (kind === 'note' && noteIds.has(id)) || (kind === 'list' && listIds.has(id)) || (kind === 'group' && groupIds.has(id))
  }
  for (const [key, value] of Object.entries(stored)) {
    const width = normaliseSideRailWidth(value)
    if (width !== null && keyExists(key)) widths[key] = width
  }
  settings.sideRailTabWidths = widths
}

function defaultGroupIds(settings: Settings): string[] {
  const data = settings.noteLibraryData
  if (!isObject(data)) return []
  return records(data.groups)
    .map((group) => group.id)
    .filter((id): id is string => typeof id === 'string')
}

function normaliseReminderMessages(value: unknown, todoIds: Set<string>): unknown[] {
  return records(value).filter(
    (m) =>
      typeof m.id === 'string' &&
      typeof m.todoId === 'string' &&
      todoIds.has(m.todoId) &&
      REMINDER_KINDS.includes(m.kind as string) &&
      REMINDER_STATUSES.includes(m.status as string) &&
      parseTime(m.scheduledAt) !== null &&
      parseTime(m.firedAt) !== null,
  )
}

function fixTodoCategory(snapshot: AppSnapshot, now: Date): void {
  const todoCategories = snapshot.categories.filter(isTodoList).sort(byOrderThenCreated)
  const kept = todoCategories[0] ?? newCategory({ title: TODO_CATEGORY_TITLE, kind: 1, sortOrder: 0 }, now)
  Object.assign(kept, { kind: 1, isArchived: false, archivedAt: null, archivedFromIndex: null, deletedAt: null, sortOrder: 0 })
  snapshot.categories = [kept, ...snapshot.categories.filter((c) => !isTodoList(c))]
  for (const todo of snapshot.todos) todo.categoryId = kept.id
  const activeNotes = snapshot.categories.filter((c) => isNote(c) && !c.isArchived && !c.deletedAt).sort(byOrderThenCreated)
  activeNotes.forEach((note, index) => (note.sortOrder = index + 1))
  const active = snapshot.categories.find((c) => c.id === snapshot.settings.activeCategoryId)
  if (!active || active.isArchived || active.deletedAt) snapshot.settings.activeCategoryId = kept.id
}

export function normaliseSnapshot(input: unknown, options: NormaliseOptions = {}): AppSnapshot {
  const nowDate = options.now ?? new Date()
  const now = localTimeText(nowDate)
  const hooks = options.hooks ?? {}
  const windowKind = options.windowKind ?? 'main'
  const source: Loose = isObject(input) ? (options.owned ? input : jsonCopy(input)) : {}
  const defaults = defaultSnapshot(nowDate)

  // 1. The date mode of a stored snapshot without one is "record".
  const stored: Settings = isObject(source.settings) ? source.settings : {}
  const todoDateMode = stored.todoDateMode === 'plan' ? 'plan' : 'record'
  const hadLayoutPreset = finite(stored.layoutPresetVersion) && stored.layoutPresetVersion >= 1
  const onboardingWasBoolean = typeof stored.onboardingCompleted === 'boolean'

  // 2. Lists and settings over the defaults.
  const seenTags = new Set<string>()
  const tags = records(source.tags)
    .map(readTag)
    .filter((tag) => tag.id !== '' && !seenTags.has(tag.id) && seenTags.add(tag.id))
  const tagIds = new Set(tags.map((tag) => tag.id))
  const rawCategories = records(source.categories)
  const categories = rawCategories.length
    ? rawCategories.map((raw) => readCategory(raw, now, tagIds, hooks))
    : defaults.categories
  const todos = records(source.todos).map((raw) => readTodo(raw, now))
  const settings: Settings = { ...defaults.settings, ...stored, todoDateMode }
  const snapshot: AppSnapshot = {
    schemaVersion: SNAPSHOT_SCHEMA_VERSION,
    todos,
    notes: records(source.notes).map((raw) => readLegacyNote(raw, now)),
    categories,
    tags,
    templates: [],
    quickAddPresets: [],
    savedFilters: [],
    advancedReminders: [],
    settings,
    migration: defaults.migration,
  }
  if (Object.hasOwn(source, 'privacy') && source.privacy !== null && source.privacy !== undefined) snapshot.privacy = source.privacy

  const noteCategories = categories.filter(isNote)
  const noteIds = new Set(noteCategories.map((c) => c.id))

  // 3. Links between objects, outside the windows that borrow the main panel's data.
  if (windowKind === 'main') {
    const links = hooks.objectAssociations
      ? hooks.objectAssociations(settings.objectAssociations, snapshot)
      : Array.isArray(settings.objectAssociations)
        ? settings.objectAssociations
        : []
    if (links.length) settings.objectAssociations = links
    else delete settings.objectAssociations
  }

  // 4. Lists.
  settings.todoLists = normaliseTodoLists(settings.todoLists, todos)
  const listIds = new Set((settings.todoLists as { id: string }[]).map((list) => list.id))

  // 5. Flags and the note library.
  settings.quickRecordingEnabled = stored.quickRecordingEnabled === true
  settings.noteLibraryRailHidden = stored.noteLibraryRailHidden === true
  settings.completedSubtasksLast = stored.completedSubtasksLast === true
  if (hooks.noteLibraryData) settings.noteLibraryData = hooks.noteLibraryData(settings.noteLibraryData, noteCategories)
  if (hooks.noteGroupRailTabs) settings.noteGroupRailTabs = hooks.noteGroupRailTabs(settings.noteGroupRailTabs, settings)
  settings.noteLibraryView = settings.noteLibraryView === 'titles' || settings.noteLibraryView === 'list' ? settings.noteLibraryView : 'preview'

  // 6. Timeline views.
  settings.timelineViewById = normaliseTimelineViews(settings.timelineViewById, noteIds)

  // 7. Rail notes and overdue handling.
  settings.hiddenRailNoteIds = uniqueTexts(settings.hiddenRailNoteIds, (id) => noteIds.has(id))
  settings.overdueTodoMode = settings.overdueTodoMode === 'keep' || settings.overdueTodoMode === 'ask' ? settings.overdueTodoMode : 'show'
  const retained: Record<string, string> = {}
  const storedRetained = isObject(settings.overdueRetainedSchedules) ? settings.overdueRetainedSchedules : {}
  const todoById = new Map<string, TodoRecord>()
  for (const todo of todos) if (!todoById.has(todo.id)) todoById.set(todo.id, todo)
  for (const [id, key] of Object.entries(storedRetained)) {
    const todo = todoById.get(id)
    if (todo && !todo.deletedAt && !todo.isDone && key === scheduleKey(todo)) retained[id] = key
  }
  settings.overdueRetainedSchedules = retained

  // 8. The window-size preset of older users.
  if (!hadLayoutPreset) {
    const widthOld = stored.width === undefined || stored.width === 424
    const heightOld = stored.height === undefined || stored.height === 600
    if (widthOld && heightOld) Object.assign(settings, { width: 480, expandedWidth: 480, height: 680, expandedHeight: 680 })
  }
  settings.layoutPresetVersion = 1
  if (!onboardingWasBoolean) settings.onboardingCompleted = true

  // 9. Display.
  normaliseDisplay(settings)

  // 10. Rail tabs.
  const groupIds = new Set(hooks.noteGroupIds ? hooks.noteGroupIds(settings) : defaultGroupIds(settings))
  normaliseRailTabs(settings, noteIds, listIds, groupIds)

  // 11.
  if (settings.railOffset === undefined || settings.railOffset === 52) settings.railOffset = 61
  const animation = settings.todayCompletionAnimation
  settings.todayCompletionAnimation = animation === 'ring' ? 'check' : animation === 'cat' || animation === 'check' ? animation : 'off'
  settings.quadrantRules = normaliseQuadrantRules(settings.quadrantRules)
  settings.quadrantView = normaliseQuadrantView(settings.quadrantView, settings.overdueTodoMode)

  // 12.
  settings.weekStartsOn = settings.weekStartsOn === 0 || settings.weekStartsOn === '0' ? 0 : 1
  settings.todoDateMode = settings.todoDateMode === 'plan' ? 'plan' : 'record'
  const sortMode = settings.todoListSortMode
  settings.todoListSortMode = sortMode === 'priority' || sortMode === 'schedule' || sortMode === 'deadline' ? sortMode : 'default'
  settings.showTodoNotesInList = settings.showTodoNotesInList === true
  settings.showTodoImagesInList = settings.showTodoImagesInList === true
  settings.showTodoProgress = settings.showTodoProgress !== false
  settings.showRailMessageBadge = settings.showRailMessageBadge !== false
  settings.todoProgressScope = settings.todoProgressScope === 'all' ? 'all' : 'manual'
  settings.todoProgressStyle = normaliseProgressStyle(settings.todoProgressStyle)

  // 14.
  settings.todoNotesPreviewLines = normaliseNotesPreviewLines(settings.todoNotesPreviewLines)
  settings.noteFormatToolbarOpen = false

  // 15.
  normaliseWindowSizes(settings)

  // 16.
  delete settings.uiFontId
  settings.repeatSuppressedOccurrences = uniqueTexts(settings.repeatSuppressedOccurrences, (id) => {
    const match = OCCURRENCE.exec(id)
    return !!match && isDayKey(match[2])
  })
  const migration = source.migration
  if (isObject(migration))
    snapshot.migration = {
      importedLegacyData: migration.importedLegacyData === true,
      legacySource: optText(migration.legacySource),
      importedAt: optText(migration.importedAt),
    }

  // 19 to 21: templates, presets and filters.
  snapshot.templates = readTemplates(source.templates, tagIds, now)
  snapshot.quickAddPresets = readPresets(source.quickAddPresets, tagIds, now)
  snapshot.savedFilters = readSavedFilters(source.savedFilters, tagIds, now)

  // 22. Reminder messages.
  const todoIds = new Set(todos.map((todo) => todo.id))
  settings.reminderMessages = normaliseReminderMessages(settings.reminderMessages, todoIds)
  if (hooks.timelineReminderMessages) settings.timelineReminderMessages = hooks.timelineReminderMessages(settings.timelineReminderMessages, noteCategories)
  else if (!Array.isArray(settings.timelineReminderMessages)) delete settings.timelineReminderMessages

  // 23. Advanced reminders.
  snapshot.advancedReminders = readAdvancedReminders(source.advancedReminders, todoIds, now)

  // 24. One to-do category.
  fixTodoCategory(snapshot, nowDate)
  return snapshot
}
