// Step series inside their to-do: series-wide fields, rule changes and removal, the first day of a
// new custom rule, and what back-filled steps keep of their reminders.
import { dayKey, daysBetween, parseTime } from '../../../model/dates'
import type { AdvancedReminder, StepAdvancedReminder, TodoRecord, TodoStep } from '../../../model/records'
import { copiedPlanTime, planEntry, reminderPlansOf, scheduledPlanCopy } from './advanced-reminders'
import { customRuleProduces, emptyHolidayLookup, nextCustomOccurrence, occurrenceDayOf, parseCustomRule, type CustomRule, type HolidayLookup } from './repeat'
import { backfillDays, ruleProduces, type SeriesContext } from './series'
import { shiftTimeText, stepSubtree } from './steps'

export const SERIES_WIDE_STEP_KEYS = ['repeatUntil', 'repeatAheadCount'] as const
export type SeriesWideStepKey = (typeof SERIES_WIDE_STEP_KEYS)[number]

export const isGeneratedStep = (step: TodoStep) => step.id.startsWith('step-occ:') || !!step.repeatParentId

export function stepSeriesMembers(steps: readonly TodoStep[], series: string | null | undefined): TodoStep[] {
  return series ? steps.filter((step) => step.repeatSeriesId === series) : []
}

// Gives every step of the source's series the source's value; answers the steps that changed.
export function spreadStepSeriesField(steps: readonly TodoStep[], source: TodoStep, key: SeriesWideStepKey): TodoStep[] {
  const changed: TodoStep[] = []
  for (const member of stepSeriesMembers(steps, source.repeatSeriesId)) {
    if (member === source || JSON.stringify(member[key] ?? null) === JSON.stringify(source[key] ?? null)) continue
    const target = member as Record<string, unknown>
    if (source[key] === undefined) delete target[key]
    else target[key] = source[key]
    changed.push(member)
  }
  return changed
}

// Clears a step's reminders; answers the ids of the advanced reminders it lost.
function clearStepReminders(step: TodoStep): string[] {
  const ids = (step.advancedReminders ?? []).map((r) => r.id).filter((id): id is string => typeof id === 'string')
  step.remindAt = null
  step.reminderFired = false
  step.followUpIntervalMinutes = null
  if (step.advancedReminders) step.advancedReminders = []
  return ids
}

const leaveSeries = (step: TodoStep) => Object.assign(step, { repeatRule: null, repeatSeriesId: null, repeatParentId: null, repeatOccurrenceDate: null })

export interface StepRuleChange {
  detached: TodoStep[]
  droppedReminderIds: string[]
}

// A step of the series took a new rule: open later steps still on their own day that the rule does
// not produce leave the series without reminders; the others take the rule.
export function changeStepSeriesRule(steps: readonly TodoStep[], edited: TodoStep, series: string, today: string, holidays: HolidayLookup = emptyHolidayLookup): StepRuleChange {
  const result: StepRuleChange = { detached: [], droppedReminderIds: [] }
  for (const member of stepSeriesMembers(steps, series)) {
    if (member === edited) continue
    const day = occurrenceDayOf(member)
    if (!member.isDone && day > today && dayKey(member.dueDate) === day && !ruleProduces(edited.repeatRule, day, holidays)) {
      result.droppedReminderIds.push(...clearStepReminders(member))
      leaveSeries(member)
      result.detached.push(member)
    } else member.repeatRule = edited.repeatRule
  }
  return result
}

export interface StepRuleRemoval {
  kept: TodoStep[]
  removed: TodoStep[]
  droppedReminderIds: string[]
}

// Untouched: not moved off its day and nothing done in its subtree.
function untouchedStep(steps: readonly TodoStep[], step: TodoStep): boolean {
  return dayKey(step.dueDate) === occurrenceDayOf(step) && stepSubtree(steps, step.id).every((s) => !s.isDone)
}

// The rule of a step series was removed on `edited`: later steps lose their reminders and every step
// its series; untouched generated steps after today go with their subtree. The edited step stays.
export function removeStepSeriesRule(steps: readonly TodoStep[], edited: TodoStep, series: string, today: string): StepRuleRemoval {
  const gone = new Set<string>()
  const droppedReminderIds: string[] = []
  for (const member of stepSeriesMembers(steps, series)) {
    if (gone.has(member.id)) continue
    const later = occurrenceDayOf(member) > today
    if (later && member !== edited && isGeneratedStep(member) && untouchedStep(steps, member)) {
      for (const s of stepSubtree(steps, member.id)) {
        gone.add(s.id)
        droppedReminderIds.push(...(s.advancedReminders ?? []).map((r) => r.id).filter((id): id is string => typeof id === 'string'))
      }
      continue
    }
    if (later) droppedReminderIds.push(...clearStepReminders(member))
    leaveSeries(member)
  }
  return { kept: steps.filter((s) => !gone.has(s.id)), removed: steps.filter((s) => gone.has(s.id)), droppedReminderIds }
}

