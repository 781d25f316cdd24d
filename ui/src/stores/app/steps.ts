// Step operations: adding under a parent, editing, completing through the cascade, deleting a
// subtree, reordering among siblings, and which to-dos show their steps.
import { dayKey, localTimeText, newId } from '../../model/dates'
import type { TodoRecord, TodoStep } from '../../model/records'
import { isValidTimedPair, normaliseSchedule } from '../../model/schedule'
import { cutNotes, cutTitle } from '../../model/text'
import { normaliseTitleFormats, remapTitleFormats } from '../../model/title-formats'
import { normaliseTitleReferences } from '../../model/title-references'
import type { StoreCore } from './core'
import { reminderState } from './reminder-state'
import type { SaveLoop } from './save-loop'
import type { TodosModule } from './todos'
import { jsonCopy } from './rules/coerce'
import { isValidRepeatRule } from './rules/repeat'
import { MAX_STEP_DEPTH, orderSteps, reorderSteps, stepAncestors, stepById, stepDepth, stepSubtree } from './rules/steps'
import { truncatePriority } from './rules/todos'

// Changes of these keys do not make an occurrence of a series its own.
const QUIET_STEP_KEYS = new Set(['isDone', 'completedAt', 'reminderFired', 'repeatAheadCount', 'repeatRule'])

