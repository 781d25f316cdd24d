// The data management page in the settings window: every command runs in the main panel through the
// settings channel, and the page works on the copy of the panel's snapshot it loaded last.
import type { DataPageHost } from '../../data-management/host'
import type { SettingsChannel } from '../../shell/settings-channel'
import { hasDesktopBridge } from '../../native/bridge'

interface Lock {
  status: { configured?: boolean }
  requireExport(force?: boolean): Promise<boolean>
}

const todoIdsOf = (snapshot: unknown): string[] => {
  const todos = (snapshot as { todos?: unknown } | null)?.todos
  return Array.isArray(todos) ? todos.map((todo) => (todo as { id?: unknown })?.id).filter((id): id is string => typeof id === 'string') : []
}

export function settingsDataPageHost(channel: SettingsChannel, privacy: Lock, options: { desktop?: boolean } = {}): DataPageHost {
  let snapshot: unknown = channel.view?.snapshot ?? null
  const reload = async () => {
    snapshot = await channel.load('load')
  }
  return {
    desktop: options.desktop ?? hasDesktopBridge(),
    // The settings window opens only for a signed-in panel.
    loginRequired: () => false,
    scope: () => channel.scope,
    accountIdentifier: () => channel.view?.accountIdentifier ?? '',
    invoke: (command, args = {}) => channel.invoke(command, args),
    todoIds: () => todoIdsOf(snapshot ?? channel.view?.snapshot),
    async saveFirst() {
      // The panel asks its to-do editor to save, then saves its own changes or says what stayed unsaved.
      await channel.request('flush', { editor: true })
      await reload()
    },
    // The panel applied it already, before it answered.
    applySnapshot(next) {
      if (next && typeof next === 'object') snapshot = next
    },
    reloadSnapshot: reload,
    // The panel forbids its own changes when it sees the failed rollback.
    forbidChanges() {},
    dataFolderMoved() {},
    // Whenever the lock is configured, an export of private content needs the lock's password.
    requireExport: () => (privacy.status.configured ? privacy.requireExport(true) : Promise.resolve(true)),
    copyText: (text) => navigator.clipboard.writeText(text),
  }
}
