// A newer copy of the data entering the store: after a restore or import it replaces the working copy;
// after a privacy lock change only the privacy state and note contents are taken.
import { isNote } from '../../model/categories'
import type { AppSnapshot } from '../../model/records'
import type { StoreCore } from './core'
import type { ListsModule } from './lists'
import type { PanelPagesModule } from './panel-pages'
import { boardScopeFrom, type createSnapshotModule } from './snapshot'

type SnapshotModule = ReturnType<typeof createSnapshotModule>

const epochOf = (privacy: unknown) => {
  const epoch = privacy && typeof privacy === 'object' ? (privacy as { epoch?: unknown }).epoch : undefined
  return typeof epoch === 'number' && Number.isFinite(epoch) ? epoch : 0
}

export interface ReplaceHooks {
  // Another area re-registers a newly unlocked note's references as links; answers whether links were added.
  noteUnlocked?(noteId: string): boolean
  // Clears the month grid's picked day and sets the period anchor to today.
  resetPeriodViews?(): void
  // The one-time import of links from old remarks.
  scheduleAssociationImport?(): void
}

export function createReplaceModule(core: StoreCore, board: SnapshotModule, lists: ListsModule, panel: PanelPagesModule, hooks: ReplaceHooks = {}) {
  const { snapshot } = core

  // Keeps the settings object itself so that views bound to it keep working.
  function replaceWorkingCopy(incoming: unknown): AppSnapshot {
    const next = board.normalise(incoming)
    const kept = snapshot.value.settings
    for (const key of Object.keys(kept)) if (!Object.hasOwn(next.settings, key)) delete kept[key]
    Object.assign(kept, next.settings)
    next.settings = kept
    snapshot.value = next
    return snapshot.value
  }

  function applyDataManagementSnapshot(incoming: AppSnapshot): void {
    hooks.resetPeriodViews?.()
    panel.endSearchSession()
    const working = replaceWorkingCopy(incoming)
    const settings = working.settings
    core.env.applyDisplay(settings)
    board.boardScope.value = boardScopeFrom(settings)
    board.openSectionExpanded.value = settings.openSectionExpanded !== false
    board.completedExpanded.value = settings.completedSectionExpanded !== false
    board.selectedDate.value = core.today.value
    lists.clearTodoFilter()
    core.lastError.value = ''
    // As after a load: the first save after a big import must not make every record's text at once.
    core.env.persistence.prime?.(working)
    hooks.scheduleAssociationImport?.()
  }

  function applyPrivacySnapshot(incoming: AppSnapshot): boolean {
    const copy = board.normalise(incoming)
    if (epochOf(copy.privacy) < epochOf(snapshot.value.privacy)) return false
    const working = snapshot.value
    if (copy.privacy === undefined) delete working.privacy
    else working.privacy = copy.privacy
    working.notes = copy.notes
    const unlocked: string[] = []
    for (const category of working.categories) {
      if (!isNote(category)) continue
      const counterpart = copy.categories.find((c) => c.id === category.id && isNote(c))
      if (!counterpart) continue
      const wasLocked = category.privacyLocked === true
      category.content = counterpart.content
      category.privacyProtected = counterpart.privacyProtected
      category.privacyLocked = counterpart.privacyLocked
      category.privacyEditToken = counterpart.privacyEditToken
      category.tagIds = counterpart.tagIds
      if (wasLocked && counterpart.privacyLocked !== true) unlocked.push(category.id)
    }
    for (const id of unlocked) hooks.noteUnlocked?.(id)
    return true
  }

  return { applyDataManagementSnapshot, applyPrivacySnapshot }
}
