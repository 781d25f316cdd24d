// The completion cascade between a to-do and its nested steps.
import type { TodoRecord, TodoStep } from '../../../model/records'
import { renumberCompletedSteps, stepAncestors, stepById, stepDescendants, stepSubtree, type StepOrderOptions } from './steps'

export const AFTER_WEEK = 'after-week'

// Repeat and reminder effects that other areas of the store carry out.
export interface CascadeEffects {
  // The next occurrence of an "after-week" to-do (or of its step) is due.
  afterWeekCompleted?(todo: TodoRecord, step?: TodoStep): void
  // An "after-week" to-do (or step) was reopened: its untouched next occurrence goes again.
  afterWeekReopened?(todo: TodoRecord, step?: TodoStep): void
  // A repeating step whose series goes on but whose next occurrence is not created yet.
  stepAwaitsRepeat?(todo: TodoRecord, step: TodoStep): boolean
  // Dismisses reminder messages: of the whole to-do, or of the given steps only.
  dismissReminderMessages?(todo: TodoRecord, steps?: readonly TodoStep[]): void
}

export interface CascadeOptions {
  at: string
  now: string
  order: StepOrderOptions
  effects?: CascadeEffects
}

const repeats = (rule: unknown) => typeof rule === 'string' && rule !== ''

function markStep(step: TodoStep, done: boolean, at: string): boolean {
  if (step.isDone === done) return false
  step.isDone = done
  if (done) step.completedAt = at
  else {
    step.completedAt = null
    step.reminderFired = false
  }
  delete step.sortOrder
  return true
}

function awaitsRepeat(todo: TodoRecord, steps: readonly TodoStep[], effects: CascadeEffects): boolean {
  return !!effects.stepAwaitsRepeat && steps.some((step) => repeats(step.repeatRule) && effects.stepAwaitsRepeat!(todo, step))
}

// Completes (done) or reopens the to-do, or one step with its subtree, and carries the change up
// and down the tree.
export function applyCompletion(todo: TodoRecord, done: boolean, stepId: string | null, options: CascadeOptions): void {
  const effects = options.effects ?? {}
  const steps = todo.steps
  const step = stepId !== null ? stepById(steps, stepId) : undefined
  if (stepId !== null && !step) return
  const affected = step ? stepSubtree(steps, step.id) : [...steps]

  if (done) {
    const wasOpen = step ? !step.isDone : false
    const changed = affected.filter((s) => markStep(s, true, options.at))
    if (step && !todo.isDone) {
      if (step.repeatRule === AFTER_WEEK && wasOpen) effects.afterWeekCompleted?.(todo, step)
      for (const ancestor of stepAncestors(steps, step.id)) {
        const below = stepDescendants(steps, ancestor.id)
        if (below.some((s) => !s.isDone)) break
        if (!repeats(ancestor.repeatRule) && awaitsRepeat(todo, below, effects)) break
        if (markStep(ancestor, true, options.at)) {
          changed.push(ancestor)
          if (ancestor.repeatRule === AFTER_WEEK) effects.afterWeekCompleted?.(todo, ancestor)
        }
      }
    }
    renumberCompletedSteps(steps, changed, options.order)
    const allDone = steps.every((s) => s.isDone)
    const completeTodo = !step || (allDone && (repeats(todo.repeatRule) || !awaitsRepeat(todo, steps, effects)))
    if (completeTodo && !todo.isDone) {
      todo.isDone = true
      todo.completedAt = options.at
      if (todo.repeatRule === AFTER_WEEK) effects.afterWeekCompleted?.(todo)
      effects.dismissReminderMessages?.(todo)
    }
    if (!todo.isDone && changed.length) effects.dismissReminderMessages?.(todo, changed)
  } else {
    if (step && step.isDone && step.repeatRule === AFTER_WEEK) effects.afterWeekReopened?.(todo, step)
    for (const s of affected) markStep(s, false, options.at)
    if (step) for (const ancestor of stepAncestors(steps, step.id)) markStep(ancestor, false, options.at)
    if (todo.isDone) {
      todo.isDone = false
      todo.completedAt = null
      todo.reminderFired = false
      if (todo.repeatRule === AFTER_WEEK) effects.afterWeekReopened?.(todo)
    }
  }
  todo.updatedAt = options.now
}
