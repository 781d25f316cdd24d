// The default snapshot and settings of the web side, and the settings keys that are device preferences.
import { NOTE_KIND } from '../../../model/categories'
import { localTimeText, newId } from '../../../model/dates'
import type { AppSnapshot, CategoryRecord, Settings } from '../../../model/records'
import { DEFAULT_THEME_ID } from '../../../shell/themes'

export const SNAPSHOT_SCHEMA_VERSION = 10
export const TODO_CATEGORY_TITLE = '待办'
export const NOTE_CATEGORY_TITLE = '便签'
export const DEFAULT_LIST_ID = '__default__'
export const DEFAULT_TAG_COLOR = '#E8734A'

// Saved on their own whenever content may not be saved; the preference save sends exactly these.
export const DEVICE_PREFERENCE_KEYS = [
  'autoStart', 'startHiddenToTray', 'trayFlashEnabled', 'systemNotificationEnabled', 'reminderSoundEnabled',
  'reminderSoundId', 'weekStartsOn', 'todoDateMode', 'overdueTodoMode', 'showTodoNotesInList', 'showTodoImagesInList',
  'showTodoProgress', 'showSubtaskProgress', 'todoProgressScope', 'showRailMessageBadge', 'todoProgressStyle',
  'todoNotesPreviewLines', 'todoListSortMode', 'appendNewTodos', 'showTodoListNumbers', 'completedSubtasksLast',
  'todayCompletionAnimation', 'enableNaturalLanguageInput', 'quickRecordingEnabled', 'uiFontFamily', 'uiFontSize',
  'uiChromeFontSize', 'railTabSizePercent', 'railTabCount', 'uiReadingVersion', 'uiScalePercent', 'uiContrast',
  'uiTextColors', 'quietHoursEnabled', 'quietHoursStart', 'quietHoursEnd', 'themeId', 'panelOpacityPercent', 'uiFontId',
  'dockMode', 'pauseEdgeFullscreen', 'railPhysicalTop', 'railOffset', 'hiddenRailNoteIds', 'noteGroupRailTabs',
  'noteLibraryRailHidden', 'topRailUserSized', 'topRailAnchor', 'topRailOffset', 'left', 'top', 'physicalLeft',
  'physicalTop', 'width', 'height', 'expandedHeight', 'expandedWidth', 'desktopLayer', 'alwaysOnTop', 'isLocked',
  'isPinnedExpanded', 'isCollapsed', 'isSideDocked', 'isSideDockExpanded', 'isAutoSideCollapseEnabled', 'autoCollapse',
  'panelMode', 'activeCategoryId', 'boardScope', 'activeTodoListId', 'openSectionExpanded', 'completedSectionExpanded',
  'expandedTodoIds', 'showCompletionToast', 'confirmClearCompleted', 'compactList', 'onboardingCompleted',
  'layoutPresetVersion', 'sideRailWidthMode', 'sideRailWidth', 'sideRailContentWidth', 'sideRailTabWidths',
  'todoNavigationOrder', 'hiddenTodoNavigation', 'historicalTodoExpanded', 'calendarView', 'quadrantView',
  'quadrantRules', 'timelineArchiveById', 'noteLibraryView', 'timelineViewById',
] as const

export const QUADRANT_IDS = ['important-urgent', 'important-not-urgent', 'urgent-not-important', 'not-important-not-urgent'] as const

export function defaultQuadrantRules(): Record<string, unknown> {
  return {
    mode: 'default',
    priorityMap: { 3: 'important-urgent', 2: 'important-not-urgent', 1: 'urgent-not-important', 0: 'not-important-not-urgent' },
    importantPriorities: [3, 2],
    urgentScopes: ['today', 'week'],
    deadlineDays: 3,
  }
}

// A new category: the defaults, and every note the user creates.
export function newCategory(fields: { id?: string; title: string; kind: number; sortOrder: number }, now: Date = new Date()): CategoryRecord {
  const at = localTimeText(now)
  return {
    id: fields.id ?? newId(),
    title: fields.title,
    kind: fields.kind,
    sortOrder: fields.sortOrder,
    content: '',
    createdAt: at,
    updatedAt: at,
    isFloating: false,
    floatLeft: null,
    floatTop: null,
    floatWidth: 300,
    floatHeight: 340,
    isFloatPinned: true,
    isArchived: false,
    archivedAt: null,
    archivedFromIndex: null,
    railPinOrder: 0,
    tagIds: [],
    deletedAt: null,
  }
}

export function defaultSettings(todoCategoryId: string): Settings {
  return {
    themeId: DEFAULT_THEME_ID,
    activeCategoryId: todoCategoryId,
    boardScope: 0,
    weekStartsOn: 1,
    todoDateMode: 'plan',
    todoListSortMode: 'default',
    appendNewTodos: false,
    showTodoListNumbers: false,
    completedSubtasksLast: false,
    todoLists: [],
    overdueTodoMode: 'show',
    overdueRetainedSchedules: {},
    historicalTodoExpanded: true,
    desktopLayer: true,
    alwaysOnTop: true,
    autoStart: true,
    isAutoSideCollapseEnabled: true,
    dockMode: 'rail',
    pauseEdgeFullscreen: false,
    railOffset: 61,
    completedSectionExpanded: true,
    expandedTodoIds: [],
    showCompletionToast: false,
    startHiddenToTray: false,
    showTodoNotesInList: false,
    showTodoImagesInList: false,
    showTodoProgress: true,
    todoProgressScope: 'manual',
    showRailMessageBadge: true,
    todoProgressStyle: 'ring',
    todoNotesPreviewLines: 3,
    noteFormatToolbarOpen: false,
    compactList: false,
    enableNaturalLanguageInput: true,
    onboardingCompleted: false,
    layoutPresetVersion: 1,
    quietHoursEnabled: false,
    quietHoursStart: '22:00',
    quietHoursEnd: '07:00',
    trayFlashEnabled: true,
    systemNotificationEnabled: true,
    reminderSoundEnabled: true,
    reminderSoundId: 'default',
    panelOpacityPercent: 100,
    uiFontFamily: '',
    noteScrollTopById: {},
    uiFontSize: 13,
    todayCompletionAnimation: 'off',
    quickRecordingEnabled: false,
    quadrantRules: defaultQuadrantRules(),
  }
}

export function defaultSnapshot(now: Date = new Date()): AppSnapshot {
  const todoCategory = newCategory({ title: TODO_CATEGORY_TITLE, kind: 1, sortOrder: 0 }, now)
  const noteCategory = newCategory({ title: NOTE_CATEGORY_TITLE, kind: NOTE_KIND, sortOrder: 1 }, now)
  return {
    schemaVersion: SNAPSHOT_SCHEMA_VERSION,
    todos: [],
    notes: [],
    categories: [todoCategory, noteCategory],
    tags: [],
    templates: [],
    quickAddPresets: [],
    savedFilters: [],
    advancedReminders: [],
    settings: defaultSettings(todoCategory.id),
    migration: { importedLegacyData: false, legacySource: null, importedAt: null },
  }
}

// The preference save's settings: exactly the device preference keys, null where absent.
export function devicePreferences(settings: Settings): Record<string, unknown> {
  const result: Record<string, unknown> = {}
  for (const key of DEVICE_PREFERENCE_KEYS) result[key] = Object.hasOwn(settings, key) && settings[key] !== undefined ? settings[key] : null
  return result
}

