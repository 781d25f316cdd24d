// The panel settings the settings window changes through its `action` requests, over the docking
// session, the account and the recorder the root lends. The settings host saves after each.
import type { DockingHandle } from '../docking/handle'
import { NOT_READY_TEXT, PIN_FAILED_TEXT } from '../docking/session'
import { normaliseDockMode } from '../docking/sizes'
import { SETTINGS_TEXTS } from './settings-host'

export const PANEL_NOT_READY_TEXT = '主面板尚未就绪，请稍后重试'

export interface PanelSettingDeps {
  // The docking controller's handle while the signed-in panel shows its data.
  handle: () => DockingHandle | null
  // The pin: the desktop layer first, then the settings (the session keeps one change at a time).
  setAlwaysOnTop: (enabled: boolean) => Promise<void>
  settings: () => Record<string, unknown>
  updateAccountPhone: (phone: string) => void
  // The quick recording that runs now, if any; `finish` saves it and tells whether that worked.
  recording?: { active(): boolean; finish(): Promise<boolean> }
}

export function createPanelSetting(deps: PanelSettingDeps): (name: string, value: unknown) => Promise<void> {
  const docked = (text: string) => {
    const handle = deps.handle()
    if (!handle) throw new Error(text)
    return handle
  }
  return async (name, value) => {
    const settings = deps.settings()
    switch (name) {
      case 'dock': {
        const mode = normaliseDockMode(value)
        const handle = deps.handle()
        // Without a controller the mode waits in the settings: the next controller starts in it.
        if (handle) await handle.setDockMode(mode)
        else settings.dockMode = mode
        return
      }
      case 'rail-width-mode':
        await docked(NOT_READY_TEXT).setSideRailWidthMode(value === 'content' ? 'content' : 'fixed')
        return
      case 'auto-collapse': {
        const handle = deps.handle()
        if (handle) await handle.setAutoCollapse(value === true)
        else settings.isAutoSideCollapseEnabled = value === true
        return
      }
      case 'always-top':
        await deps.setAlwaysOnTop(value === true)
        // The session shows its own notice and keeps the settings when the native side refused.
        if ((settings.alwaysOnTop !== false) !== (value === true)) throw new Error(PIN_FAILED_TEXT)
        return
      case 'reset-layout':
        await docked(PANEL_NOT_READY_TEXT).resetLayout()
        return
      case 'recording-enabled': {
        const enabled = value === true
        if (!enabled && deps.recording?.active() && !(await deps.recording.finish())) throw new Error(SETTINGS_TEXTS.recordingNotSaved)
        settings.quickRecordingEnabled = enabled
        return
      }
      case 'account-phone':
        if (typeof value === 'string') deps.updateAccountPhone(value)
        return
      default:
        throw new Error(SETTINGS_TEXTS.unknownPanelSetting)
    }
  }
}
