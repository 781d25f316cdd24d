// The colour themes: the catalogue, the normalisation of stored ids and applying one to the document.
// The colours themselves live in styles/themes.css under `data-theme`.
import { listen, type Unlisten } from '../native/event'
import type { Bridge } from '../native/bridge'

export interface Theme {
  id: string
  name: string
  description: string
  // Paper, accent and a third colour, as the switcher draws them.
  swatches: readonly [string, string, string]
}

export const THEMES: readonly Theme[] = [
  { id: 'warm-order', name: '暖白秩序', description: '暖白纸面与清晰橙色强调', swatches: ['#fbfaf7', '#e8734a', '#5b8c5a'] },
  { id: 'paper-companion', name: '纸感陪伴', description: '克制的和纸质感与茶褐强调', swatches: ['#f7f4ee', '#8b7355', '#7a8470'] },
  { id: 'modern-warm', name: '现代暖调', description: '柔和桃杏色，轻盈且亲近', swatches: ['#fbf6f1', '#e8a07a', '#8b9e7a'] },
  { id: 'matcha-calm', name: '抹茶清宁', description: '低饱和抹茶与温润米色纸面', swatches: ['#f6f3ec', '#7a9a6a', '#c4a574'] },
  { id: 'honey-apricot', name: '蜜糖杏', description: '蜜糖杏橙，暖而轻快', swatches: ['#fbf6ee', '#e59a4f', '#3a3228'] },
  { id: 'caramel-latte', name: '焦糖拿铁', description: '焦糖咖啡，醇厚安定', swatches: ['#f6f1ea', '#a9744f', '#332c24'] },
  { id: 'rose-mist', name: '玫瑰晨雾', description: '玫瑰豆沙，温柔软雾', swatches: ['#faf3f1', '#cf8f91', '#3a2f2d'] },
  { id: 'butter-chestnut', name: '奶油栗', description: '奶油金黄，明亮温暖', swatches: ['#fbf7ec', '#d3a23f', '#3a3427'] },
  { id: 'sea-salt-blue', name: '海盐蓝', description: '白色纸面与清透浅蓝点缀，轻盈、安静', swatches: ['#fefdf8', '#c7eeff', '#92c5e6'] },
  { id: 'minimal-fresh', name: '极简清爽', description: '白窗炭灰选中，紧急点缀柔和橙', swatches: ['#ffffff', '#312e25', '#d16631'] },
  { id: 'dark-heal', name: '深色治愈', description: '暖褐夜色与蜜金强调', swatches: ['#2c2722', '#e2a14a', '#f4eee6'] },
]

export const DEFAULT_THEME_ID = 'warm-order'
export const THEME_STORAGE_KEY = 'tivelark-theme'
export const THEME_CHANGED_EVENT = 'tivelark-theme-changed'
export const THEME_APPLIED_EVENT = 'tivelark-theme-applied'

// Ids of themes that were renamed; anything else unknown is the default.
const OLDER_THEME_IDS: Readonly<Record<string, string>> = { 'ink-minimal': 'minimal-fresh', 'clear-night': 'dark-heal' }

export function normaliseThemeId(value: unknown): string {
  if (typeof value !== 'string') return DEFAULT_THEME_ID
  if (THEMES.some((theme) => theme.id === value)) return value
  return OLDER_THEME_IDS[value] ?? DEFAULT_THEME_ID
}

export function findTheme(value: unknown): Theme {
  const id = normaliseThemeId(value)
  return THEMES.find((theme) => theme.id === id) ?? THEMES[0]!
}

// Sets the theme on the root element and tells the page; `store` keeps it as the page's last theme.
export function applyTheme(value: unknown, store = true, doc: Document = document): string {
  const id = normaliseThemeId(value)
  doc.documentElement.dataset.theme = id
  const win = doc.defaultView
  win?.dispatchEvent(new CustomEvent(THEME_APPLIED_EVENT, { detail: { themeId: id } }))
  if (store) {
    try {
      win?.localStorage.setItem(THEME_STORAGE_KEY, id)
    } catch {
      // A page without storage still shows the theme.
    }
  }
  return id
}

// A root's listener for themes chosen in other windows; `apply` defaults to the document.
export function listenThemeChanges(
  apply: (themeId: string) => void = (themeId) => void applyTheme(themeId),
  bridge?: Bridge,
): Promise<Unlisten> {
  return listen<{ themeId?: unknown }>(THEME_CHANGED_EVENT, ({ payload }) => apply(normaliseThemeId(payload?.themeId)), bridge)
}
