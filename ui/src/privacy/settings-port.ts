// The privacy lock in the settings window, which holds no account data: the status comes from
// `privacy_status` and "privacy-changed", and the lock actions run in the main panel through the
// settings channel.
import { reactive } from 'vue'
import { NativeCommand } from '../native/commands.generated'
import type { AppSnapshot } from '../model/records'
import { configurePrivacyStore, nativePrivacy, type PrivacyApp } from '../stores/app/privacy'
import { privacyStatus } from '../shell/native-commands'

interface Invoker {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
}

export function configureSettingsPrivacy(channel: Invoker): void {
  const app: PrivacyApp = reactive({
    ready: true,
    snapshot: { categories: [], privacy: undefined } as unknown as AppSnapshot,
    lastError: '',
    saveNow: async () => true,
    flushBeforeExit: async () => true,
    applyPrivacySnapshot(incoming: AppSnapshot) {
      if (incoming && typeof incoming === 'object' && incoming.privacy !== undefined) app.snapshot.privacy = incoming.privacy
      return true
    },
  })
  configurePrivacyStore({
    app,
    native: {
      ...nativePrivacy,
      settingsWindow: () => true,
      action: (action, password, noteId, minutes) => channel.invoke(NativeCommand.privacy_action, { action, password, noteId, minutes }),
      load: async () => ({ privacy: await privacyStatus() }),
    },
  })
}
