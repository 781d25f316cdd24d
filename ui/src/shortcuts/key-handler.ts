// The page-wide key handler: components listen only for the default keys, so a re-bound shortcut is
// turned into a synthetic key-down of its default combination.
import { hasDesktopBridge, pageBridge } from '../native/bridge'
import { SHORTCUT_CATALOGUE, shortcutFromEvent, type ShortcutScope } from './catalogue'
import {
  applyShortcutSettings,
  loadShortcuts,
  readStoredShortcuts,
  shortcutFor,
  SHORTCUTS_CHANGED_EVENT,
  SHORTCUTS_STORAGE_KEY,
  type ShortcutSettingsReply,
} from './settings'

const EDITABLE = 'input,textarea,select,[contenteditable="true"]'
const RICH = '.rich-note-surface [contenteditable="true"]'
const DIALOG = '.settings-dialog,.search-export-dialog,.dialog-backdrop'
const RECORDER = '[data-shortcut-recorder]'

const synthesised = new WeakSet<Event>()

function inside(target: Element | null, selector: string): boolean {
  return !!target?.closest(selector)
}

function windowFlag(doc: Document, param: string, selector: string): boolean {
  const query = new URLSearchParams(doc.defaultView?.location.search ?? '')
  return query.get(param) === '1' || !!doc.querySelector(selector)
}

// Which scopes are active for a key-down on `target`.
export function activeScopes(target: Element | null, doc: Document): Set<ShortcutScope> {
  const quickAdd = windowFlag(doc, 'quick-add', '.quick-add-root')
  const todoEditor = windowFlag(doc, 'todo-editor', '.todo-editor-window')
  const calendar = windowFlag(doc, 'calendar', '.calendar-window')
  const editable = inside(target, EDITABLE)
  const dialogOpen = !!doc.querySelector(DIALOG)
  const undo = !quickAdd && !todoEditor && !calendar && !editable && !dialogOpen
  const scopes = new Set<ShortcutScope>()
  if (quickAdd && inside(target, '.quick-title-field')) scopes.add('quick')
  if (inside(target, '.timeline-entry-edit')) scopes.add('timeline')
  if (inside(target, RICH)) scopes.add('rich')
  if (!quickAdd && !calendar) scopes.add('app')
  if (undo) scopes.add('undo')
  if (!editable && inside(target, '.calendar-task,.side-rail')) scopes.add('order')
  if (undo && doc.querySelector('.todo-board,.quadrant-board')) scopes.add('todo')
  return scopes
}

const LEGACY_CODES: Record<string, number> = { Enter: 13, Space: 32, Delete: 46, ArrowUp: 38, ArrowDown: 40 }

// The key fields of a synthetic key-down of `keys` (a canonical combination).
export function syntheticKeyInit(keys: string, repeat: boolean): KeyboardEventInit & { keyCode: number; which: number } {
  const parts = keys.split('+')
  const name = parts.pop()!
  const single = name.length === 1
  const key = name === 'Space' ? ' ' : single && /[A-Z]/.test(name) ? name.toLowerCase() : name
  const code = single ? (/[0-9]/.test(name) ? `Digit${name}` : `Key${name}`) : name
  const fkey = /^F(\d+)$/.exec(name)
  const keyCode = single ? name.charCodeAt(0) : fkey ? 111 + Number(fkey[1]) : (LEGACY_CODES[name] ?? 0)
  return {
    key,
    code,
    keyCode,
    which: keyCode,
    ctrlKey: parts.includes('Ctrl'),
    altKey: parts.includes('Alt'),
    shiftKey: parts.includes('Shift'),
    bubbles: true,
    cancelable: true,
    repeat,
  }
}

function dispatchDefault(event: KeyboardEvent, keys: string, win: Window): void {
  const init = syntheticKeyInit(keys, event.repeat)
  const synthetic = new KeyboardEvent('keydown', init)
  // The legacy fields are outside the standard dictionary, so the event itself carries them.
  for (const field of ['keyCode', 'which'] as const) {
    Object.defineProperty(synthetic, field, { get: () => init[field] })
  }
  synthesised.add(synthetic)
  ;(event.target ?? win).dispatchEvent(synthetic)
}

// The capture-phase key-down listener of one window.
export function handleShortcutKey(event: KeyboardEvent, win: Window = window): void {
  if (synthesised.has(event) || event.isComposing || event.defaultPrevented) return
  const target = event.target instanceof Element ? event.target : null
  if (inside(target, RECORDER)) return
  const keys = shortcutFromEvent(event)
  if (!keys) return
  const doc = win.document
  const scopes = activeScopes(target, doc)
  const editorOpen = !!doc.querySelector('.todo-editor-window')
  const candidates = SHORTCUT_CATALOGUE.filter(
    (entry) => scopes.has(entry.scope) && !(editorOpen && entry.scope === 'app' && entry.id !== 'save'),
  )
  const rebound = candidates.find((entry) => shortcutFor(entry.id) === keys && keys !== entry.defaultKeys)
  if (rebound) {
    event.preventDefault()
    event.stopPropagation()
    dispatchDefault(event, rebound.defaultKeys, win)
    return
  }
  const matched = candidates.some((entry) => shortcutFor(entry.id) === keys)
  const moved = candidates.some((entry) => entry.defaultKeys === keys && shortcutFor(entry.id) !== keys)
  if (!matched && moved) {
    event.preventDefault()
    event.stopPropagation()
  }
}

// Installs the handler and keeps the bindings current (other pages' storage, the native change event);
// answers the removal of every listener.
export function installShortcutKeys(win: Window = window): () => void {
  const onKey = (event: KeyboardEvent) => handleShortcutKey(event, win)
  const onStorage = (event: StorageEvent) => {
    // Unreadable storage gives the defaults.
    if (event.key === SHORTCUTS_STORAGE_KEY) applyShortcutSettings({ bindings: readStoredShortcuts(win), errors: {} })
  }
  win.addEventListener('keydown', onKey, true)
  win.addEventListener('storage', onStorage)
  let stopEvent: (() => void) | null = null
  let removed = false
  if (hasDesktopBridge(win)) {
    void pageBridge(win)
      .listen<ShortcutSettingsReply>(SHORTCUTS_CHANGED_EVENT, ({ payload }) => applyShortcutSettings(payload))
      .then((stop) => (removed ? stop() : (stopEvent = stop)))
      .catch((error: unknown) => console.error(SHORTCUTS_CHANGED_EVENT, error))
  }
  void loadShortcuts(win).catch(() => undefined)
  return () => {
    removed = true
    win.removeEventListener('keydown', onKey, true)
    win.removeEventListener('storage', onStorage)
    stopEvent?.()
  }
}
