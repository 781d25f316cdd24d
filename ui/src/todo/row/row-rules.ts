// What a to-do row derives from its record: the date label, overdue, the reminder label, the steps
// tree with its outline numbers, and the checks of a new tag's name.
import { addDays, dayKey, parseTime } from '../../model/dates'
import type { TodoStep } from '../../model/records'
import { isOverdue, scheduleSpan } from '../../model/schedule'

export const ROW_TEXTS = {
  collapseSteps: '收起子任务',
  expandSteps: '展开子任务',
  markOpen: '标为未完成',
  markDone: '标为已完成',
  stepMarkOpen: '标记子任务为未完成',
  stepMarkDone: '完成子任务',
  expandBranch: '展开下级任务',
  collapseBranch: '收起下级任务',
  steps: '子任务',
  moveToToday: '设为今天',
  moveToTodayTip: '将安排日期改为今天',
  deletedAt: '删除时间： ',
  tagNameInvalid: '请输入1—20字的标签名称',
  tagNameTaken: '已有同名标签',
  deleteTitle: '删除待办？',
  deleteStepTitle: '删除子任务？',
  deleteAccept: '删除',
  purgeAccept: '彻底删除',
  copyFailed: '复制失败',
  deleteTodo: (title: string) => `「${title}」及其子任务将移到回收站，可在回收站恢复。`,
  deleteStep: (title: string) => `「${title}」及其下级子任务将被删除，此操作无法撤销；不会删除父待办或其他子任务。`,
  purge: (title: string) => `彻底删除「${title}」？此操作无法撤销。`,
  menuLabel: (title: string) => `${title}的操作菜单`,
  back: (title: string) => `返回上一级，${title}`,
} as const

export const PRIORITIES = [
  { value: 3, label: '高', description: '优先处理' },
  { value: 2, label: '中', description: '适时处理' },
  { value: 1, label: '低', description: '有空处理' },
  { value: 0, label: '无', description: '按列表顺序' },
] as const

export const priorityTip = (priority: number) => {
  const found = PRIORITIES.find((p) => p.value === priority && p.value > 0)
  return found ? `${found.label}优先级` : ''
}

type Dated = { dueDate?: string | null; dueEndDate?: string | null; isDone?: boolean }

const md = (key: string) => `${Number(key.slice(5, 7))}.${Number(key.slice(8, 10))}`

export function dateLabel(record: Dated, today: string): string {
  const span = scheduleSpan(record.dueDate, record.dueEndDate)
  if (!span) return ''
  if (span.start === span.end) return span.start === today ? '今天' : md(span.start)
  return `${md(span.start)}-${md(span.end)}`
}

export const overdueRecord = (record: Dated, today: string) => !record.isDone && isOverdue(record.dueDate, record.dueEndDate, today)

