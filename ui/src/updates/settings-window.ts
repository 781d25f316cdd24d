// The settings window's update store: a copy of the main panel's, first from the window's load, then
// from each change the panel sends; its buttons act in the main panel.
import { onBeforeUnmount, provide, watch, type Ref } from 'vue'
import { unlisten } from '../native/event'
import { useUpdatesStore } from '../stores/updates'
import { listenUpdateState, relayedActions, UPDATE_ACTIONS } from './relay'

export function useSettingsWindowUpdates(loadedView: () => unknown, loaded: Ref<unknown>) {
  const updates = useUpdatesStore()
  provide(UPDATE_ACTIONS, relayedActions())
  watch(loaded, () => updates.showView(loadedView()))
  const stop = listenUpdateState((view) => updates.showView(view))
  stop.catch(() => {})
  onBeforeUnmount(() => void unlisten(stop).catch(() => {}))
}
