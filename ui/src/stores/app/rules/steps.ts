// The step tree inside a to-do: depth, ancestors and descendants, display order, reordering and the
// copy of steps into another to-do.
import { addDays, dayKey, newId, parseTime } from '../../../model/dates'
import type { StepAdvancedReminder, TodoStep } from '../../../model/records'
import { jsonCopy } from './coerce'
import { deadlineComparator, scheduleComparator, type Comparator } from './order'

export const EXPLICIT_DONE_ORDER = 2 ** 40
export const MAX_STEP_DEPTH = 5
// Depth of a step whose parent chain is broken.
export const BROKEN_DEPTH = 6

const parentOf = (step: TodoStep) => (typeof step.parentStepId === 'string' && step.parentStepId !== '' ? step.parentStepId : null)

export function stepById(steps: readonly TodoStep[], id: string): TodoStep | undefined {
  return steps.find((step) => step.id === id)
}

// The to-do counts as depth 1, a top-level step as 2.
export function stepDepth(steps: readonly TodoStep[], id: string): number {
  const byId = new Map(steps.map((step) => [step.id, step]))
  let current = byId.get(id)
  if (!current) return BROKEN_DEPTH
  let depth = 2
  const seen = new Set<string>([id])
  for (let parent = parentOf(current); parent !== null; parent = parentOf(current)) {
    const next = byId.get(parent)
    if (!next || seen.has(parent)) return BROKEN_DEPTH
    seen.add(parent)
    current = next
    depth++
  }
  return depth
}

// Nearest first.
export function stepAncestors(steps: readonly TodoStep[], id: string): TodoStep[] {
  const byId = new Map(steps.map((step) => [step.id, step]))
  const result: TodoStep[] = []
  const seen = new Set<string>([id])
  let parent = byId.get(id) ? parentOf(byId.get(id)!) : null
  while (parent !== null && !seen.has(parent)) {
    const step = byId.get(parent)
    if (!step) break
    result.push(step)
    seen.add(parent)
    parent = parentOf(step)
  }
  return result
}

export function stepDescendants(steps: readonly TodoStep[], id: string): TodoStep[] {
  const children = new Map<string, TodoStep[]>()
  for (const step of steps) {
    const parent = parentOf(step)
    if (parent !== null) children.set(parent, [...(children.get(parent) ?? []), step])
  }
  const result: TodoStep[] = []
  const seen = new Set<string>([id])
  const walk = (parent: string) => {
    for (const child of children.get(parent) ?? []) {
      if (seen.has(child.id)) continue
      seen.add(child.id)
      result.push(child)
      walk(child.id)
    }
  }
  walk(id)
  return result
}

export function stepSubtree(steps: readonly TodoStep[], id: string): TodoStep[] {
  const step = stepById(steps, id)
  return step ? [step, ...stepDescendants(steps, id)] : []
}

export interface StepOrderOptions {
  mode?: unknown
  completedLast?: boolean
  day: string
}

const explicit = (step: TodoStep) => typeof step.sortOrder === 'number' && step.sortOrder >= EXPLICIT_DONE_ORDER

function doneOrder(a: TodoStep, b: TodoStep): number {
  if (explicit(a) && explicit(b)) return (a.sortOrder as number) - (b.sortOrder as number)
  if (explicit(a) !== explicit(b)) return explicit(a) ? -1 : 1
  const x = parseTime(a.completedAt)
  const y = parseTime(b.completedAt)
  if (!x || !y) return 0
  return x.getTime() - y.getTime()
}

function modeComparator(mode: unknown, day: string): Comparator<TodoStep> | null {
  if (mode === 'schedule') return scheduleComparator({ day }) as Comparator<TodoStep>
  if (mode === 'deadline') return deadlineComparator({ day }) as Comparator<TodoStep>
  if (mode === 'priority') return (a, b) => (b.priority ?? 0) - (a.priority ?? 0)
  return null
}

function siblingKey(step: TodoStep, ids: Set<string>): string {
  const parent = parentOf(step)
  return parent !== null && ids.has(parent) ? parent : ''
}

// The display order of the steps.
export function orderSteps(steps: readonly TodoStep[], options: StepOrderOptions): TodoStep[] {
  const mode = options.mode
  const flag = options.completedLast === true
  const timeMode = mode === 'priority' || mode === 'schedule' || mode === 'deadline'
  if (!timeMode && steps.every((step) => parentOf(step) === null) && (!flag || steps.every((step) => !step.isDone))) return [...steps]
  const ids = new Set(steps.map((step) => step.id))
  const index = new Map(steps.map((step, i) => [step, i]))
  const byMode = modeComparator(mode, options.day)
  const compare: Comparator<TodoStep> = (a, b) => {
    if (flag) {
      if (a.isDone !== b.isDone) return a.isDone ? 1 : -1
      if (a.isDone) {
        const done = doneOrder(a, b)
        if (done) return done
      }
    }
    return (byMode ? byMode(a, b) : 0) || index.get(a)! - index.get(b)!
  }
  const groups = new Map<string, TodoStep[]>()
  for (const step of steps) {
    const key = siblingKey(step, ids)
    groups.set(key, [...(groups.get(key) ?? []), step])
  }
  for (const group of groups.values()) group.sort(compare)
  const result: TodoStep[] = []
  const visited = new Set<TodoStep>()
  const walk = (key: string) => {
    for (const step of groups.get(key) ?? []) {
      if (visited.has(step)) continue
      visited.add(step)
      result.push(step)
      walk(step.id)
    }
  }
  walk('')
  for (const step of steps) if (!visited.has(step)) result.push(step)
  return result
}

