// The reminder editor's operations: a reminder time with its cycle in one step, follow-ups that keep
// reminding until the owner is done, the step-level advanced reminders, and the side-rail badges.
import { dayKey, dayKeyOfDate, localTimeText, newId, parseTime } from '../../model/dates'
import type { AdvancedReminder, StepAdvancedReminder, TodoRecord, TodoStep } from '../../model/records'
import type { StoreCore } from './core'
import { reminderState } from './reminder-state'
import type { SaveLoop } from './save-loop'
import type { TodosModule } from './todos'
import {
  ARMED_FOLLOW_UP_LABEL,
  acceptsNewReminder,
  currentFollowUpRequest,
  fireOutcome,
  firedMessageKind,
  followUpFromRequest,
  markFired,
  newReminderRecord,
  pendingTimelineMessages,
  successorOf,
  type AdvancedReminderInput,
  type CurrentFollowUp,
  type FollowUpRequest,
  type ReminderMessage,
} from './rules/advanced-reminders'
import { finite, truncatedWithin } from './rules/coerce'
import { lastDayOf, pendingCounts, type PendingCounts } from './rules/reminders'
import { stepById } from './rules/steps'

export const STEP_REMINDER_LABEL = '子任务提醒'
const MINUTE = 60_000

interface StepEditing {
  updateTodoStep(todoId: string, stepId: string, input: Partial<TodoStep>): void
}

interface MessageRecording {
  recordReminderMessage(todoId: string, scheduledAt: string, kind?: string, sourceId?: string | null, stepId?: string | null, firedAt?: string): ReminderMessage | null
  pendingReminderMessages: { value: readonly ReminderMessage[] }
}

const isRepeating = (owner: { repeatRule?: unknown }) => typeof owner.repeatRule === 'string' && owner.repeatRule !== '' && owner.repeatRule !== 'after-week'
const followUpMinutes = (minutes: unknown) => truncatedWithin(finite(minutes) ? minutes : 30, 5, 1440, 30)
const stepReminders = (step: TodoStep) => (step.advancedReminders ?? []) as unknown as AdvancedReminder[]

