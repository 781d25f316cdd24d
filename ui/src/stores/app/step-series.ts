// Step series in the store: a step's rule change or removal reaching the other steps of its series,
// the series-wide end day and ahead count, and the back-fill of a step's custom rule in slices.
import { dayKey, localTimeText } from '../../model/dates'
import type { TodoRecord, TodoStep } from '../../model/records'
import type { StoreCore } from './core'
import { provideHooks } from './hooks'
import { reminderState } from './reminder-state'
import { jsonCopy } from './rules/coerce'
import { occurrenceDayOf, parseCustomRule, scheduleOnOccurrenceDay } from './rules/repeat'
import { createStepOccurrence } from './rules/series'
import {
  changeStepSeriesRule,
  firstCustomDay,
  markStepsReminded,
  propagateStepReminders,
  removeStepSeriesRule,
  SERIES_WIDE_STEP_KEYS,
  settleBackfilledSteps,
  spreadStepSeriesField,
  stepBackfillDays,
} from './rules/step-series'
import { stepById, stepSubtree } from './rules/steps'
import type { SaveLoop } from './save-loop'
import { BACKFILL_SLICE, BACKFILL_SLICE_MS, seriesContext, trimStepsOf } from './series'

export function createStepSeriesModule(core: StoreCore, saves: SaveLoop) {
  const { snapshot, mutationsAllowed } = core
  const reminders = reminderState(core)
  const editable = () => mutationsAllowed.value

  function addPlans(entries: Record<string, unknown>): void {
    if (Object.keys(entries).length) snapshot.value.settings.cloudReminderPlans = { ...reminders.plans(), ...entries }
  }

  function stepSeriesEdited(todo: TodoRecord, step: TodoStep, changed: readonly string[], previous: TodoStep): void {
    const ctx = seriesContext(core)
    const series = previous.repeatSeriesId
    if (changed.includes('repeatRule')) {
      if (!step.repeatRule && series) {
        const { kept, removed, droppedReminderIds } = removeStepSeriesRule(todo.steps, step, series, ctx.today)
        if (removed.length) {
          core.effects.dismissReminderMessages?.(todo, removed)
          todo.steps = kept
        }
        reminders.dropPlans(droppedReminderIds)
        return
      }
      const rule = parseCustomRule(step.repeatRule)
      if (rule && JSON.stringify(parseCustomRule(previous.repeatRule)) !== JSON.stringify(rule)) {
        const day = firstCustomDay(rule, dayKey(step.dueDate), ctx.today, ctx.holidays)
        if (day) {
          Object.assign(step, scheduleOnOccurrenceDay({ dueDate: step.dueDate, dueEndDate: step.dueEndDate ?? null, scheduleHasTime: step.scheduleHasTime }, step.repeatRule, day))
          if (!step.scheduleHasTime) delete step.scheduleHasTime
          step.repeatOccurrenceDate = day
        }
      }
      if (series && step.repeatRule) reminders.dropPlans(changeStepSeriesRule(todo.steps, step, series, ctx.today, ctx.holidays).droppedReminderIds)
      if (step.repeatRule && step.repeatSeriesId) {
        const { droppedPlanIds, addedPlans } = propagateStepReminders(todo.steps, step, todo.id, ctx.now)
        reminders.dropPlans(droppedPlanIds)
        addPlans(addedPlans)
      }
    }
    let trim = false
    for (const key of SERIES_WIDE_STEP_KEYS) {
      if (!changed.includes(key) || !step.repeatSeriesId) continue
      spreadStepSeriesField(todo.steps, step, key)
      if (key === 'repeatUntil') trim = true
    }
    if (trim) trimStepsOf(core, todo, ctx.now)
    if (changed.includes('repeatRule') && parseCustomRule(step.repeatRule)?.backfillUntil) backfill(todo, step)
  }

  // The past days of a step's custom rule, created in slices on zero-delay timers; each slice checks
  // that the working copy, the to-do, the step and its rule are still the ones it started with.
  function backfill(todo: TodoRecord, step: TodoStep): void {
    if (!editable()) return
    const ctx = seriesContext(core)
    // The past days copy the subtree as it was before the source itself counted as reminded.
    const template = new Map(stepSubtree(todo.steps, step.id).map((s) => [s.id, jsonCopy(s)]))
    if (occurrenceDayOf(step) && occurrenceDayOf(step) < ctx.today) markStepsReminded(stepSubtree(todo.steps, step.id), ctx.now)
    const days = stepBackfillDays(todo, step, ctx)
    if (!days.length) return
    const { id: todoId } = todo
    const { id: stepId, repeatRule: ruleText } = step
    const token = core.profile.token
    const slice = () => {
      const owner = core.findTodo(todoId)
      const source = owner ? stepById(owner.steps, stepId) : undefined
      if (token !== core.profile.token || !editable() || !owner || owner.deletedAt || !source || source.repeatRule !== ruleText) return
      const started = Date.now()
      let made = 0
      while (days.length && made < BACKFILL_SLICE && Date.now() - started <= BACKFILL_SLICE_MS) {
        const view = { ...owner, steps: owner.steps.map((s) => template.get(s.id) ?? s) }
        const copies = createStepOccurrence(view, template.get(stepId)!, days.shift()!, seriesContext(core))
        if (!copies) continue
        owner.steps.push(...copies)
        const stored = owner.steps.slice(-copies.length)
        addPlans(settleBackfilledSteps(stored, owner.id, Date.now(), localTimeText(), reminders.plans()))
        made++
      }
      if (made) {
        owner.updatedAt = localTimeText()
        saves.scheduleSave(0)
      }
      if (days.length) setTimeout(slice, 0)
    }
    setTimeout(slice, 0)
  }

  provideHooks(core.effects, 'stepSeries', { stepSeriesEdited })
}