// With completed steps kept last: a sibling group that already orders its done steps explicitly
// gets them renumbered, earlier ones first, then the newly done ones.
export function renumberCompletedSteps(steps: TodoStep[], newlyDone: readonly TodoStep[], options: StepOrderOptions): void {
  if (options.completedLast !== true || newlyDone.length === 0) return
  const ids = new Set(steps.map((step) => step.id))
  const fresh = new Set(newlyDone)
  const groups = new Set(newlyDone.map((step) => siblingKey(step, ids)))
  const ordered = orderSteps(steps, options)
  for (const key of groups) {
    const group = ordered.filter((step) => siblingKey(step, ids) === key && step.isDone)
    if (!group.some((step) => !fresh.has(step) && explicit(step))) continue
    const renumbered = [...group.filter((step) => !fresh.has(step)), ...group.filter((step) => fresh.has(step))]
    renumbered.forEach((step, position) => (step.sortOrder = EXPLICIT_DONE_ORDER + position))
  }
}

export interface StepReorderOptions extends StepOrderOptions {
  placement: 'before' | 'after'
}

function sameTime(mode: unknown, day: string, a: TodoStep, b: TodoStep): boolean {
  const compare = modeComparator(mode, day)
  return !compare || compare(a, b) === 0
}

// Moves step A next to step B among its siblings; answers whether the order changed.
export function reorderSteps(steps: TodoStep[], aId: string, bId: string, options: StepReorderOptions): boolean {
  const a = stepById(steps, aId)
  const b = stepById(steps, bId)
  if (!a || !b || a === b) return false
  const ids = new Set(steps.map((step) => step.id))
  if (siblingKey(a, ids) !== siblingKey(b, ids)) return false
  const flag = options.completedLast === true
  if (flag && a.isDone !== b.isDone) return false
  const strict = !(a.isDone && flag)
  const mode = options.mode
  const qualifies = (step: TodoStep) => {
    if (siblingKey(step, ids) !== siblingKey(a, ids)) return false
    if (flag && step.isDone !== a.isDone) return false
    if (!strict) return true
    if (mode === 'priority') return (step.priority ?? 0) === (a.priority ?? 0)
    if (mode === 'schedule' || mode === 'deadline') return sameTime(mode, options.day, step, a)
    return true
  }
  if (!qualifies(b)) return false
  const ordered = orderSteps(steps, options).filter(qualifies)
  const positions = ordered.map((step) => steps.indexOf(step)).sort((x, y) => x - y)
  const moved = ordered.filter((step) => step !== a)
  const target = moved.indexOf(b)
  moved.splice(options.placement === 'before' ? target : target + 1, 0, a)
  const changed = moved.some((step, i) => step !== ordered[i])
  positions.forEach((position, i) => (steps[position] = moved[i]!))
  if (flag && a.isDone) moved.forEach((step, i) => (step.sortOrder = EXPLICIT_DONE_ORDER + i))
  return changed
}

export function shiftTimeText(value: unknown, days: number): unknown {
  if (typeof value !== 'string' || days === 0) return value
  const day = value.slice(0, 10)
  if (!dayKey(day)) return value
  return `${addDays(day, days)}${value.slice(10)}`
}

// Copies of steps for another to-do (a duplicate or a repeat occurrence), shifted by `shiftDays`.
export function copySteps(steps: readonly TodoStep[], idFor: (step: TodoStep, index: number) => string = () => newId(), shiftDays = 0): TodoStep[] {
  const ids = new Map(steps.map((step, index) => [step.id, idFor(step, index)]))
  // Steps of one series stay one series in the copy; otherwise each would repeat on its own.
  const series = new Map<string, string>()
  const seriesFor = (id: unknown) => {
    if (typeof id !== 'string' || !id) return newId()
    if (!series.has(id)) series.set(id, newId())
    return series.get(id)!
  }
  return steps.map((step) => {
    const copy = jsonCopy(step)
    const id = ids.get(step.id)!
    const repeats = typeof step.repeatRule === 'string' && step.repeatRule !== ''
    copy.repeatSourceStepId = typeof step.repeatSourceStepId === 'string' ? step.repeatSourceStepId : step.id
    copy.id = id
    const parent = parentOf(step)
    copy.parentStepId = parent !== null ? (ids.get(parent) ?? null) : null
    copy.isDone = false
    copy.progressPercent = 0
    delete copy.completedAt
    delete copy.sortOrder
    copy.reminderFired = false
    copy.repeatSeriesId = repeats ? seriesFor(step.repeatSeriesId) : null
    copy.repeatParentId = null
    copy.dueDate = shiftTimeText(step.dueDate, shiftDays) as string | null
    if (Object.hasOwn(step, 'dueEndDate')) copy.dueEndDate = shiftTimeText(step.dueEndDate, shiftDays) as string | null
    copy.remindAt = shiftTimeText(step.remindAt, shiftDays) as string | null
    copy.repeatOccurrenceDate = repeats ? (shiftTimeText(step.repeatOccurrenceDate, shiftDays) as string | null) ?? null : null
    if (Array.isArray(step.advancedReminders))
      copy.advancedReminders = step.advancedReminders
        .filter((reminder) => reminder.status !== 'dismissed')
        .map(
          (reminder, index): StepAdvancedReminder => ({
            ...jsonCopy(reminder),
            id: `${id}:rem:${index}`,
            remindAt: shiftTimeText(reminder.remindAt, shiftDays) as string,
            status: 'scheduled',
            firedAt: null,
            dismissedAt: null,
          }),
        )
    return copy
  })
}
