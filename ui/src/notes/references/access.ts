// Where a window's picker gets its data: the main panel reads its store, the editor windows ask the
// main panel over the reference channel.
import type { ReferenceAddress } from '../../model/rich-note/references'
import { getActivePinia } from 'pinia'
import { pageBridge } from '../../native/bridge'
import { useAppStore, type AppStore } from '../../stores/app'
import { isNote } from '../../model/categories'
import { listReferenceTargets, loadTimelineRecordTargets, REFERENCE_REQUEST_SOURCES, requestNoteReference, type ChannelOptions } from './channel'
import { recordCandidates, referenceCandidates } from './candidates'
import type { Candidate } from './picker'

export interface ReferenceAccess {
  list(): Candidate[] | Promise<Candidate[]>
  // The object being edited: never offered.
  source?: ReferenceAddress | null
  loadRecords?(noteId: string): Candidate[] | Promise<Candidate[]>
  open?(target: ReferenceAddress): unknown
  canChoose?(target: ReferenceAddress): boolean
}

const candidates = (list: unknown[]) => list.filter((c): c is Candidate => !!c && typeof c === 'object' && typeof (c as Candidate).id === 'string')

export function storeReferenceSources(store: AppStore) {
  const { snapshot } = store
  return {
    notes: snapshot.categories,
    todos: snapshot.todos,
    groups: store.noteLibrary.groups,
    placements: store.noteLibrary.notes,
    lists: store.todoLists,
    recent: store.recentNoteReferences,
  }
}

export function storeRecordCandidates(store: AppStore, noteId: string): Candidate[] {
  const note = store.snapshot.categories.find((c) => c.id === noteId && isNote(c) && !c.deletedAt)
  return note && !note.privacyLocked ? recordCandidates(note) : []
}

export function storeReferenceAccess(store: AppStore, source: ReferenceAddress | null = null): ReferenceAccess {
  return {
    source,
    list: () => referenceCandidates(storeReferenceSources(store)),
    loadRecords: (noteId) => storeRecordCandidates(store, noteId),
    open: (target) => (target.kind === 'note' ? store.openNoteReference(target.id, source?.id ?? '', target.entryId ?? null) : undefined),
  }
}

export function channelReferenceAccess(source: ReferenceAddress | null = null, options?: ChannelOptions): ReferenceAccess {
  return {
    source,
    list: async () => candidates(await listReferenceTargets(options)),
    loadRecords: async (noteId) => candidates(await loadTimelineRecordTargets(noteId, options)),
    open: (address) => requestNoteReference({ kind: 'open', address }, options),
  }
}

let fallback: ReferenceAccess | null = null

// Replaces the access a picker opened without one uses (null goes back to the window's own).
export function setReferenceAccess(access: ReferenceAccess | null): void {
  fallback = access
}

function windowLabel(): string {
  try {
    return pageBridge().label
  } catch {
    return ''
  }
}

// The editor windows ask the main panel; the main panel, and any page with the store, reads the store.
export function defaultReferenceAccess(): ReferenceAccess {
  if (fallback) return fallback
  if (REFERENCE_REQUEST_SOURCES.includes(windowLabel())) return channelReferenceAccess()
  if (getActivePinia()) return storeReferenceAccess(useAppStore())
  return { list: () => [] }
}
