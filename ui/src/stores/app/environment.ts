// What the store needs from its surroundings: the window it runs in, how it loads and saves, the
// official holidays and the areas that apply display settings. Tests and other areas replace parts.
import { initializeAutostart, announceSaved } from '../../shell/native-commands'
import { applyDisplaySettings } from '../../shell/display'
import type { Settings } from '../../model/records'
import { windowHolidaySource, type HolidaySource } from '../../shell/official-holidays'
import { bridgePersistence, type Persistence } from './persistence'
import { emptyHolidayLookup, type HolidayLookup } from './rules/repeat'
import type { NormaliseHooks, WindowKind } from './rules/normalise'

export interface AppStoreEnvironment {
  windowKind: WindowKind
  persistence: Persistence
  holidays: HolidayLookup
  // The window's holiday table, when the boot started one: the store follows its changes.
  holidaySource?: HolidaySource | null
  normaliseHooks: NormaliseHooks
  // Applies the theme, opacity and fonts of the settings to the document.
  applyDisplay(settings: Settings): void
  announceSaved(at: number): void
  initializeAutostart(legacyEnabled: boolean): Promise<void>
}

export function windowKindOf(search: string): WindowKind {
  const query = new URLSearchParams(search)
  if (query.get('note-window') === '1') return 'note'
  if (query.get('settings') === '1') return 'settings'
  return 'main'
}

function applyDisplay(settings: Settings): void {
  if (typeof document === 'undefined') return
  applyDisplaySettings(settings)
}

export function defaultEnvironment(win: Window = window): AppStoreEnvironment {
  const windowKind = windowKindOf(win.location.search)
  return {
    windowKind,
    persistence: bridgePersistence(),
    holidays: windowHolidaySource()?.lookup() ?? emptyHolidayLookup,
    holidaySource: windowHolidaySource(),
    normaliseHooks: {},
    applyDisplay,
    announceSaved: (at) => announceSaved(at, windowKind === 'main'),
    initializeAutostart,
  }
}

let configured: Partial<AppStoreEnvironment> = {}

// Parts given here win over the defaults for stores created afterwards.
export function configureAppStore(environment: Partial<AppStoreEnvironment>): void {
  configured = { ...configured, ...environment }
}

export function resetAppStoreEnvironment(): void {
  configured = {}
}

export function currentEnvironment(): AppStoreEnvironment {
  return { ...defaultEnvironment(), ...configured }
}
