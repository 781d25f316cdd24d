// The title bar's "more" menu: its sections and entries, each entry naming the action the root carries out.
import { available, DESTINATIONS, type RailDestination } from './availability'

export type SystemAction = 'search' | 'calendar' | 'calendar-sync' | 'lock-notes' | 'overdue-review' | 'tags' | 'templates' | 'archive' | 'trash' | 'settings' | 'usage-guide'

export interface SystemMenuEntry {
  action: SystemAction
  label: string
}

export interface SystemMenuSection {
  heading: string | null
  entries: readonly SystemMenuEntry[]
}

export const SYSTEM_MENU_TEXTS = {
  trigger: '···',
  tooltip: '更多功能',
  label: '打开应用菜单',
  menu: '应用菜单',
} as const

export const SYSTEM_MENU: readonly SystemMenuSection[] = [
  {
    heading: '快速操作',
    entries: [
      { action: 'search', label: '检索和导出' },
      { action: 'calendar', label: '日历视图' },
      { action: 'calendar-sync', label: '日历同步' },
      { action: 'lock-notes', label: '锁定已解锁便签' },
    ],
  },
  {
    heading: '整理与管理',
    entries: [
      { action: 'overdue-review', label: '逾期待办' },
      { action: 'tags', label: '标签管理' },
      { action: 'templates', label: '待办模板' },
      { action: 'archive', label: '归档库' },
      { action: 'trash', label: '回收站' },
    ],
  },
  {
    heading: null,
    entries: [
      { action: 'settings', label: '设置' },
      { action: 'usage-guide', label: 'Quorvelle使用说明' },
    ],
  },
]

export interface SystemMenuState {
  // Some protected note is unlocked: only then is "lock-notes" offered.
  unlockedNotes: boolean
  table?: Readonly<Record<RailDestination, boolean>>
}

// The sections as shown: entries whose place is missing are left out, and so are sections left empty.
export function visibleSystemMenu(state: SystemMenuState): SystemMenuSection[] {
  const table = state.table ?? DESTINATIONS
  return SYSTEM_MENU.map((section) => ({
    heading: section.heading,
    entries: section.entries.filter((entry) => available(entry.action, table) && (entry.action !== 'lock-notes' || state.unlockedNotes)),
  })).filter((section) => section.entries.length > 0)
}