const two = (n: number) => String(n).padStart(2, '0')
const clock = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}`

// The times of the advanced reminders still to come: scheduled ones and those without a status.
export const plannedReminderTimes = (reminders: readonly { remindAt?: unknown; status?: unknown }[]) =>
  reminders.filter((r) => r.status === undefined || r.status === 'scheduled').map((r) => r.remindAt)

// The first of the record's reminder times, and all of them for the tooltip.
export function reminderLabel(times: readonly unknown[], today: string): { label: string; title: string } {
  const parsed = [...new Set(times.filter((t): t is string => typeof t === 'string' && !!parseTime(t)))]
    .map((t) => parseTime(t)!)
    .sort((a, b) => a.getTime() - b.getTime())
    .filter((d, i, all) => i === 0 || d.getTime() !== all[i - 1]!.getTime())
  if (!parsed.length) return { label: '', title: '' }
  const first = parsed[0]!
  const firstDay = `${first.getFullYear()}-${two(first.getMonth() + 1)}-${two(first.getDate())}`
  const label = firstDay === today ? clock(first) : `${first.getMonth() + 1}/${first.getDate()} ${clock(first)}`
  return { label, title: parsed.map((d) => `${d.getMonth() + 1}月${d.getDate()}日 ${clock(d)} 提醒`).join(' · ') }
}

export interface StepLine {
  step: TodoStep
  depth: number
  indent: number
  hasChildren: boolean
  outline: string
}

// Depth 2 for a top-level step, one more per ancestor, 6 at most (a cycle or a lost parent counts 6).
export function stepDepthOf(steps: readonly TodoStep[], step: TodoStep): number {
  const byId = new Map(steps.map((s) => [s.id, s]))
  let depth = 2
  let parent = step.parentStepId ?? null
  const seen = new Set([step.id])
  while (parent) {
    const next = byId.get(parent)
    if (!next || seen.has(parent)) return 6
    seen.add(parent)
    depth++
    parent = next.parentStepId ?? null
    if (depth >= 6) return 6
  }
  return depth
}

// The shown steps in the store's order, branches under a collapsed step left out, with outline numbers
// "{row number}.{n}" (recursively) when the row is numbered.
export function stepLines(ordered: readonly TodoStep[], collapsed: readonly string[], sequence: number | null): StepLine[] {
  const byId = new Map(ordered.map((s) => [s.id, s]))
  // A step whose ancestors run in a circle or are lost is shown at the top level.
  const reachesTop = (s: TodoStep) => {
    const seen = new Set<string>()
    for (let at: TodoStep | undefined = s; at?.parentStepId; at = byId.get(at.parentStepId)) {
      if (seen.has(at.id) || !byId.has(at.parentStepId)) return false
      seen.add(at.id)
    }
    return true
  }
  const parentOf = (s: TodoStep) => (s.parentStepId && reachesTop(s) ? s.parentStepId : null)
  const children = new Map<string | null, TodoStep[]>()
  for (const step of ordered) {
    const key = parentOf(step)
    children.set(key, [...(children.get(key) ?? []), step])
  }
  const lines: StepLine[] = []
  const hidden = new Set(collapsed)
  const visit = (parent: string | null, prefix: string, trail: Set<string>) => {
    ;(children.get(parent) ?? []).forEach((step, index) => {
      if (trail.has(step.id)) return
      const outline = sequence === null ? '' : `${prefix}.${index + 1}`
      const depth = stepDepthOf(ordered, step)
      const hasChildren = (children.get(step.id) ?? []).length > 0
      lines.push({ step, depth, indent: Math.min(3, Math.max(0, depth - 2)), hasChildren, outline })
      if (hasChildren && !hidden.has(step.id)) visit(step.id, outline, new Set([...trail, step.id]))
    })
  }
  visit(null, sequence === null ? '' : String(sequence), new Set())
  return lines
}

// A new tag's name, trimmed: 1 to 20 characters (code points).
export function tagNameError(name: string): string {
  const length = [...name.trim()].length
  return length >= 1 && length <= 20 ? '' : ROW_TEXTS.tagNameInvalid
}

// A step's schedule moved to today: with a time the start keeps its time and the end its whole-day
// distance; without one the step gets today and no end.
export function stepScheduleForToday(step: Pick<TodoStep, 'dueDate' | 'dueEndDate' | 'scheduleHasTime'>, today: string): Partial<TodoStep> {
  const start = dayKey(step.dueDate)
  if (!step.scheduleHasTime || !start || typeof step.dueDate !== 'string') return { dueDate: `${today}T00:00:00`, dueEndDate: null }
  const time = step.dueDate.slice(10)
  const end = dayKey(step.dueEndDate)
  const patch: Partial<TodoStep> = { dueDate: `${today}${time}` }
  if (end && typeof step.dueEndDate === 'string') {
    const distance = Math.round((Date.parse(`${end}T00:00:00`) - Date.parse(`${start}T00:00:00`)) / 86400000)
    patch.dueEndDate = `${addDays(today, distance)}${step.dueEndDate.slice(10)}`
  }
  return patch
}
