// The choices of the quadrant settings dialog: sort modes as the list names them, the relative days,
// the date ranges still offered, and the list and tag pickers that keep deleted entries visible.
import { todayKey } from '../../model/dates'
import { COMPLETED_RANGE_LABELS, OPEN_RANGE_LABELS } from '../../stores/app/rules/quadrant-settings'

export const DIALOG_TEXTS = {
  title: '四象限设置',
  close: '关闭四象限设置',
  tabs: '四象限设置分类',
  viewTab: '显示范围',
  rulesTab: '象限归类',
  lists: '清单',
  tags: '标签',
  all: '所有',
  date: '日期',
  relativeStart: '时间段开始',
  relativeEnd: '时间段结束',
  openStart: '安排开始日期',
  openEnd: '安排结束日期',
  priority: '优先级',
  content: '显示内容',
  completedRange: '已完成范围',
  completedStart: '完成开始日期',
  completedEnd: '完成结束日期',
  sort: '排序方式',
  sortHelp:
    '排序选项与个性化设置一致，仅影响四象限。按添加顺序倒排支持在象限内拖动；正排按添加时间从早到晚。按安排时间比较开始时刻，按截止时间比较结束时刻；全天放在定时待办后。置顶及完成分组保留。',
  modeGroup: '四象限归类模式',
  defaultMode: '默认设置',
  defaultModeLine: '一个优先级直接对应一个象限，简单直接',
  advancedMode: '高级设置',
  advancedModeLine: '按「重要性 + 紧急性」组合自动判定，规则见下方',
  defaultHint: '按优先级对应象限；未设置的归入「不重要不紧急」。',
  mapLabel: (priority: string) => `${priority}归入的象限`,
  important: '重要判定 · 哪些优先级算「重要」',
  urgent: '紧急判定 · 哪些时间安排算「紧急」',
  deadline: '截止临近 · 截止日在几天内也算「紧急」（含逾期）',
  note: '每条待办只进入一个象限，不会修改原优先级或日期；新建待办按当前规则设置初始属性。',
  reset: '恢复默认设置',
  cancel: '取消',
  save: '保存',
  deletedSource: '已删除的项目',
  selectedCount: (n: number) => `已选 ${n}`,
} as const

export const STATUS_CHOICES = [
  { value: 'both', label: '未完成和已完成' },
  { value: 'open', label: '仅未完成' },
  { value: 'done', label: '仅已完成' },
] as const

export const PRIORITY_CHOICES = [
  { value: 3, label: '高', rule: '高优先级' },
  { value: 2, label: '中', rule: '中优先级' },
  { value: 1, label: '低', rule: '低优先级' },
  { value: 0, label: '无', rule: '无优先级' },
] as const

export const SCOPE_CHOICES = [
  { value: 'today', label: '今天' },
  { value: 'week', label: '本周' },
  { value: 'month', label: '本月' },
  { value: 'unplanned', label: '待安排' },
] as const

export const DEADLINE_CHOICES = [
  { value: 0, label: '不启用' },
  { value: 1, label: '1 天内' },
  { value: 3, label: '3 天内' },
  { value: 7, label: '7 天内' },
] as const

// The list's sort modes under the board's values.
export const quadrantSortOptions = [
  { value: 'manual', label: '按添加顺序倒排（默认）' },
  { value: 'creation-ascending', label: '按添加顺序正排' },
  { value: 'priority', label: '按优先级' },
  { value: 'schedule', label: '按安排时间' },
  { value: 'deadline', label: '按截止时间' },
] as const

// The choice a stored sort shows; older values show as their nearest choice and stay stored.
export function shownQuadrantSortMode(value: unknown): string {
  if (value === 'time') return 'deadline'
  if (value === 'created' || value === undefined || value === null || value === '') return 'manual'
  return String(value)
}

const LEGACY_RANGES = ['next7', 'custom']

export function openRangeChoices(current: unknown): { value: string; label: string }[] {
  return Object.entries(OPEN_RANGE_LABELS)
    .filter(([value]) => !LEGACY_RANGES.includes(value) || value === current)
    .map(([value, label]) => ({ value, label }))
}

export const completedRangeChoices = () => Object.entries(COMPLETED_RANGE_LABELS).map(([value, { label }]) => ({ value, label }))

export function relativeDayLabel(offset: number): string {
  if (offset === 0) return '今天'
  if (offset === -1) return '昨天'
  if (offset === 1) return '明天'
  return `${offset < 0 ? '往前' : '往后'}第${Math.abs(offset)}天`
}

// Days −30 to 30 with both stored values among them, each once, ascending.
export function relativeDayChoices(start: number, end: number): { value: number; label: string }[] {
  const days = new Set<number>([start, end])
  for (let d = -30; d <= 30; d++) days.add(d)
  return [...days].sort((a, b) => a - b).map((value) => ({ value, label: relativeDayLabel(value) }))
}

export interface SourceOption {
  id: string
  name: string
  color?: string
}

// One choice per option, then one per selected id that no option has any more.
export function sourceChoices(options: readonly SourceOption[], selected: readonly string[]): { value: string; label: string; color?: string }[] {
  const known = new Set(options.map((o) => o.id))
  return [
    ...options.map((o) => ({ value: o.id, label: o.name, ...(o.color ? { color: o.color } : {}) })),
    ...selected.filter((id) => !known.has(id)).map((id) => ({ value: id, label: DIALOG_TEXTS.deletedSource })),
  ]
}

export function sourceSummary(choices: readonly { value: string; label: string }[], selected: readonly string[], allLabel: string): string {
  if (!selected.length) return allLabel
  if (selected.length === 1) return choices.find((c) => c.value === selected[0])?.label ?? DIALOG_TEXTS.deletedSource
  return DIALOG_TEXTS.selectedCount(selected.length)
}

const DATE_KEYS = ['openStart', 'openEnd', 'completedStart', 'completedEnd'] as const

// Empty dates of a working view start at today.
export function withDatesFilled(view: Record<string, unknown>, today: string = todayKey()): Record<string, unknown> {
  const copy = { ...view }
  for (const key of DATE_KEYS) if (!copy[key]) copy[key] = today
  return copy
}
