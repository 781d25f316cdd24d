// A to-do drafted from a note is not stored until it is committed: its steps and reminders are edited
// here, in the draft itself, and the commit is checked against the limits first.
import { localTimeText, newId, parseTime, todayKey } from '../../model/dates'
import type { AdvancedReminder, TodoStep } from '../../model/records'
import { followUpFromRequest, type FollowUpRequest } from '../../stores/app/rules/advanced-reminders'
import { reorderSteps, stepSubtree } from '../../stores/app/rules/steps'
import type { DetailCommand } from '../../todo/detail/detail-types'
import { NOTES_LIMIT, TITLE_LIMIT, codePoints, type EditableRecord } from './editor-payload'

export const NOTE_DRAFT_TITLE_TEXT = '请输入1–100字的待办标题'
export const NOTE_DRAFT_NOTES_TEXT = `详情备注不能超过${NOTES_LIMIT}字`

// Why the draft cannot be committed, or null when it can.
export function noteDraftRefusal(draft: Pick<EditableRecord, 'title' | 'notes'>): string | null {
  const title = draft.title.trim()
  if (!title || codePoints(title) > TITLE_LIMIT) return NOTE_DRAFT_TITLE_TEXT
  if (codePoints(draft.notes) > NOTES_LIMIT) return NOTE_DRAFT_NOTES_TEXT
  return null
}

export interface DraftOrder {
  sortMode: string
  completedSubtasksLast: boolean
}

export interface DraftReminders {
  advancedReminders: AdvancedReminder[]
}

// What a local edit asks the host to hear of besides: a patch of the draft, or a reminder plan.
export type DraftEcho = { patch: Partial<EditableRecord> } | { reminderPlan: { remindAt: string | null; cycle: null } } | null

function newStep(title: string, parentStepId: string | null): TodoStep {
  const step: TodoStep = { id: newId(), title, isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false, createdAt: localTimeText() }
  if (parentStepId) step.parentStepId = parentStepId
  return step
}

// Applies a step or reminder command of the form to the draft; answers false for a command the
// draft does not keep locally (the host carries that one out).
export function applyDraftCommand(draft: EditableRecord, reminders: DraftReminders, command: DetailCommand, order: DraftOrder): { handled: boolean; echo: DraftEcho } {
  const stepsPatch = (): DraftEcho => ({ patch: { steps: draft.steps } })
  switch (command.kind) {
    case 'add-step': {
      const title = command.title.trim()
      if (!title) return { handled: true, echo: null }
      draft.steps = [...draft.steps, newStep(title, command.parentStepId)]
      return { handled: true, echo: stepsPatch() }
    }
    case 'reorder-step': {
      const steps = [...draft.steps]
      if (!reorderSteps(steps, command.sourceId, command.targetId, { mode: order.sortMode, completedLast: order.completedSubtasksLast, day: todayKey(), placement: command.placement })) return { handled: true, echo: null }
      draft.steps = steps
      return { handled: true, echo: stepsPatch() }
    }
    case 'delete-step': {
      const gone = new Set(stepSubtree(draft.steps, command.stepId).map((step) => step.id))
      if (!gone.size) return { handled: true, echo: null }
      draft.steps = draft.steps.filter((step) => !gone.has(step.id))
      return { handled: true, echo: stepsPatch() }
    }
    case 'patch': {
      const title = command.patch.title
      if (title !== undefined && !title.trim()) return { handled: true, echo: null }
      draft.steps = draft.steps.map((step) => (step.id === command.stepId ? { ...step, ...command.patch } : step))
      return { handled: true, echo: stepsPatch() }
    }
    case 'delete-reminder':
      reminders.advancedReminders = []
      return { handled: true, echo: { reminderPlan: { remindAt: draft.remindAt, cycle: null } } }
    case 'set-reminder-plan': {
      draft.remindAt = command.remindAt
      const time = parseTime(command.remindAt)
      const cycle = command.cycle as FollowUpRequest | null
      const todoId = typeof draft.id === 'string' ? draft.id : command.todoId
      const built = cycle && time ? followUpFromRequest(cycle, time, todoId, todoId, localTimeText()) : null
      reminders.advancedReminders = built ? [built] : []
      // The host keeps the moment and the cycle of the draft; the plan still goes to it.
      return { handled: false, echo: null }
    }
    default:
      return { handled: false, echo: null }
  }
}
