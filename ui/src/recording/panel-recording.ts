// The main panel's rules around the quick recording: the global shortcut's toggle and the account
// changes that end a recording.
import type { LocalRecordingStore } from './local-recording'

export const TOGGLE_QUICK_RECORDING_EVENT = 'toggle-quick-recording'

export interface ToggleConditions {
  // The account's data is loaded and usable: not waiting for a recovery decision, not failed.
  dataReady(): boolean
  enabled(): boolean
  signedIn(): boolean
}

// Ignored while a start or save is under way; stops a running recording; starts only where the panel
// could record by a click.
export function toggleQuickRecording(recording: LocalRecordingStore, conditions: ToggleConditions): void {
  if (recording.busy) return
  if (recording.active) return void recording.stop()
  if (conditions.dataReady() && conditions.enabled() && conditions.signedIn()) void recording.start()
}

export interface AccountView {
  loaded: boolean
  loginRequired: boolean
  scope: string
}

// For each change of the loaded state, the need to sign in or the account data scope: a recording of
// an account that is no longer shown is saved and forgotten; the account still shown is asked once
// (which brings the report of recordings an earlier run left).
export function followRecordingAccount(recording: LocalRecordingStore): (view: AccountView) => Promise<void> {
  let shown: string | null = null
  return async (view) => {
    const changed = shown !== null && view.scope !== shown
    shown = view.scope
    if (!view.loaded || view.loginRequired || changed) {
      if (recording.active) await recording.finish()
      recording.reset()
    }
    if (view.loaded && !view.loginRequired && shown === view.scope) await recording.refresh()
  }
}
