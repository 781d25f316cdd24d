// The interface font of an account: its family and content size, normalised, applied to a window as
// CSS variables, and followed in the windows that do not hold the data ("tivelark-display-changed").
import { cutText } from '../model/text'
import { listen, type Unlisten } from '../native/event'
import type { Bridge } from '../native/bridge'

export const DISPLAY_CHANGED_EVENT = 'tivelark-display-changed'
export const FONT_SIZES = [10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20] as const
export const DEFAULT_FONT_SIZE = 13
export const FONT_PRESETS: Record<string, string> = {
  system: '',
  yahei: 'Microsoft YaHei UI',
  heiti: 'SimHei',
  song: 'SimSun',
  dengxian: 'DengXian',
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

// Empty means the system font; quotes and the characters that could end a CSS value are dropped.
export function normaliseUiFontFamily(value: unknown, fontId?: unknown): string {
  const preset = typeof fontId === 'string' ? (FONT_PRESETS[fontId] ?? '') : ''
  if (typeof value !== 'string') return preset
  const cleaned = cutText(value.trim(), 64).replace(/["';{}\\]/g, '')
  const family = cleaned.trim().toLowerCase() === 'system' ? '' : cleaned.trim()
  return family || preset
}

// The nearest size of the catalogue, the smaller of two equally near.
export function normaliseUiFontSize(value: unknown): number {
  if (!finite(value)) return DEFAULT_FONT_SIZE
  let best: number = FONT_SIZES[0]
  for (const size of FONT_SIZES) if (Math.abs(size - value) < Math.abs(best - value)) best = size
  return best
}

export interface InterfaceFont {
  fontFamily?: unknown
  fontSize?: unknown
}

// "--ui-font-family" leads the house stack with the chosen family; the system font leaves it out.
export function applyInterfaceFont(font: InterfaceFont, doc: Document = document): void {
  const style = doc.documentElement.style
  const family = normaliseUiFontFamily(font.fontFamily)
  if (family) style.setProperty('--ui-font-family', `"${family}", var(--font-stack)`)
  else style.removeProperty('--ui-font-family')
  style.setProperty('--ui-font-size', `${normaliseUiFontSize(font.fontSize)}px`)
}

export function listenDisplayChanges(doc: Document = document, bridge?: Bridge): Promise<Unlisten> {
  return listen<InterfaceFont>(DISPLAY_CHANGED_EVENT, ({ payload }) => applyInterfaceFont(payload && typeof payload === 'object' ? payload : {}, doc), bridge)
}
