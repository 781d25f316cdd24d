// The reading settings: interface font size, rail tab size and text contrast, turned into attributes
// and CSS variables on the root element. Another window's change arrives as "tivelark-reading-changed".
import { listen } from '../native/event'
import type { Bridge } from '../native/bridge'
import { THEME_APPLIED_EVENT, normaliseThemeId } from './themes'

export const READING_CHANGED_EVENT = 'tivelark-reading-changed'
export const READING_LAYOUT_EVENT = 'tivelark-reading-layout'

export interface ReadingSettings {
  uiScalePercent?: unknown
  uiChromeFontSize?: unknown
  railTabSizePercent?: unknown
  uiContrast?: unknown
  // Custom colours by theme id, then by colour name or reading role.
  uiTextColors?: unknown
}

export interface ReadingLayoutDetail {
  railTabSizePercent: number
  // A listener that wants to lay the rail out itself later takes the layout function here.
  deferRailLayout(): () => void
}

export interface ReadingRole {
  id: string
  label: string
  token: string
  fallback: string
}

export const READING_ROLES: readonly ReadingRole[] = [
  { id: 'tabs', label: '页签文字', token: '--reading-tab-text', fallback: '--rail-label' },
  { id: 'navigation', label: '导航文字', token: '--reading-nav-text', fallback: '--text-secondary' },
  { id: 'todo', label: '待办标题', token: '--reading-todo-text', fallback: '--text-primary' },
  { id: 'todoDetails', label: '待办详情', token: '--reading-todo-detail-text', fallback: '--text-secondary' },
  { id: 'schedule', label: '日期与提醒', token: '--reading-schedule-text', fallback: '--text-muted' },
  { id: 'noteTitle', label: '便签标题', token: '--reading-note-title-text', fallback: '--text-primary' },
  { id: 'noteDetails', label: '便签详情', token: '--reading-note-detail-text', fallback: '--text-primary' },
  { id: 'completed', label: '已完成待办', token: '--reading-completed-text', fallback: '--completed-text' },
  { id: 'headings', label: '界面标题', token: '--reading-heading-text', fallback: '--text-primary' },
  { id: 'helper', label: '辅助说明', token: '--reading-helper-text', fallback: '--text-secondary' },
]

export const BASE_TEXT_TOKENS = [
  '--text-primary', '--text-secondary', '--text-muted', '--completed-text', '--completed-meta',
  '--readable-primary', '--readable-secondary', '--readable-muted', '--reading-completed-text',
] as const

// Which tokens each custom base colour replaces.
const BASE_COLOUR_TOKENS: Readonly<Record<string, readonly string[]>> = {
  primary: ['--text-primary', '--readable-primary'],
  secondary: ['--text-secondary', '--text-muted', '--readable-secondary', '--readable-muted'],
  completed: ['--completed-text', '--completed-meta', '--reading-completed-text'],
}
// Detail roles without a colour of their own take the content colour.
const ROLE_FALLBACK_COLOUR: Readonly<Record<string, string>> = { todoDetails: 'content', noteDetails: 'content' }

export const DEFAULT_CHROME_FONT_SIZE = 13

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value))

export function normaliseChromeFontSize(value: unknown): number {
  return finite(value) ? clamp(Math.round(value), 12, 17) : DEFAULT_CHROME_FONT_SIZE
}

export function normaliseScalePercent(value: unknown): number {
  return finite(value) ? clamp(Math.round(value / 5) * 5, 100, 200) : 100
}

export function normaliseRailTabSize(value: unknown): number {
  return finite(value) && value >= 100 && value <= 200 ? Math.min(154, value) : 100
}

export function normaliseHexColor(value: unknown): string | null {
  return typeof value === 'string' && /^#[0-9a-f]{6}$/i.test(value) ? value.toLowerCase() : null
}

export function normaliseSideRailWidth(value: unknown): number | null {
  return finite(value) ? clamp(Math.round(value), 42, 144) : null
}

const DEFAULT_MARK = '（默认）'

export interface NumberOption {
  value: number
  label: string
}

export function numberOptions(from: number, to: number, defaultValue: number): NumberOption[] {
  const options: NumberOption[] = []
  for (let value = from; value <= to; value++) options.push({ value, label: value === defaultValue ? `${value}${DEFAULT_MARK}` : `${value}` })
  return options
}

// Option lists of the settings page.
export const CHROME_FONT_SIZE_OPTIONS = numberOptions(13, 20, 13)
export const COUNT_OPTIONS = numberOptions(3, 20, 10)
export const SIDE_RAIL_WIDTH_MODES = [
  { value: 'fixed', label: '整列调整' },
  { value: 'content', label: '按内容调整' },
] as const

