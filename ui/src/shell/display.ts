// The display settings of an account, applied to this window at once: theme, opacity, reading settings,
// the interface font and the side-rail width. The application store hands its settings here after a load, a replace and
// each display setter.
import { pageBridge } from '../native/bridge'
import { applyTheme } from './themes'
import { applyInterfaceFont } from './fonts'
import { applyOpacity, windowLabelOf } from './opacity'
import { applyReadingSettings, applySideRailWidth } from './reading'

export interface DisplaySettings {
  themeId?: unknown
  panelOpacityPercent?: unknown
  uiScalePercent?: unknown
  uiChromeFontSize?: unknown
  railTabSizePercent?: unknown
  uiContrast?: unknown
  uiTextColors?: unknown
  sideRailWidth?: unknown
  uiFontFamily?: unknown
  uiFontSize?: unknown
}

export function applyDisplaySettings(settings: DisplaySettings, win: Window = window, label = windowLabelOf(win, pageBridge(win).label)): void {
  applyTheme(settings.themeId, true, win.document)
  applyOpacity(settings.panelOpacityPercent, label, win.document)
  applySideRailWidth(settings.sideRailWidth, win.document)
  applyReadingSettings(settings, win)
  applyInterfaceFont({ fontFamily: settings.uiFontFamily, fontSize: settings.uiFontSize }, win.document)
}
