// How far along a to-do or a step is: from its done leaf steps, or the percent set by hand.
import { dayKey, todayKey } from '../../model/dates'
import { normaliseProgressPercent, normaliseProgressStyle, type ProgressStyle } from '../../model/progress'
import type { TodoRecord, TodoStep } from '../../model/records'
import { isGeneratedStep } from '../../stores/app/rules/step-series'

export type ProgressRecord = Pick<TodoStep, 'id' | 'isDone'> & { progressMode?: unknown; progressPercent?: unknown; progressVisible?: unknown }
export type ProgressOwner = Pick<TodoRecord, 'steps'> & { repeatOccurrenceDate?: unknown; dueDate?: unknown }

export interface ProgressSettings {
  showTodoProgress?: unknown
  todoProgressScope?: unknown
  todoProgressStyle?: unknown
}

// The steps that count: those of the series for a later occurrence than the owner's own day are left out.
function countedSteps(owner: ProgressOwner, today: string): TodoStep[] {
  const day = dayKey(owner.repeatOccurrenceDate) || dayKey(owner.dueDate) || today
  return (owner.steps ?? []).filter((step) => !(isGeneratedStep(step) && dayKey(step.repeatOccurrenceDate) > day))
}

function leavesOf(steps: TodoStep[], within: (step: TodoStep) => boolean): TodoStep[] {
  const parents = new Set(steps.map((step) => step.parentStepId).filter((id): id is string => typeof id === 'string' && id !== ''))
  return steps.filter((step) => within(step) && !parents.has(step.id))
}

// The leaf steps of the owner, or with `stepId` those below that step.
export function leafSteps(owner: ProgressOwner, stepId: string | null = null, today: string = todayKey()): TodoStep[] {
  const steps = countedSteps(owner, today)
  if (stepId === null) return leavesOf(steps, () => true)
  const below = new Set<string>([stepId])
  for (let grown = true; grown; ) {
    grown = false
    for (const step of steps)
      if (typeof step.parentStepId === 'string' && below.has(step.parentStepId) && !below.has(step.id)) {
        below.add(step.id)
        grown = true
      }
  }
  below.delete(stepId)
  return leavesOf(steps, (step) => below.has(step.id))
}

export const isManualMode = (record: ProgressRecord) => record.progressMode === 'manual'

// The percent from the leaves, as if the mode were `children`; null without leaves.
export function automaticPercent(leaves: readonly TodoStep[]): number | null {
  if (leaves.length === 0) return null
  const done = leaves.filter((step) => step.isDone).length
  return Math.min(99, Math.round((100 * done) / leaves.length))
}

export function recordPercent(record: ProgressRecord, leaves: readonly TodoStep[]): number {
  if (record.isDone) return 100
  const automatic = automaticPercent(leaves)
  if (automatic !== null && !isManualMode(record)) return automatic
  return normaliseProgressPercent(record.progressPercent)
}

export function progressVisible(record: ProgressRecord, settings: ProgressSettings): boolean {
  if (settings.showTodoProgress === false) return false
  return settings.todoProgressScope === 'all' || record.progressVisible === true
}

export const progressStyleOf = (settings: ProgressSettings): ProgressStyle => normaliseProgressStyle(settings.todoProgressStyle)

const PLACEMENT = { ring: 'summary', water: 'summary', capsule: 'title', line: 'under' } as const satisfies Record<ProgressStyle, string>
export type ProgressPlacement = (typeof PLACEMENT)[ProgressStyle]

// Where a record's progress is drawn on its row; null while it is not drawn (hidden, or done).
export function progressPlacementOf(record: ProgressRecord, settings: ProgressSettings): ProgressPlacement | null {
  return progressVisible(record, settings) && !record.isDone ? PLACEMENT[progressStyleOf(settings)] : null
}

// The CSS variables that draw a percent.
export const progressVariables = (percent: number) => ({ '--todo-progress-level': `${percent}%`, '--todo-progress-angle': `${Math.round(percent * 36) / 10}deg` })
