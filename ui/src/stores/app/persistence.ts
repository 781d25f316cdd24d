// How the store loads and saves: the native commands in the desktop host, local storage in a plain
// browser. Every call serialises its arguments before it first yields, so what goes out is the
// working copy as it was at the call.
import { hasDesktopBridge } from '../../native/bridge'
import {
  loadSnapshot,
  readStoredSnapshot,
  saveLocalPreferences,
  saveSnapshot,
  storePreferences,
  writeStoredSnapshot,
} from '../../shell/native-commands'
import type { AppSnapshot, TimelineRemarkDraft } from '../../model/records'
import { devicePreferences } from './rules/defaults'

export interface Persistence {
  // The stored snapshot, or null when there is none.
  load(): Promise<unknown>
  save(snapshot: AppSnapshot, timelineRemarks?: readonly TimelineRemarkDraft[]): Promise<void>
  savePreferences(snapshot: AppSnapshot): Promise<void>
}

export function desktopPersistence(): Persistence {
  return {
    load: () => loadSnapshot(),
    save: (snapshot, remarks) => saveSnapshot(snapshot, remarks),
    savePreferences: (snapshot) => saveLocalPreferences(devicePreferences(snapshot.settings)),
  }
}

export interface PreviewOptions {
  // The device-local remark database of the notes area; remarks are dropped without one.
  saveLocalRemark?(draft: TimelineRemarkDraft): Promise<void>
}

export function previewPersistence(options: PreviewOptions = {}): Persistence {
  return {
    load: async () => readStoredSnapshot(),
    async save(snapshot, remarks) {
      const text = JSON.stringify(snapshot)
      for (const remark of remarks ?? []) await options.saveLocalRemark?.(remark)
      writeStoredSnapshot(JSON.parse(text))
    },
    async savePreferences(snapshot) {
      storePreferences(devicePreferences(snapshot.settings), JSON.parse(JSON.stringify(snapshot)))
    },
  }
}

export function defaultPersistence(win: Window = window): Persistence {
  return hasDesktopBridge(win) ? desktopPersistence() : previewPersistence()
}
