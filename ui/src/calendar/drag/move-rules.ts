// The rules of a calendar move: which neighbours a card may land beside, whether a move asks first,
// and the schedule it ends with.
import { addDays, daysBetween } from '../../model/dates'
import type { AdvancedReminder, TodoRecord, TodoStep } from '../../model/records'
import { moveScheduleToDay, scheduleSpan, type Schedule } from '../../model/schedule'
import { scheduleTooltip } from '../../todo/labels/schedule-label'

export interface SortContext {
  sortMode: string
  appendNewTodos: boolean
}

const scheduleKey = (todo: TodoRecord, mode: string) => (mode === 'due' ? todo.dueEndDate || todo.dueDate : todo.dueDate) ?? ''

// Whether A may be placed next to B on a day under the view's order.
export function compatiblePair(a: TodoRecord | undefined, b: TodoRecord | undefined, sort: SortContext): boolean {
  if (!a || !b) return false
  if (!!a.isDone !== !!b.isDone || !!a.isPinned !== !!b.isPinned) return false
  if (sort.sortMode === 'default' && sort.appendNewTodos) return !!a.isPinned || a.createdAt === b.createdAt
  if (sort.sortMode === 'priority') return a.priority === b.priority
  if (sort.sortMode === 'scheduled' || sort.sortMode === 'due') return !!a.isPinned || scheduleKey(a, sort.sortMode) === scheduleKey(b, sort.sortMode)
  return true
}

const repeats = (todo: Pick<TodoRecord, 'repeatRule' | 'repeatSeriesId' | 'repeatParentId'>) => !!(todo.repeatRule || todo.repeatSeriesId || todo.repeatParentId)

// A dated step moves on its own: it is the one asked about, with its own schedule, repeat and reminders.
export function moveSubject(todo: TodoRecord, stepId: string | null): TodoRecord {
  const step = stepId ? todo.steps.find((s) => s.id === stepId) : undefined
  if (!step) return todo
  const { dueDate, dueEndDate = null, scheduleHasTime, remindAt, repeatRule = null, repeatSeriesId = null, repeatParentId = null } = step
  return { ...todo, title: step.title, dueDate, dueEndDate, scheduleHasTime, remindAt, repeatRule, repeatSeriesId, repeatParentId } as TodoRecord
}

const stepReminders = (step: TodoStep | undefined) => !!step && (!!step.remindAt || (step.advancedReminders ?? []).some((r) => r.status === 'scheduled'))

export function hasReminders(todo: TodoRecord, advanced: readonly AdvancedReminder[], stepId: string | null = null): boolean {
  if (stepId) return stepReminders(todo.steps.find((s) => s.id === stepId))
  if (todo.remindAt) return true
  const owners = new Set([todo.id, todo.repeatParentId].filter(Boolean))
  return advanced.some((r) => r.status === 'scheduled' && owners.has(r.todoId))
}

// A move to another day of a repeating to-do or step, or one with reminders, asks first.
export const movesWithQuestion = (todo: TodoRecord, advanced: readonly AdvancedReminder[], stepId: string | null = null) =>
  repeats(moveSubject(todo, stepId)) || hasReminders(todo, advanced, stepId)
export const isRepeating = repeats

// The schedule after the move: the length and the times stay; grabbed inside a range, the range shifts
// so that the grabbed day lands on the target.
export function movedSchedule(todo: Pick<TodoRecord, 'dueDate' | 'dueEndDate' | 'scheduleHasTime'>, fromDay: string | null, day: string): Schedule {
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  if (!span) return { dueDate: `${day}T00:00:00`, dueEndDate: null, scheduleHasTime: false }
  const grabbed = fromDay && fromDay >= span.start && fromDay <= span.end ? fromDay : span.start
  return moveScheduleToDay(todo.dueDate, todo.dueEndDate, todo.scheduleHasTime === true, addDays(span.start, daysBetween(grabbed, day)))
}

// "原安排" / "新安排": the schedule text in its two ends.
export function scheduleEnds(schedule: Pick<Schedule, 'dueDate' | 'dueEndDate'> & { scheduleHasTime?: boolean }, today: string): string[] {
  if (!schedule.dueDate) return ['待安排']
  return scheduleTooltip({ dueDate: schedule.dueDate, dueEndDate: schedule.dueEndDate, scheduleHasTime: schedule.scheduleHasTime === true, today }).split(' - ')
}