export function normaliseCountOption(value: unknown): number {
  return finite(value) && Number.isInteger(value) && value >= 3 && value <= 20 ? value : 10
}

function channels(hex: string): [number, number, number] {
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)) as [number, number, number]
}

function luminance(hex: string): number {
  const [r, g, b] = channels(hex).map((value) => {
    const c = value / 255
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
  }) as [number, number, number]
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

// WCAG contrast ratio of two colours, or null when either is not a hex colour.
export function contrastRatio(first: unknown, second: unknown): number | null {
  const a = normaliseHexColor(first)
  const b = normaliseHexColor(second)
  if (!a || !b) return null
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number]
  return (light + 0.05) / (dark + 0.05)
}

export interface RailMetrics {
  scale: number
  textScale: number
  font: number
  lineHeight: number
  width: number
  tabHeight: number
  actionHeight: number
  gap: number
  topHeight: number
  icon: number
  addIcon: number
  badgeGutter: number
  topMinWidth: number
  topMaxWidth: number
  topActionWidth: number
  // The width of a top-rail tab showing `label`.
  topTabWidth(label: string): number
}

export function railMetrics(tabSizePercent: number, chromeFontSize: number): RailMetrics {
  const n = tabSizePercent / 100
  const r = Math.max(n, chromeFontSize / 13)
  const font = 11.5 * r
  return {
    scale: n,
    textScale: r,
    font,
    lineHeight: (font * 15) / 10.5,
    width: 56 * n,
    tabHeight: Math.max(36 * n, 1.5 * font + 16 * n),
    actionHeight: 30 * n,
    gap: 6 * n,
    topHeight: 32 * n,
    icon: 16 * r,
    addIcon: 14 * r,
    badgeGutter: 6 * n,
    topMinWidth: 64 * n,
    topMaxWidth: 104 * n,
    topActionWidth: 32 * n,
    topTabWidth(label) {
      let units = 0
      for (const char of label) units += char.charCodeAt(0) < 0x80 ? 6 : 11
      const labelWidth = (units * font) / 10.5
      return Math.min(104 * n, Math.max(64 * n, labelWidth + 16 * n))
    },
  }
}

const px = (value: number) => `${value}px`

function devicePixelRatioOf(win: Window): number {
  const ratio = win.devicePixelRatio
  return finite(ratio) && ratio > 0 ? ratio : 1
}

// Lines and gutters that land on whole device pixels at the window's pixel ratio.
export function alignDevicePixels(win: Window = window): void {
  const style = win.document.documentElement.style
  const d = devicePixelRatioOf(win)
  const k = Math.max(1, Math.round(2 * d))
  const s = Number.parseFloat(style.getPropertyValue('--reading-rail-scale')) || 1
  style.setProperty('--todo-progress-stroke-size', px(k / d))
  style.setProperty('--todo-progress-hover-stroke-size', px((k + 1) / d))
  style.setProperty('--reading-rail-badge-gutter', px(Math.round(6 * s * d) / d))
  style.setProperty('--reading-rail-edge-overscan', px(Math.ceil(2 * d) / d))
}

// The reading settings last applied to each page, for the contrast after a theme change.
const applied = new WeakMap<Document, ReadingSettings>()

function colourComponentsNeeded(win: Window): boolean {
  try {
    return !(win as Window & { CSS?: typeof CSS }).CSS?.supports?.('color', 'color-mix(in srgb, #000 50%, #fff)')
  } catch {
    return true
  }
}

const componentNames = (token: string) => ['r', 'g', 'b', 'a'].map((part) => `--lc-${token.slice(2)}-${part}`)

function customColours(settings: ReadingSettings, themeId: string): Record<string, unknown> {
  const all = settings.uiTextColors
  if (!all || typeof all !== 'object') return {}
  const own = (all as Record<string, unknown>)[themeId]
  return own && typeof own === 'object' ? (own as Record<string, unknown>) : {}
}

