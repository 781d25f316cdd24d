// How the store loads and saves: through the native commands, which a plain browser's bridge answers
// from local storage. Every call serialises its arguments before it first yields, so what goes out
// is the working copy as it was at the call.
import { loadSnapshot, saveLocalPreferences, saveSnapshot } from '../../shell/native-commands'
import type { AppSnapshot, TimelineRemarkDraft } from '../../model/records'
import { devicePreferences } from './rules/defaults'

export interface Persistence {
  // The stored snapshot, or null when there is none.
  load(): Promise<unknown>
  save(snapshot: AppSnapshot, timelineRemarks?: readonly TimelineRemarkDraft[]): Promise<void>
  savePreferences(snapshot: AppSnapshot): Promise<void>
}

export function bridgePersistence(): Persistence {
  return {
    load: loadSnapshot,
    save: saveSnapshot,
    savePreferences: (snapshot) => saveLocalPreferences(devicePreferences(snapshot.settings)),
  }
}
