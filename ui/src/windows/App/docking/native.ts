// The docking controller's way to the native side inside the program.
import { listen } from '../../../native/event'
import { getCurrentWindow } from '../../../native/window'
import {
  autoCollapseWindow,
  clearWindowInteractiveRegion,
  configureWindowPolicy,
  dockWindow,
  recordRailGeometry,
  setWindowInteractiveRegion,
  snapCollapsedWindow,
  widgetMetrics,
} from '../../../shell/native-commands'
import type { DockingNative } from './controller'
import type { RegionNative } from './region'

export function programDockingNative(): DockingNative {
  const current = getCurrentWindow()
  return {
    configurePolicy: configureWindowPolicy,
    metrics: widgetMetrics,
    dock: dockWindow,
    autoCollapse: autoCollapseWindow,
    isVisible: () => current.isVisible(),
    setMinSize: (size) => current.setMinSize(size),
    setSize: (size) => current.setSize(size),
    setPosition: (position) => current.setPosition(position),
    listen: (event, handler) => listen(event, ({ payload }) => handler(payload)),
    viewportWidth: () => window.innerWidth,
  }
}

export function programRegionNative(): RegionNative {
  return {
    setRegion: setWindowInteractiveRegion,
    clearRegion: clearWindowInteractiveRegion,
    snapCollapsed: snapCollapsedWindow,
    recordGeometry: recordRailGeometry,
  }
}