// Clears the custom text colours and sets those stored for the current theme.
export function applyContrast(win: Window = window): void {
  const root = win.document.documentElement
  const style = root.style
  const settings = applied.get(win.document) ?? {}
  for (const token of [...BASE_TEXT_TOKENS, ...READING_ROLES.map((role) => role.token)]) {
    style.removeProperty(token)
    for (const name of componentNames(token)) style.removeProperty(name)
  }
  root.removeAttribute('data-reading-roles')
  const contrast = typeof settings.uiContrast === 'string' && settings.uiContrast ? settings.uiContrast : 'theme'
  root.dataset.readingContrast = contrast
  if (contrast !== 'custom') return

  const colours = customColours(settings, normaliseThemeId(root.dataset.theme))
  const withComponents = colourComponentsNeeded(win)
  const set = (token: string, colour: string) => {
    style.setProperty(token, colour)
    if (!withComponents) return
    const [r, g, b] = channels(colour)
    const [rName, gName, bName, aName] = componentNames(token) as [string, string, string, string]
    style.setProperty(rName, String(r))
    style.setProperty(gName, String(g))
    style.setProperty(bName, String(b))
    style.setProperty(aName, '1')
  }
  for (const [name, tokens] of Object.entries(BASE_COLOUR_TOKENS)) {
    const colour = normaliseHexColor(colours[name])
    if (colour) for (const token of tokens) set(token, colour)
  }
  const roles: string[] = []
  for (const role of READING_ROLES) {
    const fallback = ROLE_FALLBACK_COLOUR[role.id]
    const colour = normaliseHexColor(colours[role.id]) ?? (fallback ? normaliseHexColor(colours[fallback]) : null)
    if (!colour) continue
    set(role.token, colour)
    roles.push(role.id)
  }
  if (roles.length) root.dataset.readingRoles = roles.join(' ')
}

export function applyReadingSettings(settings: ReadingSettings, win: Window = window): void {
  alignDevicePixels(win)
  applied.set(win.document, { ...settings })
  const root = win.document.documentElement
  const style = root.style
  const chrome = normaliseChromeFontSize(settings.uiChromeFontSize)
  const text = chrome / DEFAULT_CHROME_FONT_SIZE
  style.setProperty('--reading-unit', '1')
  style.setProperty('--reading-text', String(text))
  if (text === 1) style.removeProperty('--reading-calendar-text-scale')
  else style.setProperty('--reading-calendar-text-scale', '1')
  // The interface scale is no longer offered; older values read as 100.
  root.dataset.uiScale = '100'
  root.dataset.chromeSize = String(chrome)

  const tabSize = normaliseRailTabSize(settings.railTabSizePercent)
  const metrics = railMetrics(tabSize, chrome)
  const layoutRail = () => {
    const rail: [string, number][] = [
      ['width', metrics.width], ['badge-gutter', metrics.badgeGutter], ['tab-height', metrics.tabHeight],
      ['action-height', metrics.actionHeight], ['gap', metrics.gap], ['top-height', metrics.topHeight],
      ['font', metrics.font], ['line-height', metrics.lineHeight], ['icon', metrics.icon], ['add-icon', metrics.addIcon],
      ['top-min-width', metrics.topMinWidth], ['top-max-width', metrics.topMaxWidth], ['top-action-width', metrics.topActionWidth],
    ]
    for (const [name, value] of rail) style.setProperty(`--reading-rail-${name}`, px(value))
    style.setProperty('--reading-rail-scale', String(metrics.scale))
    alignDevicePixels(win)
  }
  applyContrast(win)

  let deferred = false
  const detail: ReadingLayoutDetail = {
    railTabSizePercent: tabSize,
    deferRailLayout() {
      deferred = true
      return layoutRail
    },
  }
  win.dispatchEvent(new CustomEvent<ReadingLayoutDetail>(READING_LAYOUT_EVENT, { detail }))
  if (!deferred) layoutRail()
}

export function applySideRailWidth(width: unknown, doc: Document = document): void {
  const value = normaliseSideRailWidth(width)
  if (value === null) doc.documentElement.style.removeProperty('--reading-side-rail-width')
  else doc.documentElement.style.setProperty('--reading-side-rail-width', px(value))
}

export interface ListenerOptions {
  win?: Window
  bridge?: Bridge
}

// Aligns now and on every resize, re-applies the contrast after each theme, and applies reading
// settings sent by other windows. Answers a function that removes all of it.
export async function installReadingListener(options: ListenerOptions = {}): Promise<() => void> {
  const win = options.win ?? window
  const align = () => alignDevicePixels(win)
  const contrast = () => applyContrast(win)
  align()
  win.addEventListener('resize', align)
  win.addEventListener(THEME_APPLIED_EVENT, contrast)
  const remove = () => {
    win.removeEventListener('resize', align)
    win.removeEventListener(THEME_APPLIED_EVENT, contrast)
  }
  try {
    const stop = await listen<ReadingSettings>(
      READING_CHANGED_EVENT,
      ({ payload }) => applyReadingSettings(payload && typeof payload === 'object' ? payload : {}, win),
      options.bridge,
    )
    return () => {
      remove()
      stop()
    }
  } catch (error) {
    remove()
    throw error
  }
}
