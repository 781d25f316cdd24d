// What the quick-add window reads and asks of the native side: its settings from the snapshot, the
// ready report, and its own size and place.
import { NativeCommand } from '../../native/commands.generated'
import type { TagRecord } from '../../model/records'
import { hasDesktopBridge, pageBridge } from '../../native/bridge'
import { getCurrentWindow } from '../../native/window'
import { accountDataScope, loadSnapshot, widgetMetrics } from '../../shell/native-commands'
import { applyTheme } from '../../shell/themes'
import { applyInterfaceFont, normaliseUiFontFamily } from '../../shell/fonts'
import { applyReadingSettings } from '../../shell/reading'
import { applyOpacity } from '../../shell/opacity'
import { loadShortcuts } from '../../shortcuts/settings'
import { DEFAULT_TAG_COLOR } from '../../stores/app/rules/defaults'
import { QUICK_ADD_WIDTH, UNMOUNTED_SCOPE } from './quick-add-form'

export const QUICK_ADD_LABEL = 'quick-add'

export interface QuickAddSettings {
  scope: string
  tags: TagRecord[]
  weekStartsOn: 0 | 1
  sortMode: string
  completedSubtasksLast: boolean
  naturalLanguage: boolean
}

export const defaultSettings = (): QuickAddSettings => ({
  scope: UNMOUNTED_SCOPE,
  tags: [],
  weekStartsOn: 1,
  sortMode: 'manual',
  completedSubtasksLast: false,
  naturalLanguage: true,
})

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value)

function readTags(value: unknown): TagRecord[] {
  if (!Array.isArray(value)) return []
  return value
    .filter(isObject)
    .filter((tag) => typeof tag.id === 'string' && tag.id !== '' && typeof tag.name === 'string')
    .map((tag, index) => ({
      id: tag.id as string,
      name: tag.name as string,
      color: typeof tag.color === 'string' ? tag.color : DEFAULT_TAG_COLOR,
      sortOrder: typeof tag.sortOrder === 'number' ? tag.sortOrder : index,
    }))
}

// A failing read leaves its part at the defaults. The window is always opaque.
export async function loadQuickAddSettings(): Promise<QuickAddSettings> {
  const settings = defaultSettings()
  const [snapshot, scope] = await Promise.allSettled([loadSnapshot<Record<string, unknown>>(), accountDataScope()])
  if (scope.status === 'fulfilled' && typeof scope.value === 'string' && scope.value) settings.scope = scope.value
  await loadShortcuts().catch((error: unknown) => console.error('quick-add shortcuts', error))
  applyOpacity(100, QUICK_ADD_LABEL)
  if (snapshot.status !== 'fulfilled' || !isObject(snapshot.value)) return settings
  settings.tags = readTags(snapshot.value.tags)
  const stored = isObject(snapshot.value.settings) ? snapshot.value.settings : {}
  settings.weekStartsOn = stored.weekStartsOn === 0 || stored.weekStartsOn === '0' ? 0 : 1
  if (typeof stored.todoListSortMode === 'string') settings.sortMode = stored.todoListSortMode
  settings.completedSubtasksLast = stored.completedSubtasksLast === true
  settings.naturalLanguage = stored.enableNaturalLanguageInput !== false
  if (stored.themeId !== undefined) applyTheme(stored.themeId, false)
  applyInterfaceFont({ fontFamily: normaliseUiFontFamily(stored.uiFontFamily, stored.uiFontId), fontSize: stored.uiFontSize })
  applyReadingSettings({
    uiScalePercent: stored.uiScalePercent,
    uiChromeFontSize: stored.uiChromeFontSize,
    uiContrast: stored.uiContrast,
    uiTextColors: stored.uiTextColors,
  })
  return settings
}

export const inDesktop = () => hasDesktopBridge()

export const reportQuickAddReady = () => pageBridge().invoke(NativeCommand.quick_add_ready)

export const hideQuickAdd = () => getCurrentWindow().hide()

// The work area's height of the window's monitor in logical pixels; null when unknown.
export async function workAreaHeight(): Promise<number | null> {
  try {
    const metrics = await widgetMetrics()
    return typeof metrics?.workHeight === 'number' && metrics.workHeight > 0 ? metrics.workHeight : null
  } catch {
    return null
  }
}

// Sets the height and centres the window again; the caller ignores failures.
export async function resizeQuickAdd(height: number): Promise<void> {
  await getCurrentWindow().setSize({ width: QUICK_ADD_WIDTH, height })
  await pageBridge().invoke('plugin:window|center')
}
