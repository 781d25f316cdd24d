// The settings window shows the main panel's update store and sends its buttons' actions there: only
// the main window hears the download's progress and may end the program for the installer.
import type { InjectionKey } from 'vue'
import { emitTo, listen, type Unlisten } from '../native/event'
import type { UpdatesStore } from '../stores/updates'

export const UPDATE_STATE_EVENT = 'update-state'
export const UPDATE_ACTION_EVENT = 'update-action'

export type UpdateAction = 'check' | 'download' | 'cancelDownload' | 'install' | 'dismiss' | 'setNotify'
const ACTIONS: readonly string[] = ['check', 'download', 'cancelDownload', 'install', 'dismiss', 'setNotify']

export interface UpdateActions {
  check(): unknown
  download(): unknown
  cancelDownload(): unknown
  install(): unknown
  dismiss(): unknown
  setNotify(enabled: boolean): unknown
}

type Store = Pick<UpdatesStore, 'check' | 'download' | 'cancelDownload' | 'installAfterFlush' | 'dismiss' | 'setNotify'>

export function storeActions(store: Store): UpdateActions {
  return {
    check: () => store.check(true),
    download: () => store.download(),
    cancelDownload: () => store.cancelDownload(),
    install: () => store.installAfterFlush(),
    dismiss: () => store.dismiss(),
    setNotify: (enabled) => store.setNotify(enabled),
  }
}

// Runs a relayed action on the main panel's store; anything else is ignored.
export function runRelayedAction(actions: UpdateActions, payload: unknown): void {
  if (!payload || typeof payload !== 'object') return
  const { action, value } = payload as { action?: unknown; value?: unknown }
  if (typeof action !== 'string' || !ACTIONS.includes(action)) return
  if (action === 'setNotify') {
    if (typeof value === 'boolean') void actions.setNotify(value)
    return
  }
  void actions[action as Exclude<UpdateAction, 'setNotify'>]()
}

export function relayedActions(target = 'main'): UpdateActions {
  const send = (action: UpdateAction, value: unknown = null) => emitTo(target, UPDATE_ACTION_EVENT, { action, value }).catch((error: unknown) => console.error('update action', error))
  return {
    check: () => send('check'),
    download: () => send('download'),
    cancelDownload: () => send('cancelDownload'),
    install: () => send('install'),
    dismiss: () => send('dismiss'),
    setNotify: (enabled) => send('setNotify', enabled),
  }
}

// Only the main panel's copies count.
export const listenUpdateState = (show: (view: unknown) => void): Promise<Unlisten> =>
  listen(UPDATE_STATE_EVENT, (message) => {
    if (message.source === 'main') show(message.payload)
  })

// The settings window hands its pages the relayed actions; elsewhere the page acts on its own store.
export const UPDATE_ACTIONS: InjectionKey<UpdateActions> = Symbol('update-actions')
