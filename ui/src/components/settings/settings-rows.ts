// The rules of the settings pages "通用", "个性化" and "面板设置": how a stored value is shown, what a
// choice stores, the font list, and the placement of the colour popup. Values are shown normalised and
// written only when the user changes them.
import { normaliseProgressStyle } from '../../model/progress'
import { normaliseNotesPreviewLines } from '../../model/text'
import { normaliseHexColor, normaliseRailTabSize } from '../../shell/reading'

export type SettingsRecord = Record<string, unknown>

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

// Boxes shown on while their key is missing; every other box is on only when its key is true.
const ON_WHEN_MISSING = new Set([
  'autoStart',
  'systemNotificationEnabled',
  'showRailMessageBadge',
  'trayFlashEnabled',
  'reminderSoundEnabled',
  'enableNaturalLanguageInput',
])

export function boxShown(settings: SettingsRecord, key: string): boolean {
  return ON_WHEN_MISSING.has(key) ? settings[key] !== false : settings[key] === true
}

// A click stores the opposite of what the box shows, so a missing key shown off turns on at once.
export const boxAfterClick = (settings: SettingsRecord, key: string): boolean => !boxShown(settings, key)

export interface Ringtone {
  id: string
  label: string
}

// "none" and the ringtones are kept; anything else is the default ringtone.
export function shownSoundId(value: unknown, ringtones: readonly Ringtone[]): string {
  return value === 'none' || ringtones.some((tone) => tone.id === value) ? (value as string) : 'default'
}

export const shownWeekStart = (value: unknown): 0 | 1 => (value === 0 || value === '0' ? 0 : 1)
export const shownDateMode = (value: unknown): 'record' | 'plan' => (value === 'plan' ? 'plan' : 'record')
export const shownOverdueMode = (value: unknown): 'show' | 'keep' | 'ask' => (value === 'keep' || value === 'ask' ? value : 'show')
export const shownProgressScope = (value: unknown): 'manual' | 'all' => (value === 'all' ? 'all' : 'manual')
export const shownProgressStyle = normaliseProgressStyle
export const shownCompletionAnimation = (value: unknown): 'off' | 'cat' | 'check' =>
  value === 'ring' ? 'check' : value === 'cat' || value === 'check' ? value : 'off'
export const shownRailWidthMode = (value: unknown): 'fixed' | 'content' => (value === 'content' ? 'content' : 'fixed')
export const shownContrast = (value: unknown): 'theme' | 'custom' => (value === 'custom' ? 'custom' : 'theme')

// Whole lines within 1 to 8; anything that is not a number gives 3.
export function shownPreviewLines(value: unknown): number {
  if (!finite(value)) return normaliseNotesPreviewLines(value)
  return Math.min(8, Math.max(1, Math.trunc(value)))
}

const TIME = /^([01]\d|2[0-3]):[0-5]\d$/
export const shownTime = (value: unknown, fallback: string): string => (typeof value === 'string' && TIME.test(value) ? value : fallback)

export const DOCK_MODES = [
  { value: 'rail', title: '右侧保留页签', description: '贴在屏幕右侧；收起后保留左侧页签，点击页签展开。' },
  { value: 'right-hidden', title: '右侧完全隐藏', description: '贴在屏幕右侧；收起后隐藏整个面板，鼠标移到右边缘唤出。' },
  { value: 'left-rail', title: '左侧保留页签', description: '贴在屏幕左侧；收起后保留右侧页签，点击页签展开。' },
  { value: 'left-hidden', title: '左侧完全隐藏', description: '贴在屏幕左侧；收起后隐藏整个面板，鼠标移到左边缘唤出。' },
  {
    value: 'top-rail',
    title: '顶部保留页签',
    description: '贴在屏幕顶部；独立页签横向排列，点击后向下展开。页签增多时面板适度加宽，超出的便签通过便签库查看。',
  },
  { value: 'top-hidden', title: '顶部完全隐藏', description: '贴在屏幕顶部；收起后隐藏整个面板，鼠标移到顶部对应位置唤出。' },
] as const

export const DOCK_HELP = DOCK_MODES.map((mode) => `${mode.title}：${mode.description}`).join('\n')

export const shownDockMode = (value: unknown): string => (DOCK_MODES.some((mode) => mode.value === value) ? (value as string) : 'rail')

// The list order: "append" is the default order with new to-dos added at the end.
export const SORT_CHOICES = [
  { value: 'default', label: '按添加顺序倒排（默认）' },
  { value: 'append', label: '按添加顺序正排' },
  { value: 'priority', label: '按优先级' },
  { value: 'schedule', label: '按安排时间' },
  { value: 'deadline', label: '按截止时间' },
] as const

function storedSortMode(value: unknown): string {
  return value === 'priority' || value === 'schedule' || value === 'deadline' ? value : 'default'
}

export function shownSortChoice(settings: SettingsRecord): string {
  const mode = storedSortMode(settings.todoListSortMode)
  return mode === 'default' && settings.appendNewTodos === true ? 'append' : mode
}

export function sortChoicePatch(choice: string): { todoListSortMode: string; appendNewTodos: boolean } {
  if (choice === 'append') return { todoListSortMode: 'default', appendNewTodos: true }
  return { todoListSortMode: storedSortMode(choice), appendNewTodos: false }
}

// The rail tab size as the select shows it (13 to 20) and the percentage a choice stores.
export const TAB_SIZES = [13, 14, 15, 16, 17, 18, 19, 20] as const
export const shownTabSize = (percent: unknown): number => Math.round((normaliseRailTabSize(percent) * 13) / 100)
export const tabSizePercent = (size: number): number => Math.round((size * 100) / 13)

