// The page's copy of the user's shortcut bindings and the native side's registration errors.
import { NativeCommand } from '../native/commands.generated'
import { readonly, ref } from 'vue'
import { hasDesktopBridge, pageBridge } from '../native/bridge'
import { canonicalShortcut, DEFAULT_SHORTCUTS, normalizeShortcuts, validateShortcuts, type ShortcutBindings } from './catalogue'

export const SHORTCUTS_STORAGE_KEY = 'tivelark-shortcuts'
export const SHORTCUTS_CHANGED_EVENT = 'tivelark-shortcuts-changed'

export interface ShortcutSettingsReply {
  bindings: unknown
  errors: unknown
}

const current = ref<ShortcutBindings>({ ...DEFAULT_SHORTCUTS })
const errors = ref<Record<string, string>>({})

export const shortcutBindings = readonly(current)
export const shortcutErrors = readonly(errors)

export function shortcutFor(id: string): string {
  return current.value[id] ?? ''
}

function textMap(value: unknown): Record<string, string> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {}
  return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === 'string'))
}

// Takes a reply of the native commands (or the change event's payload).
export function applyShortcutSettings(reply: ShortcutSettingsReply | null | undefined): void {
  current.value = normalizeShortcuts(reply?.bindings)
  errors.value = textMap(reply?.errors)
}

// The bindings a plain browser keeps; the defaults when nothing readable is stored.
export function readStoredShortcuts(win: Window = window): ShortcutBindings {
  try {
    const text = win.localStorage.getItem(SHORTCUTS_STORAGE_KEY)
    return normalizeShortcuts(text == null ? null : JSON.parse(text))
  } catch {
    return { ...DEFAULT_SHORTCUTS }
  }
}

let loading: Promise<void> | null = null

// Once per page; a failed load lets the next caller try again.
export function loadShortcuts(win: Window = window): Promise<void> {
  loading ??= (async () => {
    if (hasDesktopBridge(win)) {
      applyShortcutSettings(await pageBridge(win).invoke<ShortcutSettingsReply>(NativeCommand.get_shortcut_settings))
    } else {
      current.value = readStoredShortcuts(win)
      errors.value = {}
    }
  })().catch((error: unknown) => {
    loading = null
    throw error
  })
  return loading
}

// Validates, then stores the canonical bindings; throws the rule's or the native side's text.
export async function saveShortcuts(bindings: ShortcutBindings, win: Window = window): Promise<void> {
  const invalid = validateShortcuts(bindings)
  if (invalid) throw invalid
  const canonical = Object.fromEntries(
    Object.entries(bindings).map(([id, keys]) => [id, canonicalShortcut(keys) ?? keys]),
  )
  if (!hasDesktopBridge(win)) {
    win.localStorage.setItem(SHORTCUTS_STORAGE_KEY, JSON.stringify(canonical))
    current.value = { ...DEFAULT_SHORTCUTS, ...canonical }
    errors.value = {}
    return
  }
  const bridge = pageBridge(win)
  try {
    applyShortcutSettings(await bridge.invoke<ShortcutSettingsReply>(NativeCommand.set_shortcut_settings, { bindings: canonical }))
  } catch (error) {
    try {
      applyShortcutSettings(await bridge.invoke<ShortcutSettingsReply>(NativeCommand.get_shortcut_settings))
    } catch {
      // The refusal is what the user needs to see.
    }
    throw error
  }
}

// Pauses the global shortcuts while a combination is recorded (resumes with false).
export async function setShortcutRecording(active: boolean, win: Window = window): Promise<void> {
  if (hasDesktopBridge(win)) await pageBridge(win).invoke(NativeCommand.set_shortcut_recording, { active })
}

// Tests start each case from the defaults.
export function resetShortcutsForTest(): void {
  current.value = { ...DEFAULT_SHORTCUTS }
  errors.value = {}
  loading = null
}