export function createReminderPlansModule(core: StoreCore, saves: SaveLoop, todos: TodosModule, steps: StepEditing, messages: MessageRecording) {
  const { snapshot, mutationsAllowed } = core
  const editable = () => mutationsAllowed.value
  const state = reminderState(core)
  const settings = () => snapshot.value.settings as Record<string, unknown>

  function openTarget(todoId: string, stepId: string | null): { todo: TodoRecord; step: TodoStep | undefined } | null {
    if (!editable()) return null
    const todo = todos.resolveTodo(todoId)
    if (!todo || todo.deletedAt) return null
    const step = stepId ? stepById(todo.steps, stepId) : undefined
    if (stepId && !step) return null
    return { todo, step }
  }

  // Removes the owner's reminders that match, with their plan entries.
  function removeReminders(todo: TodoRecord, step: TodoStep | undefined, drop: (r: AdvancedReminder) => boolean): void {
    const list = step ? stepReminders(step) : snapshot.value.advancedReminders
    const gone = list.filter((r) => (step || r.todoId === todo.id) && drop(r))
    if (!gone.length) return
    if (step) step.advancedReminders = stepReminders(step).filter((r) => !gone.includes(r)) as unknown as StepAdvancedReminder[]
    else snapshot.value.advancedReminders = snapshot.value.advancedReminders.filter((r) => !gone.includes(r))
    state.dropPlans(gone.map((r) => r.id))
  }

  function addReminder(step: TodoStep | undefined, record: AdvancedReminder, withPlan = true): void {
    if (step) step.advancedReminders = [...(step.advancedReminders ?? []), record as unknown as StepAdvancedReminder]
    else snapshot.value.advancedReminders.push(record)
    if (withPlan) state.setPlan(record, record.id)
  }

  function finish(todo: TodoRecord): void {
    todo.updatedAt = localTimeText()
    saves.scheduleSave(0)
  }

  // The reminder editor's result: the time (null clears it) and the follow-up cycle after it.
  function applyReminderPlan(todoId: string, stepId: string | null, time: string | null, request: FollowUpRequest | null = null, setDue = false): boolean {
    const target = openTarget(todoId, stepId)
    const parsed = time === null ? null : parseTime(time)
    if (!target || (time !== null && !parsed) || (request && !parsed)) return false
    const { todo, step } = target
    const now = localTimeText()
    const followUp = request ? followUpFromRequest(request, parsed!, newId(), todo.id, now) : null
    if (request && !followUp) return false
    const owner = step ?? todo
    if (request || parsed === null) {
      removeReminders(todo, step, (r) => r.kind === 'follow_up' || (parsed === null && r.status === 'scheduled'))
      if (followUp) addReminder(step, followUp)
      owner.followUpIntervalMinutes = null
    }
    const before = parseTime(owner.remindAt)?.getTime() ?? null
    if (before !== (parsed?.getTime() ?? null)) {
      const patch: Partial<TodoRecord & TodoStep> = { remindAt: parsed ? localTimeText(parsed) : null }
      if (setDue && parsed && !dayKey(owner.dueDate)) patch.dueDate = `${dayKeyOfDate(parsed)}T00:00:00`
      if (step) steps.updateTodoStep(todo.id, step.id, patch)
      else todos.updateTodo(todo.id, patch)
    }
    if (request || parsed === null) {
      todos.markEdited(todo)
      if (!step) state.propagateReminders(todo)
    }
    finish(todo)
    return true
  }

  // Any scheduled until-done reminder already keeps reminding; a second one is not armed.
  function hasArmedFollowUp(list: readonly AdvancedReminder[]): boolean {
    return list.some((r) => r.status === 'scheduled' && r.repeatUntilDone)
  }

  function armedRecord(owner: { followUpIntervalMinutes?: unknown } | TodoStep, todoId: string, at: number): AdvancedReminder {
    const record = newReminderRecord(newId(), todoId, new Date(at), { kind: 'follow_up', label: ARMED_FOLLOW_UP_LABEL, repeatIntervalMinutes: owner.followUpIntervalMinutes, repeatUntilDone: true }, localTimeText())
    record.repeatRemaining = 0
    return record
  }

  // Reminds again every interval after the base reminder until the to-do is done.
  function armTodoFollowUp(todoId: string, from: number = Date.now()): AdvancedReminder | null {
    if (!editable()) return null
    const todo = core.findTodo(todoId)
    if (!todo || todo.isDone || todo.deletedAt || !finite(todo.followUpIntervalMinutes) || !parseTime(todo.remindAt)) return null
    if (hasArmedFollowUp(snapshot.value.advancedReminders.filter((r) => r.todoId === todo.id))) return null
    const at = from + todo.followUpIntervalMinutes * MINUTE
    if (isRepeating(todo) && dayKeyOfDate(new Date(at)) > lastDayOf(todo)) return null
    const record = armedRecord(todo, todo.id, at)
    addReminder(undefined, record, false)
    saves.scheduleSave(0)
    return snapshot.value.advancedReminders[snapshot.value.advancedReminders.length - 1]!
  }

  function setTodoFollowUp(todoId: string, minutes: number | null): boolean {
    const target = openTarget(todoId, null)
    if (!target) return false
    const { todo } = target
    const previous = { ...todo }
    todo.followUpIntervalMinutes = minutes === null ? null : followUpMinutes(minutes)
    removeReminders(todo, undefined, (r) => r.repeatUntilDone)
    if (todo.repeatSeriesId) {
      todo.repeatOccurrenceEdited = true
      core.effects.seriesEdited?.(todo, ['followUpIntervalMinutes'], previous)
    }
    if (todo.followUpIntervalMinutes !== null && todo.reminderFired && !todo.isDone) armTodoFollowUp(todo.id)
    finish(todo)
    return true
  }

  // A repeating step's reminders stay on its reminder day (or due day).
  const stepDay = (step: TodoStep) => dayKey(step.remindAt) || dayKey(step.dueDate)

  function armStepFollowUp(todoId: string, stepId: string, from: number = Date.now()): AdvancedReminder | null {
    if (!editable()) return null
    const todo = core.findTodo(todoId)
    const step = todo ? stepById(todo.steps, stepId) : undefined
    if (!todo || !step || todo.isDone || todo.deletedAt || step.isDone) return null
    if (!finite(step.followUpIntervalMinutes) || !parseTime(step.remindAt) || hasArmedFollowUp(stepReminders(step))) return null
    const at = from + step.followUpIntervalMinutes * MINUTE
    if (isRepeating(step) && dayKeyOfDate(new Date(at)) !== stepDay(step)) return null
    const record = armedRecord(step, todo.id, at)
    addReminder(step, record, false)
    todos.markEdited(todo)
    finish(todo)
    return record
  }

  function setStepFollowUp(todoId: string, stepId: string, minutes: number | null): boolean {
    const target = openTarget(todoId, stepId)
    if (!target) return false
    const { todo, step } = target
    step!.followUpIntervalMinutes = minutes === null ? null : followUpMinutes(minutes)
    removeReminders(todo, step, (r) => r.repeatUntilDone)
    todos.markEdited(todo)
    core.effects.stepListChanged?.(todo)
    if (step!.followUpIntervalMinutes !== null && step!.reminderFired && !step!.isDone) armStepFollowUp(todo.id, step!.id)
    finish(todo)
    return true
  }

  function addStepAdvancedReminder(todoId: string, stepId: string, input: AdvancedReminderInput): AdvancedReminder | null {
    const target = openTarget(todoId, stepId)
    if (!target || target.todo.isDone || target.step!.isDone) return null
    const { todo } = target
    const step = target.step!
    const time = typeof input.remindAt === 'string' ? parseTime(input.remindAt) : null
    if (!acceptsNewReminder(time, Date.now(), step, stepReminders(step))) return null
    const record = newReminderRecord(newId(), todo.id, time!, { ...input, offsetMinutes: input.offsetMinutes ?? null }, localTimeText(), STEP_REMINDER_LABEL)
    addReminder(step, record)
    todos.markEdited(todo)
    core.effects.stepListChanged?.(todo)
    finish(todo)
    return record
  }

  function deleteStepAdvancedReminder(todoId: string, stepId: string, id: string): boolean {
    const target = openTarget(todoId, stepId)
    if (!target || !stepReminders(target.step!).some((r) => r.id === id)) return false
    removeReminders(target.todo, target.step, (r) => r.id === id || r.sourcePlanId === id)
    todos.markEdited(target.todo)
    core.effects.stepListChanged?.(target.todo)
    finish(target.todo)
    return true
  }

  function fireStepAdvancedReminder(todoId: string, stepId: string, id: string, now: number = Date.now()): boolean {
    const todo = core.findTodo(todoId)
    const step = todo ? stepById(todo.steps, stepId) : undefined
    const reminder = step ? stepReminders(step).find((r) => r.id === id) : undefined
    if (!todo || !step || !reminder || reminder.status !== 'scheduled') return false
    const at = localTimeText(new Date(now))
    messages.recordReminderMessage(todo.id, reminder.remindAt, firedMessageKind(reminder), reminder.sourcePlanId ?? reminder.id, step.id, at)
    const day = isRepeating(step) ? stepDay(step) : null
    const outcome = fireOutcome(reminder, now, { inboxSupported: settings().cloudReminderInboxSupported === true, lastDay: day })
    markFired(reminder, outcome, at)
    if (outcome.successor && (!day || outcome.successor.remindAt.slice(0, 10) === day)) addReminder(step, successorOf(reminder, outcome.successor, at), false)
    todos.markEdited(todo)
    finish(todo)
    return true
  }

  function followUpSpecFor(todoId: string, stepId: string | null = null): CurrentFollowUp | null {
    const todo = core.findTodo(todoId)
    if (!todo) return null
    if (!stepId) return currentFollowUpRequest(snapshot.value.advancedReminders.filter((r) => r.todoId === todo.id), todo)
    const step = stepById(todo.steps, stepId)
    return step ? currentFollowUpRequest(stepReminders(step), step) : null
  }

  // A plain reminder of the to-do or of one of its steps went off: fired and, unless only marked,
  // its follow-up armed; the to-do's own reminder is no longer acknowledged.
  function fireTodoReminder(todoId: string, stepId: string | null = null, options: { now?: number; markOnly?: boolean } = {}): boolean {
    const todo = core.findTodo(todoId)
    const step = todo && stepId ? stepById(todo.steps, stepId) : undefined
    if (!todo || (stepId && !step)) return false
    const now = options.now ?? Date.now()
    if (step) {
      step.reminderFired = true
      if (!options.markOnly) armStepFollowUp(todo.id, step.id, now)
    } else {
      todo.reminderFired = true
      if (!options.markOnly) {
        todo.reminderAcknowledgedAt = null
        armTodoFollowUp(todo.id, now)
      }
    }
    todos.markEdited(todo)
    saves.scheduleSave(0)
    return true
  }

  function pendingReminderCounts(shownListIds: readonly string[], shownNoteIds: readonly string[]): PendingCounts {
    return pendingCounts(messages.pendingReminderMessages.value, pendingTimelineMessages(snapshot.value.categories, settings().timelineReminderMessages), snapshot.value.todos, shownListIds, shownNoteIds)
  }

  return {
    applyReminderPlan,
    setTodoFollowUp,
    armTodoFollowUp,
    addStepAdvancedReminder,
    deleteStepAdvancedReminder,
    fireStepAdvancedReminder,
    fireTodoReminder,
    setStepFollowUp,
    armStepFollowUp,
    followUpSpecFor,
    pendingReminderCounts,
  }
}