// Installed fonts offered first, in this order.
export const PREFERRED_FONTS = [
  'Microsoft YaHei UI', 'Microsoft YaHei', '微软雅黑', 'SimHei', '黑体', 'SimSun', '宋体', 'NSimSun', '新宋体', 'KaiTi', '楷体',
  'FangSong', '仿宋', 'DengXian', '等线', 'YouYuan', '幼圆', 'Microsoft JhengHei UI', 'Microsoft JhengHei', '微软正黑体',
  'Source Han Sans SC', 'Noto Sans SC', 'Noto Serif SC',
] as const

const CJK_NAME_PARTS = [
  'yahei', 'jhenghei', 'simsun', 'nsimsun', 'simhei', 'kaiti', 'fangsong', 'dengxian', 'youyuan', 'mingliu', 'pmingliu',
  'source han', 'noto sans sc', 'noto serif sc', 'noto sans cjk', 'noto serif cjk', 'pingfang', 'stheiti', 'stsong', 'stkaiti',
  'stfangsong', 'hiragino sans gb', 'wenquanyi', 'sarasa gothic', 'lxgw', 'harmonyos sans sc',
]
const HAN = /\p{Script=Han}/u

const looksChinese = (name: string) => HAN.test(name) || CJK_NAME_PARTS.some((part) => name.toLowerCase().includes(part))

// The font select's list: the preferred fonts that are installed, then the other fonts that can show
// Chinese and the current font, by Chinese collation; each name once, ignoring case.
export function fontChoices(installed: unknown, current: unknown): string[] {
  const names = (Array.isArray(installed) ? installed : []).filter((name): name is string => typeof name === 'string').map((name) => name.trim()).filter(Boolean)
  const have = new Set(names.map((name) => name.toLowerCase()))
  const seen = new Set<string>()
  const take = (name: string) => {
    const key = name.toLowerCase()
    if (seen.has(key)) return false
    seen.add(key)
    return true
  }
  const first = PREFERRED_FONTS.filter((name) => have.has(name.toLowerCase()) && take(name))
  const rest = names.filter(looksChinese)
  const chosen = typeof current === 'string' ? current.trim() : ''
  if (chosen) rest.push(chosen)
  const collator = new Intl.Collator('zh')
  return [...first, ...rest.filter(take).sort(collator.compare)]
}

export const SYSTEM_FONT_LABEL = '系统默认'

// Wide enough for the current name: ASCII characters count 0.6 em, others 1 em, within 4 to 18 em.
export function fontSelectWidth(font: string): string {
  let width = 0
  for (const char of font || SYSTEM_FONT_LABEL) width += char.charCodeAt(0) < 128 ? 0.6 : 1
  const em = Math.max(4, Math.min(18, Math.round(width * 10) / 10))
  return `calc(${em}em + 52px)`
}

export function fontStack(font: string): string {
  const name = font.replace(/["\\]/g, '')
  return `${name ? `"${name}", ` : ''}"Microsoft YaHei UI", "Microsoft YaHei", sans-serif`
}

// Text colours of one theme, with the older shared detail colour `content` moved to both details.
export function themeColours(all: unknown, themeId: string): Record<string, string> {
  const stored = all && typeof all === 'object' && !Array.isArray(all) ? (all as Record<string, unknown>)[themeId] : undefined
  const own = stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {}
  const colours: Record<string, string> = {}
  for (const [key, value] of Object.entries(own)) {
    const colour = normaliseHexColor(value)
    if (colour && key !== 'content') colours[key] = colour
  }
  const content = normaliseHexColor(own.content)
  if (content) for (const key of ['todoDetails', 'noteDetails']) colours[key] ??= content
  return colours
}

// The whole map with one theme's colours replaced; other themes keep what they hold.
export function withThemeColours(all: unknown, themeId: string, colours: Record<string, string>): Record<string, unknown> {
  const map = all && typeof all === 'object' && !Array.isArray(all) ? { ...(all as Record<string, unknown>) } : {}
  map[themeId] = { ...colours }
  return map
}

// Colour writes wait a little, so that dragging the native colour input does not save each step.
export const COLOUR_WRITE_DELAY_MS = 150

const DARK_FALLBACK = '#ddd6cb'
const LIGHT_FALLBACK = '#5c6a80'

// A style variable's colour in the six-digit form, or null when it is none.
export function sixDigitColour(value: unknown): string | null {
  if (typeof value !== 'string') return null
  const text = value.trim()
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(text)
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`.toLowerCase()
  const rgb = /^rgba?\(\s*(\d{1,3})[\s,]+(\d{1,3})[\s,]+(\d{1,3})\s*(?:[,/]\s*(?:1|1\.0+|100%)\s*)?\)$/i.exec(text)
  if (rgb) {
    const parts = rgb.slice(1, 4).map(Number)
    if (parts.every((part) => part <= 255)) return `#${parts.map((part) => part.toString(16).padStart(2, '0')).join('')}`
  }
  return normaliseHexColor(text)
}

export function effectiveColour(own: string | undefined, variableValue: unknown, themeId: string): string {
  return own ?? sixDigitColour(variableValue) ?? (themeId === 'dark-heal' ? DARK_FALLBACK : LIGHT_FALLBACK)
}

export interface Box {
  left: number
  bottom: number
}

// The colour popup below its swatch, kept 8 px inside the window.
export function colourPopupPlace(button: Box, popup: { width: number; height: number }, view: { width: number; height: number }): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(button.left, view.width - popup.width - 8)),
    top: Math.max(8, Math.min(button.bottom + 5, view.height - popup.height - 8)),
  }
}
