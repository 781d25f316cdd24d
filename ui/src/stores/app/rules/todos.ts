// Field rules of to-dos: completion times and their history, copies, sort positions and progress.
import { dayKey, localTimeText, parseTime, todayKey, NOT_RECORDED } from '../../../model/dates'
import { normaliseProgressPercent } from '../../../model/progress'
import type { CompletionTimeChange, Settings, TodoRecord, TodoStep } from '../../../model/records'
import { codePoints } from '../../../model/text'
import { stepDescendants } from './steps'

export const TEXTS = {
  readOnly: '当前仅可查看',
  readOnlyCompletionTime: '当前仅可查看，无法修改完成时间',
  readOnlyProgress: '当前仅可查看，无法修改进度',
  completionTimeInvalid: '请选择有效的完成日期和时间',
  completionTimeFuture: '完成时间不能晚于现在，请调整日期或时间',
  todoNotDone: '只能修改已完成待办的完成时间',
  stepNotDone: '只能修改已完成任务的完成时间',
  todoMissingOrTrashed: '待办不存在或已在回收站',
  todoMissing: '待办不存在',
  stepMissing: '子任务不存在',
  listTagDeleted: '清单关联的标签已删除，请先编辑清单并重新选择标签',
  untitled: '未命名待办',
  copySuffix: ' 副本',
  copied: '已创建副本',
  trashed: '已移至回收站',
  datesUpdated: '已更新 {} 项日期',
  scheduledTo: '安排到 {}',
  movedToUnplanned: '已移到待安排',
  setToday: '已设为今天',
  changedElsewhere: '该待办已在其他窗口修改或恢复，撤销未执行',
} as const

export const PRIORITY_LABELS = ['无优先级', '低优先级', '中优先级', '高优先级'] as const
export const COMPLETION_HISTORY_LIMIT = 20
export const EXTERNAL_KEY_LIMIT = 4240

export type CompletionTime = { ok: true; date: Date } | { ok: false; error: string }

export function checkCompletionTime(value: unknown, now: Date = new Date()): CompletionTime {
  const date = typeof value === 'string' && value.length > 10 ? parseTime(value) : null
  if (!date) return { ok: false, error: TEXTS.completionTimeInvalid }
  if (date.getTime() > now.getTime()) return { ok: false, error: TEXTS.completionTimeFuture }
  return { ok: true, date }
}

export function appendCompletionChange(changes: readonly CompletionTimeChange[], change: CompletionTimeChange): CompletionTimeChange[] {
  return [...changes, change].slice(-COMPLETION_HISTORY_LIMIT)
}

// The completion time the dialog builds from a day and an HH:MM time; an existing time on the same
// day and minute is kept as it is.
export function completionTimeFrom(day: string, time: string, existing?: string | null): string {
  const current = parseTime(existing)
  if (current && dayKey(current) === day && localTimeText(current).slice(11, 16) === time) return existing as string
  return `${day}T${time}:00`
}

export function formatCompletionTime(value: unknown): string {
  const date = parseTime(value)
  if (!date) return NOT_RECORDED
  const text = localTimeText(date)
  return `${text.slice(0, 10).replaceAll('-', '/')} ${text.slice(11, 16)}`
}

// The title of a copy: with " 副本" appended it has at most 100 characters.
export function duplicateTitle(title: string): string {
  const base = title.trim() === '' ? TEXTS.untitled : title
  const room = 100 - codePoints(TEXTS.copySuffix).length
  return `${codePoints(base).slice(0, room).join('')}${TEXTS.copySuffix}`
}

// New to-dos go first, or last in the append arrangement.
export function newSortPosition(todos: readonly TodoRecord[], settings: Settings): number {
  const append = settings.todoListSortMode === 'default' && settings.appendNewTodos === true
  if (append) return todos.reduce((max, todo) => Math.max(max, todo.sortOrder), -1) + 1
  return todos.reduce((min, todo) => Math.min(min, todo.sortOrder), 0) - 1
}

export const truncatePriority = (value: unknown) =>
  typeof value === 'number' && Number.isFinite(value) ? Math.min(3, Math.max(0, Math.trunc(value))) : 0

function isLaterStepOccurrence(step: TodoStep, ownDay: string): boolean {
  const generated = step.id.startsWith('step-occ:') || (typeof step.repeatParentId === 'string' && step.repeatParentId !== '')
  if (!generated) return false
  const day = dayKey(step.repeatOccurrenceDate) || dayKey(step.dueDate)
  return day !== '' && day > ownDay
}

// The percentage a to-do or step shows.
export function displayedProgress(todo: TodoRecord, stepId?: string | null, today: string = todayKey()): number {
  const step = stepId ? todo.steps.find((s) => s.id === stepId) : undefined
  if (stepId && !step) return 0
  const target = step ?? todo
  if (target.isDone) return 100
  const ownDay = dayKey(todo.repeatOccurrenceDate) || dayKey(todo.dueDate) || today
  const counted = todo.steps.filter((s) => !isLaterStepOccurrence(s, ownDay))
  const pool = step ? stepDescendants(counted, step.id).filter((s) => counted.includes(s)) : counted
  const parents = new Set(pool.map((s) => s.parentStepId).filter((id): id is string => typeof id === 'string'))
  const leaves = pool.filter((s) => !parents.has(s.id))
  if (leaves.length > 0 && target.progressMode !== 'manual') {
    return Math.min(99, Math.round((leaves.filter((s) => s.isDone).length / leaves.length) * 100))
  }
  return normaliseProgressPercent(target.progressPercent)
}

export function progressShown(todo: { progressVisible?: boolean | null }, settings: Settings): boolean {
  return settings.showTodoProgress !== false && (settings.todoProgressScope === 'all' || todo.progressVisible === true)
}