export function createStepsModule(core: StoreCore, saves: SaveLoop, todos: TodosModule) {
  const { snapshot, mutationsAllowed, effects } = core
  const now = () => localTimeText(new Date())
  const order = (mode?: unknown) => ({
    mode: mode ?? snapshot.value.settings.todoListSortMode,
    completedLast: snapshot.value.settings.completedSubtasksLast === true,
    day: core.today.value,
  })

  function editableTodo(todoId: string): TodoRecord | null {
    if (!mutationsAllowed.value) return null
    const todo = todos.resolveTodo(todoId)
    return todo && !todo.deletedAt ? todo : null
  }

  function changedStepList(todo: TodoRecord): void {
    todos.markEdited(todo)
    effects.stepListChanged?.(todo)
    todo.updatedAt = now()
    saves.scheduleSave()
  }

  function addTodoStep(todoId: string, title: string, parentStepId?: string | null): TodoStep | null {
    const todo = editableTodo(todoId)
    const cut = cutTitle(title)
    if (!todo || !cut) return null
    if (parentStepId) {
      if (!stepById(todo.steps, parentStepId) || stepDepth(todo.steps, parentStepId) >= MAX_STEP_DEPTH) return null
    }
    const step: TodoStep = {
      id: newId(),
      parentStepId: parentStepId ?? null,
      createdAt: now(),
      completedAt: null,
      title: cut,
      isDone: false,
      notes: '',
      priority: 0,
      dueDate: null,
      remindAt: null,
      reminderFired: false,
      tagIds: [],
      repeatRule: null,
    }
    todo.steps.push(step)
    const stored = stepById(todo.steps, step.id)!
    const ancestorDone = stepAncestors(todo.steps, stored.id).some((s) => s.isDone)
    if (todo.isDone || ancestorDone) todos.completeTodo(todo, false, stored.id)
    changedStepList(todo)
    return stored
  }

  function toggleTodoStep(todoId: string, stepId: string): void {
    const todo = editableTodo(todoId)
    const step = todo ? stepById(todo.steps, stepId) : undefined
    if (!todo || !step) return
    todos.completeTodo(todo, !step.isDone, step.id)
    saves.scheduleSave()
  }

  function updateTodoStep(todoId: string, stepId: string, input: Partial<TodoStep>): void {
    const todo = editableTodo(todoId)
    const step = todo ? stepById(todo.steps, stepId) : undefined
    if (!todo || !step) return
    const patch: Record<string, unknown> = { ...input }
    delete patch.id
    delete patch.parentStepId
    const doneChange = typeof patch.isDone === 'boolean' ? patch.isDone : null
    const completedAt = typeof patch.completedAt === 'string' ? patch.completedAt : null
    delete patch.isDone
    delete patch.completedAt

    const scheduleKeys = ['dueDate', 'dueEndDate', 'scheduleHasTime']
    if (scheduleKeys.some((key) => Object.hasOwn(patch, key))) {
      const start = Object.hasOwn(patch, 'dueDate') ? patch.dueDate : step.dueDate
      const end = Object.hasOwn(patch, 'dueEndDate') ? patch.dueEndDate : Object.hasOwn(patch, 'dueDate') ? null : step.dueEndDate
      const timed = !!start && (Object.hasOwn(patch, 'scheduleHasTime') ? patch.scheduleHasTime === true : step.scheduleHasTime === true)
      if (timed && !isValidTimedPair(start, end)) return
      Object.assign(patch, normaliseSchedule(start, end, timed))
    }
    if (Object.hasOwn(patch, 'title')) {
      const cut = cutTitle(patch.title)
      if (cut) {
        if (!Object.hasOwn(patch, 'titleFormats') && step.titleFormats) patch.titleFormats = remapTitleFormats(step.title, cut, step.titleFormats)
        patch.title = cut
      } else delete patch.title
    }
    const title = (patch.title as string | undefined) ?? step.title
    if (Object.hasOwn(patch, 'titleFormats')) patch.titleFormats = normaliseTitleFormats(title, patch.titleFormats)
    if (Object.hasOwn(patch, 'titleReferences')) patch.titleReferences = normaliseTitleReferences(title, patch.titleReferences)
    if (Object.hasOwn(patch, 'notes')) patch.notes = cutNotes(patch.notes)
    if (Object.hasOwn(patch, 'priority')) patch.priority = truncatePriority(patch.priority)
    if (Object.hasOwn(patch, 'tagIds')) {
      const tags = new Set(snapshot.value.tags.map((tag) => tag.id))
      patch.tagIds = Array.isArray(patch.tagIds) ? [...new Set(patch.tagIds.filter((id): id is string => typeof id === 'string' && tags.has(id)))] : []
    }
    if (Object.hasOwn(patch, 'repeatRule')) {
      patch.repeatRule = isValidRepeatRule(patch.repeatRule) ? patch.repeatRule : null
      if (patch.repeatRule && !step.repeatSeriesId) patch.repeatSeriesId = newId()
      patch.repeatOccurrenceDate = patch.repeatRule ? dayKey(patch.dueDate ?? step.dueDate) || null : null
    }
    if (Object.hasOwn(patch, 'repeatAheadCount')) {
      const count = patch.repeatAheadCount
      patch.repeatAheadCount = Number.isInteger(count) && (count as number) >= 0 && (count as number) <= 100 ? count : 0
    }
    const current = step as Record<string, unknown>
    const changed = Object.keys(patch).filter((key) => JSON.stringify(current[key]) !== JSON.stringify(patch[key]))
    const completionChanges = doneChange !== null && doneChange !== step.isDone
    if (changed.length === 0 && !completionChanges) return
    const previous = jsonCopy(step)
    for (const key of changed) current[key] = patch[key]
    if (changed.includes('remindAt')) {
      step.reminderFired = false
      effects.reminderChanged?.(todo, step)
    }
    if (changed.length) effects.stepSeriesEdited?.(todo, step, changed, previous)
    if (changed.some((key) => !QUIET_STEP_KEYS.has(key))) todos.markEdited(todo)
    if (changed.length) effects.stepListChanged?.(todo)
    if (completionChanges) todos.completeTodo(todo, doneChange, step.id, completedAt)
    todo.updatedAt = now()
    saves.scheduleSave()
  }

  function deleteTodoStep(todoId: string, stepId: string): void {
    const todo = editableTodo(todoId)
    if (!todo) return
    const subtree = stepSubtree(todo.steps, stepId)
    if (subtree.length === 0) return
    effects.dismissReminderMessages?.(todo, subtree)
    // Left behind, their plans would read as plans of the to-do itself.
    reminderState(core).dropPlans(subtree.flatMap((step) => (step.advancedReminders ?? []).map((r) => r.id).filter((id): id is string => typeof id === 'string')))
    const removed = new Set(subtree.map((step) => step.id))
    todo.steps = todo.steps.filter((step) => !removed.has(step.id))
    changedStepList(todo)
  }

  function reorderTodoStep(todoId: string, stepId: string, targetStepId: string, placement: 'before' | 'after', mode?: unknown): void {
    const todo = editableTodo(todoId)
    if (!todo) return
    if (!reorderSteps(todo.steps, stepId, targetStepId, { ...order(mode), placement })) return
    changedStepList(todo)
  }

  function setTodoStepsExpanded(todoId: string, expanded: boolean): void {
    const settings = snapshot.value.settings
    const ids = Array.isArray(settings.expandedTodoIds) ? (settings.expandedTodoIds as string[]) : []
    if (ids.includes(todoId) === expanded) return
    settings.expandedTodoIds = expanded ? [...ids, todoId] : ids.filter((id) => id !== todoId)
    saves.schedulePreferenceSave()
  }

  // Shows the to-do's steps; opening the step's branches belongs to the view's expansion state.
  function revealTodoStep(todoId: string, stepId: string): string[] {
    setTodoStepsExpanded(todoId, true)
    const todo = core.findTodo(todoId)
    return todo ? stepAncestors(todo.steps, stepId).map((step) => step.id) : []
  }

  function orderedSteps(todo: TodoRecord, mode?: unknown): TodoStep[] {
    return orderSteps(todo.steps, order(mode))
  }

  return { addTodoStep, toggleTodoStep, updateTodoStep, deleteTodoStep, reorderTodoStep, setTodoStepsExpanded, revealTodoStep, orderedSteps }
}
