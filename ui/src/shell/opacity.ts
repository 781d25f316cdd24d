// The main panel's opacity: "--panel-opacity" and two attributes the style sheets key on. Windows that
// hold forms stay opaque whatever is stored.
import { listen } from '../native/event'
import type { ListenerOptions } from './reading'

export const OPACITY_CHANGED_EVENT = 'tivelark-opacity-changed'
export const OPACITY_PRESETS = [10, 30, 50, 65, 80, 100] as const
export const OPAQUE_WINDOWS: readonly string[] = ['todo-editor', 'quick-add', 'settings', 'export']

export function normalisePanelOpacity(value: unknown): number {
  if (value === '' || value === null || value === undefined) return 100
  if (typeof value !== 'number' || !Number.isFinite(value)) return 100
  return Math.min(100, Math.max(10, Math.round(value / 5) * 5))
}

// The label of the page's window as far as the opacity cares: the bridge's stamp when known, else the
// window that the address asks for (a browser preview).
export function windowLabelOf(win: Window, bridgeLabel = ''): string {
  if (bridgeLabel) return bridgeLabel
  const query = new URLSearchParams(win.location.search)
  return OPAQUE_WINDOWS.find((label) => query.get(label) === '1') ?? 'main'
}

export function applyOpacity(percent: unknown, label: string, doc: Document = document): number {
  const value = OPAQUE_WINDOWS.includes(label) ? 100 : normalisePanelOpacity(percent)
  const root = doc.documentElement
  root.style.setProperty('--panel-opacity', String(value / 100))
  if (value < 100) root.dataset.translucent = 'true'
  else delete root.dataset.translucent
  if (value <= 50) root.dataset.lowOpacity = 'true'
  else delete root.dataset.lowOpacity
  return value
}

export async function installOpacityListener(label: string, options: ListenerOptions = {}): Promise<() => void> {
  const doc = (options.win ?? window).document
  return listen<{ percent?: unknown }>(OPACITY_CHANGED_EVENT, ({ payload }) => void applyOpacity(payload?.percent, label, doc), options.bridge)
}