// The day a new custom rule puts a step on: its own day when a back-fill rule produces it, else the
// first produced day from the rule's start (back-fill rules) or from today.
export function firstCustomDay(rule: CustomRule, given: string, today: string, holidays: HolidayLookup = emptyHolidayLookup): string | null {
  if (rule.backfillUntil && given && customRuleProduces(rule, given, holidays)) return given
  return nextCustomOccurrence(rule, rule.backfillUntil ? rule.start : today, { inclusive: true, holidays })
}

// The past days a back-fill of step S's custom rule creates inside its to-do.
export function stepBackfillDays(todo: TodoRecord, step: TodoStep, context: SeriesContext): string[] {
  const rule = parseCustomRule(step.repeatRule)
  if (!rule?.backfillUntil || !step.repeatSeriesId) return []
  return backfillDays(step, rule.start, rule.backfillUntil, stepSeriesMembers(todo.steps, step.repeatSeriesId), { ...context, suppressed: new Set() })
}

// A source step whose day has passed counts as reminded, with its subtree.
export function markStepsReminded(steps: readonly TodoStep[], now: string): void {
  for (const step of steps) {
    step.reminderFired = true
    for (const reminder of step.advancedReminders ?? []) if (reminder.status !== 'dismissed') Object.assign(reminder, { status: 'dismissed', dismissedAt: now })
  }
}

// Back-filled steps: a passed reminder counts as fired, every live advanced reminder gets a plan entry
// when it has none, and those whose time has passed are dismissed. Answers the new plan entries.
export function settleBackfilledSteps(copies: readonly TodoStep[], todoId: string, at: number, now: string, plans: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const added: Record<string, unknown> = {}
  const passed = (value: unknown) => {
    const time = parseTime(value)
    return !!time && time.getTime() <= at
  }
  for (const step of copies) {
    if (passed(step.remindAt)) step.reminderFired = true
    for (const reminder of step.advancedReminders ?? []) {
      if (reminder.status === 'dismissed') continue
      if (typeof reminder.id === 'string' && !Object.hasOwn(plans, reminder.id)) added[reminder.id] = planEntry({ ...reminder, todoId } as unknown as AdvancedReminder)
      if (passed(reminder.remindAt)) Object.assign(reminder, { status: 'dismissed', dismissedAt: now })
    }
  }
  return added
}

export interface StepReminderSpread {
  // Steps that took the reminders.
  changed: TodoStep[]
  // Plan entries of the reminders the later steps lost, and of the copies they took.
  droppedPlanIds: string[]
  addedPlans: Record<string, unknown>
}

// The open steps of the edited step's series on its day or later take its reminder moved by days,
// its follow-up interval and copies of its plans in place of their own advanced reminders.
export function propagateStepReminders(steps: readonly TodoStep[], edited: TodoStep, todoId: string, now: string): StepReminderSpread {
  const spread: StepReminderSpread = { changed: [], droppedPlanIds: [], addedPlans: {} }
  if (!edited.repeatSeriesId || edited.isDone) return spread
  const day = occurrenceDayOf(edited)
  const from = dayKey(edited.dueDate) || day
  const plans = reminderPlansOf((edited.advancedReminders ?? []) as Partial<AdvancedReminder>[])
  for (const member of stepSeriesMembers(steps, edited.repeatSeriesId)) {
    if (member === edited || member.isDone || occurrenceDayOf(member) < day) continue
    const shift = daysBetween(from, dayKey(member.dueDate) || occurrenceDayOf(member))
    const before = JSON.stringify(member)
    const moved = shiftTimeText(edited.remindAt ?? null, shift) as string | null
    if (moved !== member.remindAt) Object.assign(member, { remindAt: moved, reminderFired: false })
    member.followUpIntervalMinutes = edited.followUpIntervalMinutes ?? null
    for (const reminder of member.advancedReminders ?? []) if (typeof reminder.id === 'string') spread.droppedPlanIds.push(reminder.id)
    const copies: StepAdvancedReminder[] = []
    for (const [planId, plan] of plans) {
      const record = plan as Record<string, unknown>
      const at = copiedPlanTime(record, edited, member, shift)
      if (at === null) continue
      const copy = scheduledPlanCopy(record, `${member.id}:rem:${copies.length}`, planId, todoId, at, now)
      copies.push(copy as unknown as StepAdvancedReminder)
      const entry = planEntry(copy)
      delete entry.sourcePlanId
      spread.addedPlans[copy.id] = entry
    }
    if (copies.length || member.advancedReminders) member.advancedReminders = copies
    if (JSON.stringify(member) !== before) spread.changed.push(member)
  }
  spread.droppedPlanIds = spread.droppedPlanIds.filter((id) => !Object.hasOwn(spread.addedPlans, id))
  return spread
}
