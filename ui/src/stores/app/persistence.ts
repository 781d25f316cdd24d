// How the store loads and saves: through the native commands, which a plain browser's bridge answers
// from local storage. Every call serialises its arguments before it first yields, so what goes out
// is the working copy as it was at the call.
import { loadSnapshot, saveLocalPreferences, saveSnapshot } from '../../shell/native-commands'
import type { AppSnapshot, TimelineRemarkDraft } from '../../model/records'
import { devicePreferences } from './rules/defaults'
import { hasDesktopBridge } from '../../native/bridge'
import { createSavePayloads, type Priming } from './save-payload'

export interface Persistence {
  // The stored snapshot, or null when there is none.
  load(): Promise<unknown>
  // `load` answers a value parsed anew for each call, which the store may take over without a copy.
  freshLoads?: boolean
  save(snapshot: AppSnapshot, timelineRemarks?: readonly TimelineRemarkDraft[]): Promise<void>
  savePreferences(snapshot: AppSnapshot): Promise<void>
  // Builds the save's texts of a loaded snapshot's records ahead, after the next frame, in idle
  // time; null drops an unfinished one (the profile is going).
  prime?(snapshot: AppSnapshot | null): void
}

// The desktop bridge sends the literal road; the engine's idle time after the next frame. Elsewhere
// the bridge serialises the arguments itself, and nothing is primed.
function enginePriming(): Priming | undefined {
  const engine = globalThis as { requestIdleCallback?: (run: Parameters<Priming['idle']>[0]) => number; requestAnimationFrame?: (run: () => void) => number }
  if (!hasDesktopBridge() || !engine.requestIdleCallback || !engine.requestAnimationFrame) return undefined
  return {
    road: 'literal',
    // No time-out: a start that keeps the page busy must not be made longer by this.
    idle: (run) => void engine.requestIdleCallback!(run),
    frame: (run) => void engine.requestAnimationFrame!(run),
  }
}

// The bridges of the program and of a plain browser parse each reply anew (`freshLoads`); a test's
// fake may answer the same object twice.
// `priming`: how to prime (by default as the engine allows).
export function bridgePersistence(options: { freshLoads?: boolean; priming?: Priming } = {}): Persistence {
  const payloads = createSavePayloads()
  const priming = options.priming ?? enginePriming()
  return {
    load: loadSnapshot,
    freshLoads: options.freshLoads === true,
    save: (snapshot, timelineRemarks) => saveSnapshot(snapshot, timelineRemarks, payloads),
    savePreferences: (snapshot) => saveLocalPreferences(devicePreferences(snapshot.settings)),
    prime: (snapshot) => {
      if (!snapshot) payloads.stopPriming()
      else if (priming) payloads.prime(snapshot, priming)
    },
  }
}
