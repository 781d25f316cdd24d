// What the settings pages need of the window that shows them: the working copy of the settings, its
// saving, the panel's own actions and a few native readings.
import { inject, type InjectionKey, type Ref } from 'vue'
import { boxAfterClick, boxShown, type Ringtone, type SettingsRecord } from './settings-rows'

export interface SettingsPageHost {
  // The working copy; null until it is loaded.
  settings: Ref<SettingsRecord | null>
  // Writes the keys into the working copy and saves them after `delay` ms (soon when not given).
  update(patch: SettingsRecord, delay?: number): void
  // The reading preferences (font sizes, tab size, colours): written, applied to this window, saved.
  updateReading(patch: SettingsRecord, delay?: number): void
  // One of the panel's own settings ("dock", "rail-width-mode", "reset-layout").
  action(name: string, value?: unknown): Promise<void>
  // The system's start-up registration.
  readAutostart(): Promise<boolean>
  writeAutostart(enabled: boolean): Promise<void>
  // The registration read when the window opened, or null while it is not known.
  autostart: Ref<boolean | null>
  // The installed font names, read once per window; a failure lets the next call try again.
  fonts(): Promise<string[]>
  // The theme the text colours belong to.
  themeId(): string
  desktop: boolean
  ringtones: readonly Ringtone[]
  // Plays a ringtone at full volume; a second preview stops the first.
  previewSound(id: string): void
}

// The colours `TextColorChoice` offers as dots, in lower case.
export interface PaletteDot {
  label: string
  value: string
}
export const COLOUR_PALETTE: InjectionKey<readonly PaletteDot[]> = Symbol('colour-palette')

export const SETTINGS_PAGE_HOST: InjectionKey<SettingsPageHost> = Symbol('settings-page-host')

export function usePageHost(): SettingsPageHost {
  const host = inject(SETTINGS_PAGE_HOST)
  if (!host) throw new Error('settings page outside its window')
  return host
}

// A click on a box of the pages: stores the other state and schedules a save. The box then shows what
// was stored, whatever the browser made of the click.
export function toggleBox(host: SettingsPageHost, key: string, event: Event): void {
  const settings = host.settings.value
  if (!settings) return
  host.update({ [key]: boxAfterClick(settings, key) })
  ;(event.target as HTMLInputElement).checked = boxShown(host.settings.value ?? settings, key)
}
