// The application store `app`: the one holder of an account's data on the web side. Views read and
// change account data only through it. Built from one module per area.
import { defineStore } from 'pinia'
import type { TimelineRemarkDraft } from '../../model/records'
import { createCore, type StoreEffects } from './core'
import { currentEnvironment } from './environment'
import { createRepeatModule } from './repeat'
import { createSaveLoop } from './save-loop'
import { createSnapshotModule } from './snapshot'
import { createStepsModule } from './steps'
import { createTodosModule } from './todos'
import { createUndo } from './undo'

export const useAppStore = defineStore('app', () => {
  const core = createCore(currentEnvironment())
  const saves = createSaveLoop(core)
  const snapshotModule = createSnapshotModule(core, saves)
  const undo = createUndo()
  const todos = createTodosModule(core, saves, undo, snapshotModule)
  const steps = createStepsModule(core, saves, todos)
  const repeat = createRepeatModule(core)

  return {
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

    ...snapshotModule,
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
    queueTimelineRemark: (draft: TimelineRemarkDraft) => saves.queueTimelineRemark(draft),

    undoNotice: undo.undoNotice,
    undoLastAction: undo.undoLastAction,
    ...todos,
    ...steps,
    ...repeat,

    // Other areas of the store join the to-do and step operations here.
    installEffects: (added: StoreEffects) => Object.assign(core.effects, added),
  }
})

export type AppStore = ReturnType<typeof useAppStore>
