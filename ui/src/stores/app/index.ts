// The application store `app`: the one holder of an account's data on the web side. Views read and
// change account data only through it. Built from one module per area; the areas call each other by
// name, given at creation, and share the hooks hooks.ts declares.
import { defineStore } from 'pinia'
import { createAssociationsModule, normaliseStoredAssociations } from './associations'
import { createBoardModule } from './board'
import { createBoardFocusModule } from './board-focus'
import { createBoardSectionsModule } from './board-sections'
import { createCore } from './core'
import { createDayChangeModule } from './day-change'
import { createListsModule } from './lists'
import { createNoteLibraryModule } from './note-library'
import { createNoteLibraryActionsModule } from './note-library-actions'
import { createNotesModule } from './notes'
import { normaliseGroupRailTabs, normaliseNoteLibrary } from './rules/note-library'
import { createPanelPagesModule } from './panel-pages'
import { createReplaceModule } from './replace'
import { createTagsModule } from './tags'
import { createTemplatesModule } from './templates'
import { createTimelineModule } from './timeline'
import { createTimelineRemindersModule } from './timeline-reminders'
import { createTimelineTodosModule } from './timeline-todos'
import { normaliseTimelineMessages } from './rules/advanced-reminders'
import { currentEnvironment } from './environment'
import { createOverdueModule } from './overdue'
import { createReminderPlansModule } from './reminder-plans'
import { createRemindersModule } from './reminders'
import { createRepeatModule } from './repeat'
import { createSaveLoop } from './save-loop'
import { createSeriesModule } from './series'
import { createStepSeriesModule } from './step-series'
import { createSnapshotModule } from './snapshot'
import { createSourceTodosModule } from './source-todos'
import { createStepsModule } from './steps'
import { createTodosModule } from './todos'
import { createUndo } from './undo'
import { createTodoClasses } from './todo-classes'

