// What the task card over a hovered title says, and where it stands. Plain values in, plain values out,
// so the calendar's cards and the panel's pages show the same card.
import { dateTimeLabel, parseTime } from '../../model/dates'
import type { TagRecord, TodoRecord, TodoStep } from '../../model/records'
import { orderSteps, stepDepth, stepDescendants } from '../../stores/app/rules/steps'
import { scheduleTooltip } from '../../todo/labels/schedule-label'
import { priorityOf } from '../../todo/tags/priorities'

export const TASK_TOOLTIP_TEXTS = {
  done: '已完成',
  open: '未完成',
  created: '创建时间',
  scheduled: '安排日期',
  unscheduled: '待安排',
  reminder: '提醒时间',
  completed: '实际完成',
  steps: '子任务',
} as const

export interface Rect {
  left: number
  top: number
  width: number
  height: number
}

export interface TooltipStepLine {
  id: string
  title: string
  done: boolean
  schedule: string
  indent: number
}

export interface TooltipContents {
  title: string
  state: string
  priority: string
  notes: string
  facts: { label: string; value: string }[]
  steps: TooltipStepLine[]
  stepCount: { done: number; total: number } | null
  tags: { id: string; name: string; color: string }[]
}

export interface TooltipInput {
  todo: TodoRecord
  stepId?: string | null
  tags: readonly TagRecord[]
  sortMode?: unknown
  completedSubtasksLast?: boolean
  today: string
}

type Shown = Pick<TodoStep, 'title' | 'isDone' | 'priority' | 'notes' | 'dueDate' | 'dueEndDate' | 'scheduleHasTime' | 'remindAt' | 'completedAt' | 'createdAt' | 'tagIds'>

const dotted = (value: unknown) => {
  const text = dateTimeLabel(value, '.')
  return parseTime(value) ? text : ''
}
const schedule = (item: Pick<Shown, 'dueDate' | 'dueEndDate' | 'scheduleHasTime'>, today: string) =>
  parseTime(item.dueDate) ? scheduleTooltip({ dueDate: item.dueDate, dueEndDate: item.dueEndDate, scheduleHasTime: item.scheduleHasTime === true, today }) : TASK_TOOLTIP_TEXTS.unscheduled

export function tooltipContents(input: TooltipInput): TooltipContents {
  const { todo, today } = input
  const step = input.stepId ? todo.steps.find((s) => s.id === input.stepId) : undefined
  const item: Shown = step ?? (todo as unknown as Shown)
  const below = step ? stepDescendants(todo.steps, step.id) : todo.steps
  const ordered = orderSteps(below, { mode: input.sortMode, completedLast: input.completedSubtasksLast === true, day: today })
  const base = step ? stepDepth(todo.steps, step.id) : 1
  const facts: { label: string; value: string }[] = [
    { label: TASK_TOOLTIP_TEXTS.created, value: dotted(item.createdAt ?? todo.createdAt) },
    { label: TASK_TOOLTIP_TEXTS.scheduled, value: schedule(item, today) },
    { label: TASK_TOOLTIP_TEXTS.reminder, value: dotted(item.remindAt) },
    ...(item.isDone ? [{ label: TASK_TOOLTIP_TEXTS.completed, value: dotted(item.completedAt) }] : []),
  ].filter((fact) => fact.value)
  if (below.length) facts.push({ label: TASK_TOOLTIP_TEXTS.steps, value: `${below.filter((s) => s.isDone).length} / ${below.length}` })
  const byId = new Map(input.tags.map((tag) => [tag.id, tag]))
  return {
    title: item.title,
    state: item.isDone ? TASK_TOOLTIP_TEXTS.done : TASK_TOOLTIP_TEXTS.open,
    priority: priorityOf(item.priority).name,
    notes: typeof item.notes === 'string' ? item.notes.trim() : '',
    facts,
    steps: ordered.map((s) => ({
      id: s.id,
      title: s.title,
      done: s.isDone,
      schedule: parseTime(s.dueDate) ? schedule(s, today) : '',
      indent: Math.min(3, Math.max(0, stepDepth(todo.steps, s.id) - base)) * 20,
    })),
    stepCount: below.length ? { done: below.filter((s) => s.isDone).length, total: below.length } : null,
    tags: (item.tagIds ?? []).map((id) => byId.get(id)).filter((tag): tag is TagRecord => !!tag).map(({ id, name, color }) => ({ id, name, color })),
  }
}

export const TOOLTIP_GAP = 7
export const TOOLTIP_MAX_HEIGHT = 240
const INSET = 8

// Inside the boundary (when larger than 16 × 16) or the window, inset 8 px; left-aligned with the
// anchor and clamped; below it when that fits or has at least the room above, else above.
export function tooltipPlacement(anchor: Rect, size: { width: number; height: number }, boundary: Rect | null, view: { width: number; height: number }) {
  const box = boundary && boundary.width > 16 && boundary.height > 16 ? boundary : { left: 0, top: 0, width: view.width, height: view.height }
  const left = box.left + INSET
  const right = box.left + box.width - INSET
  const top = box.top + INSET
  const bottom = box.top + box.height - INSET
  const maxHeight = Math.min(TOOLTIP_MAX_HEIGHT, box.height)
  const height = Math.min(size.height, maxHeight)
  const below = bottom - (anchor.top + anchor.height + TOOLTIP_GAP)
  const above = anchor.top - TOOLTIP_GAP - top
  const placeBelow = below >= height || below >= above
  return {
    left: Math.max(left, Math.min(anchor.left, right - size.width)),
    top: placeBelow ? anchor.top + anchor.height + TOOLTIP_GAP : Math.max(top, anchor.top - TOOLTIP_GAP - height),
    maxHeight,
    side: placeBelow ? ('below' as const) : ('above' as const),
  }
}
