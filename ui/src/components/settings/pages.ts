// The settings dialog's pages in their order; the id names the page in the window's query and in the
// "settings-page" event.
export const SETTINGS_PAGES = [
  { id: 'general', label: '通用' },
  { id: 'layout', label: '面板设置' },
  { id: 'panel', label: '个性化' },
  { id: 'shortcuts', label: '快捷键' },
  { id: 'account', label: '账户' },
  { id: 'data', label: '数据' },
  { id: 'feedback', label: '反馈' },
  { id: 'about', label: '关于' },
] as const

export type SettingsPageId = (typeof SETTINGS_PAGES)[number]['id']

// Ids of older releases still arrive from links and the panel's menus.
const OLDER_IDS: Readonly<Record<string, SettingsPageId>> = { docking: 'layout', behavior: 'panel' }

// Any id the dialog does not know shows "关于".
export function settingsPage(id: unknown): SettingsPageId {
  if (typeof id !== 'string') return 'general'
  const known = SETTINGS_PAGES.find((page) => page.id === id)
  return known ? known.id : (OLDER_IDS[id] ?? 'about')
}

// The page a key moves the tab list to, or null for keys the list leaves alone.
export function tabAfterKey(current: SettingsPageId, key: string): SettingsPageId | null {
  const index = SETTINGS_PAGES.findIndex((page) => page.id === current)
  const last = SETTINGS_PAGES.length - 1
  const target =
    key === 'ArrowDown' ? (index + 1) % SETTINGS_PAGES.length
    : key === 'ArrowUp' ? (index + last) % SETTINGS_PAGES.length
    : key === 'Home' ? 0
    : key === 'End' ? last
    : -1
  return target < 0 ? null : SETTINGS_PAGES[target]!.id
}

export const PAGE_LOAD_LIMIT_MS = 10000
export const pageLoadFailed = (error: string) => `设置分类加载失败：${error}`