// Every area of the store over one core, by name. No two areas share a member name (index.test.ts
// checks), so the store's members are their union.
export function createAppAreas() {
  const core = createCore(currentEnvironment())
  core.env.normaliseHooks = {
    objectAssociations: normaliseStoredAssociations,
    timelineReminderMessages: (stored, notes) => normaliseTimelineMessages(stored, new Set(notes.map((note) => note.id))),
    noteLibraryData: normaliseNoteLibrary,
    noteGroupRailTabs: (stored, settings) => normaliseGroupRailTabs(stored, new Set(normaliseNoteLibrary(settings.noteLibraryData, []).groups.map((g) => g.id))),
    ...core.env.normaliseHooks,
  }
  const saves = createSaveLoop(core)
  const classes = createTodoClasses(core)
  const snapshotModule = createSnapshotModule(core, saves)
  const undo = createUndo(core.profile)
  const todos = createTodosModule(core, saves, undo, snapshotModule)
  const steps = createStepsModule(core, saves, todos)
  const repeat = createRepeatModule(core)
  const series = createSeriesModule(core, saves, classes)
  createStepSeriesModule(core, saves)
  const reminders = createRemindersModule(core, saves, classes)
  const reminderPlans = createReminderPlansModule(core, saves, todos, steps, reminders)
  const board = createBoardModule(core, saves, { boardScope: snapshotModule.boardScope, selectedDate: snapshotModule.selectedDate, repeatViewTodos: series.repeatViewTodos, classes })
  const boardSections = createBoardSectionsModule(core, saves, snapshotModule)
  const dayChange = createDayChangeModule(core)
  const overdue = createOverdueModule(core, saves, board.dateHidden)
  const lists = createListsModule(core, saves, { ...snapshotModule, listFilter: board.listFilter, dateHidden: board.dateHidden }, todos)
  const noteLinks = { notes: null as ReturnType<typeof createNotesModule> | null }
  const panel = createPanelPagesModule({
    activeCategoryId: () => (typeof core.settings.value.activeCategoryId === 'string' ? core.settings.value.activeCategoryId : null),
    reactivate: (id) => noteLinks.notes?.activateCategory(id),
    clearNoteListReturn: () => noteLinks.notes?.endNoteListSession(),
  })
  const library = createNoteLibraryModule(core, saves)
  const notes = createNotesModule(core, saves, panel, library)
  const libraryActions = createNoteLibraryActionsModule(core, saves, { library, notes, panel, selectTodoList: lists.selectTodoList, hasTodoListRailTab: library.hasTodoListRailTab, boardScope: snapshotModule.boardScope, setBoardScope: board.setBoardScope })
  const boardFocus = createBoardFocusModule(core, { ...snapshotModule, ...board }, notes)
  noteLinks.notes = notes
  const tags = createTagsModule(core, saves, { dropTag: panel.dropSearchTag })
  const templates = createTemplatesModule(core, saves, todos)
  const timeline = createTimelineModule(core, saves, notes)
  const timelineReminders = createTimelineRemindersModule(core, saves, notes)
  const associations = createAssociationsModule(core, saves)
  associations.internal.install()
  const timelineTodos = createTimelineTodosModule(core, associations)
  const sourceTodos = createSourceTodosModule(core, saves, { todos, associations, applyReminderPlan: reminderPlans.applyReminderPlan })
  const replace = createReplaceModule(core, snapshotModule, lists, panel, {
    noteUnlocked: associations.internal.registerNoteReferences,
    scheduleAssociationImport: associations.internal.scheduleAssociationImport,
    resetPeriodViews: () => {
      board.monthSelectedDate.value = null
      board.periodAnchor.value = core.rereadToday()
    },
  })

  const areas = {
    state: {
      // The working copy and its settings.
      snapshot: core.snapshot,
      settings: core.settings,
      // A snapshot has been loaded for the current account.
      ready: core.ready,
      // A content save has been outstanding for more than 300 ms.
      saving: core.saving,
      // Changes not yet confirmed saved, or the last save failed.
      savePending: core.savePending,
      noteSavePending: core.noteSavePending,
      noteSavedAtById: core.noteSavedAtById,
      // The last load or save error; empty when none.
      lastError: core.lastError,
      // Editing is allowed; the root component clears it while no account is open for editing.
      mutationsAllowed: core.mutationsAllowed,
      // An import, export or restore runs: all saving waits.
      dataTransferBusy: core.dataTransferBusy,
      // Moves on with every change the save loop hears of.
      changeCount: core.changes,
      // The same for edits of account data only.
      contentChangeCount: core.contentChanges,
      // Moves on when a stored to-do's reminder-relevant values change.
      todoReminderVersion: classes.reminderVersion,
    },
    snapshot: snapshotModule,
    saves: {
      scheduleSave: saves.scheduleSave,
      schedulePreferenceSave: saves.schedulePreferenceSave,
      scheduleWindowSave: saves.scheduleWindowSave,
      saveNow: saves.saveNow,
      saveContentNow: saves.saveContentNow,
      hasUnsavedChanges: saves.hasUnsavedChanges,
      hasUnsavedContentChanges: saves.hasUnsavedContentChanges,
      flushBeforeExit: saves.flushBeforeExit,
      registerNoteUploadsFlush: saves.registerNoteUploadsFlush,
      flushPendingNoteUploads: saves.flushPendingNoteUploads,
      setMutationsAllowed: saves.setMutationsAllowed,
      markNoteChanged: saves.markNoteChanged,
      queueTimelineRemark: saves.queueTimelineRemark,
    },
    undo: { undoNotice: undo.undoNotice, undoLastAction: undo.undoLastAction },
    todos,
    steps,
    repeat,
    series,
    reminders,
    reminderPlans,
    board,
    boardSections,
    dayChange,
    boardFocus,
    overdue,
    lists,
    panel,
    notes,
    library,
    libraryActions,
    tags,
    templates,
    timeline,
    timelineReminders,
    timelineTodos,
    sourceTodos,
    replace,
    associations: {
      associationsFor: associations.associationsFor,
      addAssociation: associations.addAssociation,
      removeAssociation: associations.removeAssociation,
      registerLegacyTodoAssociations: associations.registerLegacyTodoAssociations,
    },
  }
  return { core, areas }
}

export const useAppStore = defineStore('app', () => {
  const { areas } = createAppAreas()
  return {
    ...areas.state,
    ...areas.snapshot,
    ...areas.saves,
    ...areas.undo,
    ...areas.todos,
    ...areas.steps,
    ...areas.repeat,
    ...areas.series,
    ...areas.reminders,
    ...areas.reminderPlans,
    ...areas.board,
    ...areas.boardSections,
    ...areas.dayChange,
    ...areas.boardFocus,
    ...areas.overdue,
    ...areas.lists,
    ...areas.panel,
    ...areas.notes,
    ...areas.library,
    ...areas.libraryActions,
    ...areas.tags,
    ...areas.templates,
    ...areas.timeline,
    ...areas.timelineReminders,
    ...areas.timelineTodos,
    ...areas.sourceTodos,
    ...areas.replace,
    ...areas.associations,
  }
})

export type AppStore = ReturnType<typeof useAppStore>
