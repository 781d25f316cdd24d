// How the store loads and saves: through the native commands, which a plain browser's bridge answers
// from local storage. Every call serialises its arguments before it first yields, so what goes out
// is the working copy as it was at the call.
import { loadSnapshot, saveLocalPreferences, saveSnapshot } from '../../shell/native-commands'
import type { AppSnapshot, TimelineRemarkDraft } from '../../model/records'
import { devicePreferences } from './rules/defaults'
import { createSavePayloads } from './save-payload'

export interface Persistence {
  // The stored snapshot, or null when there is none.
  load(): Promise<unknown>
  // `load` answers a value parsed anew for each call, which the store may take over without a copy.
  freshLoads?: boolean
  save(snapshot: AppSnapshot, timelineRemarks?: readonly TimelineRemarkDraft[]): Promise<void>
  savePreferences(snapshot: AppSnapshot): Promise<void>
}

// The bridges of the program and of a plain browser parse each reply anew (`freshLoads`); a test's
// fake may answer the same object twice.
export function bridgePersistence(options: { freshLoads?: boolean } = {}): Persistence {
  const payloads = createSavePayloads()
  return {
    load: loadSnapshot,
    freshLoads: options.freshLoads === true,
    save: (snapshot, timelineRemarks) => saveSnapshot(snapshot, timelineRemarks, payloads),
    savePreferences: (snapshot) => saveLocalPreferences(devicePreferences(snapshot.settings)),
  }
}
