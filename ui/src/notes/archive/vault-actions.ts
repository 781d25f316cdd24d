// What the archive and trash rows do to a note: restore it, move it to the trash, remove it for good.
// Every change goes through the store; a locked trashed note is unlocked first, never removed.
import { shallowRef } from 'vue'
import { confirm } from '../../components/ActionConfirmation/confirmation'
import type { CategoryRecord } from '../../model/records'
import type { AppStore } from '../../stores/app'
import { openPrivacyDialog } from '../document/privacy'
import { sharedNoteTexts } from '../../stores/app/rules/search-text'

export const VAULT_TEXTS = {
  restoreNote: '恢复便签',
  restoreRecords: '恢复归档记录',
  deleteNote: '删除便签',
  deleteRecords: '删除归档记录',
  deleteForGood: '彻底删除',
  moveToTrash: '移到回收站',
  archivedAt: '归档时间 ',
  changedAt: '修改时间 ',
  deletedAtLabel: '删除时间：',
  archivedAtLabel: '归档时间：',
  records: (n: number) => `${n} 条归档记录`,
  askRecords: (title: string, n: number) => `删除「${title}」中的 ${n} 条归档记录？此操作无法撤销。`,
  askTrash: (title: string) => `「${title}」将移到回收站，可在回收站恢复。`,
  askForGood: (title: string) => `彻底删除「${title}」？此操作无法撤销。`,
  failed: '操作未完成，请稍后重试',
} as const

export type VaultSource = 'archive' | 'trash'

const archivedRecordIds = (note: CategoryRecord) => {
  const texts = sharedNoteTexts.texts(note)
  return texts.archivedCount ? texts.archivedIds : []
}

export function createVaultActions(store: AppStore) {
  const find = (id: string) => store.snapshot.categories.find((c) => c.id === id)

  // Restores; false when the store left the note as it was.
  function restore(note: CategoryRecord, source: VaultSource, recordArchive: boolean): boolean {
    if (recordArchive) {
      return store.restoreArchivedTimelineEntries(note.id) > 0
    }
    if (source === 'archive') store.restoreCategory(note)
    else store.restoreTrashedCategory(note)
    const current = find(note.id)
    return !!current && (source === 'archive' ? !current.isArchived : !current.deletedAt)
  }

  // Asks, then removes; false when nothing changed (declined, locked, refused).
  async function remove(note: CategoryRecord, source: VaultSource, recordArchive: boolean): Promise<boolean> {
    if (recordArchive) {
      const ids = archivedRecordIds(note)
      if (!ids.length || !(await confirm(VAULT_TEXTS.askRecords(note.title, ids.length), '删除', '删除归档记录？'))) return false
      return store.deleteArchivedTimelineEntries(note.id, ids) > 0
    }
    if (source === 'archive') {
      if (!(await confirm(VAULT_TEXTS.askTrash(note.title), '删除', '删除便签？'))) return false
      store.trashCategory(note)
      return !!find(note.id)?.deletedAt
    }
    if (note.privacyLocked) {
      openPrivacyDialog({ kind: 'unlock', noteId: note.id })
      return false
    }
    if (!(await confirm(VAULT_TEXTS.askForGood(note.title), VAULT_TEXTS.deleteForGood, VAULT_TEXTS.deleteForGood))) return false
    store.deleteCategory(note)
    return !find(note.id)
  }

  return { restore, remove }
}

const pad = (n: number) => String(n).padStart(2, '0')

// "2026.03.05 09:30", or "—" when the time is missing.
export function stampText(value: unknown, parse: (v: unknown) => Date | null): string {
  const at = parse(value)
  return at ? `${String(at.getFullYear()).padStart(4, '0')}.${pad(at.getMonth() + 1)}.${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}` : '—'
}

// The right-click menu of a page's rows: which note it is for and where, and its two actions.
export function useVaultMenu(store: AppStore, source: VaultSource, failed: (message: string) => void) {
  const actions = createVaultActions(store)
  const menu = shallowRef<{ note: CategoryRecord; x: number; y: number } | null>(null)
  const take = () => {
    const note = menu.value?.note ?? null
    menu.value = null
    return note
  }
  return {
    menu,
    open: (event: MouseEvent, note: CategoryRecord) => (menu.value = { note, x: event.clientX, y: event.clientY }),
    restore() {
      const note = take()
      if (note && !actions.restore(note, source, false)) failed(store.lastError || VAULT_TEXTS.failed)
    },
    async remove() {
      const note = take()
      if (note) await actions.remove(note, source, false)
    },
  }
}
