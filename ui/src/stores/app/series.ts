// Repeat series in the store: projections for the views, resolving a projection, the catch-up with
// its continuation, back-fill in slices, propagation of edits and rule changes, and "after-week".
import { computed, reactive } from 'vue'
import { dayKey, localTimeText, todayKey } from '../../model/dates'
import type { TodoRecord, TodoStep } from '../../model/records'
import type { StoreCore } from './core'
import { provideHooks } from './hooks'
import { stepById, stepSubtree } from './rules/steps'
import { reminderState } from './reminder-state'
import type { SaveLoop } from './save-loop'
import type { TodoClasses } from './todo-classes'
import { copyPlansToOccurrence, planEntry } from './rules/advanced-reminders'
import { AFTER_WEEK } from './rules/completion'
import { occurrenceDayOf, parseCustomRule } from './rules/repeat'
import {
  backfillDays,
  baselineVersion,
  CATCH_UP_CAP,
  catchUpSeries,
  catchUpStepSeries,
  createStepOccurrence,
  createOccurrence,
  followingOccurrenceDay,
  isUntouched,
  largestSortOrder,
  membersToDetach,
  parseOccurrenceId,
  parseVersion,
  projectSeries,
  propagateEdit,
  removeSeriesRule,
  seriesContentFor,
  trimSeries,
  trimStepSeries,
  upcomingReminderOccurrences,
  walksAhead,
  type SeriesContext,
} from './rules/series'
import { markStepsReminded } from './rules/step-series'

export const CONTINUATION_MS = 16
export const BACKFILL_SLICE = 16
export const BACKFILL_SLICE_MS = 8
export const EARLY_CAP = 100
export const EARLY_PASSES = 100

// The series area's step before a calendar move of a series member, for the board.
export const seriesMoves = new WeakMap<StoreCore, (todo: TodoRecord) => void>()

const CONTENT_KEYS = [
  'title', 'titleReferences', 'titleFormats', 'notes', 'priority', 'tagIds', 'listId', 'followUpIntervalMinutes',
  'steps', 'dueDate', 'dueEndDate', 'scheduleHasTime', 'remindAt',
]

export function suppressedOccurrences(core: StoreCore): Set<string> {
  const list = core.snapshot.value.settings.repeatSuppressedOccurrences
  return new Set(Array.isArray(list) ? (list as string[]) : [])
}

export function seriesContext(core: StoreCore): SeriesContext {
  const now = new Date()
  return { today: todayKey(now), now: localTimeText(now), nowIso: now.toISOString(), holidays: core.env.holidays, suppressed: suppressedOccurrences(core) }
}

// Step occurrences that went take their reminder plans and messages along.
function forgetSteps(core: StoreCore, todo: TodoRecord, removed: readonly TodoStep[]): void {
  if (!removed.length) return
  core.effects.dismissReminderMessages?.(todo, removed)
  reminderState(core).dropPlans(removed.flatMap((s) => (s.advancedReminders ?? []).map((r) => r.id).filter((id): id is string => typeof id === 'string')))
}

// Trims the to-do's step series; the steps trimmed away take their reminder plans and messages.
export function trimStepsOf(core: StoreCore, todo: TodoRecord, now: string): boolean {
  const removed: TodoStep[] = []
  const changed = trimStepSeries(todo, now, removed)
  forgetSteps(core, todo, removed)
  return changed
}

export function createSeriesModule(core: StoreCore, saves: SaveLoop, classes?: TodoClasses) {
  const { snapshot, mutationsAllowed } = core
  const reminders = reminderState(core)
  const editable = () => mutationsAllowed.value
  let continuation: ReturnType<typeof setTimeout> | null = null

  const suppressedSet = () => suppressedOccurrences(core)
  const context = () => seriesContext(core)

  const takenDays = (series: string | null) =>
    new Set(series ? core.raw().todos.filter((t) => t.repeatSeriesId === series).map(occurrenceDayOf) : [])

  function addSuppressed(ids: readonly string[]): void {
    if (!ids.length) return
    const set = suppressedSet()
    for (const id of ids) set.add(id)
    snapshot.value.settings.repeatSuppressedOccurrences = [...set]
  }

  function removeTodos(gone: readonly TodoRecord[]): void {
    if (!gone.length) return
    reminders.forgetTodos(gone)
    core.removeTodos(new Set(gone.map((t) => t.id)))
  }

  function store(todo: TodoRecord): TodoRecord {
    return storeAll([todo])[0]!
  }

  // Stores new occurrences; each takes copies of its source's reminder plans.
  function storeAll(created: readonly TodoRecord[]): TodoRecord[] {
    if (!created.length) return []
    const plans = { ...reminders.plans() }
    const existing = new Set(snapshot.value.advancedReminders.map((r) => r.id))
    const today = todayKey()
    const now = localTimeText()
    const stored: TodoRecord[] = []
    let planned = false
    for (const todo of created) {
      const occurrence = core.addTodo(todo)
      stored.push(occurrence)
      const template = occurrence.repeatParentId ? core.findTodo(occurrence.repeatParentId) : undefined
      if (!template) continue
      for (const copy of copyPlansToOccurrence(plans, template, occurrence, existing, today, now)) {
        existing.add(copy.id)
        snapshot.value.advancedReminders.push(copy)
        plans[copy.id] = planEntry(copy)
        planned = true
      }
    }
    if (planned) snapshot.value.settings.cloudReminderPlans = plans
    return stored
  }

  // The not-yet-stored occurrences whose reminder comes before their day. Only series members take
  // part, so the kept class of them is read instead of the whole working copy.
  const upcoming = () => upcomingReminderOccurrences(classes ? classes.series() : snapshot.value.todos, reminders.plans(), context())
  const nextRepeatReminderAt = computed(() => upcoming().reduce((earliest, entry) => Math.min(earliest, entry.at), Infinity))

  function ensureRepeatReminderOccurrences(now: number = Date.now()): number {
    core.rereadToday()
    if (!editable()) return 0
    let total = 0
    for (let pass = 0; pass < EARLY_PASSES && total < EARLY_CAP; pass++) {
      let made = 0
      for (const entry of upcoming()) {
        if (total >= EARLY_CAP) break
        if (entry.at > now) continue
        const source = core.findTodo(entry.source.id)
        if (!source) continue
        const created = createOccurrence(source, entry.day, takenDays(source.repeatSeriesId), context(), { force: true, sortOrder: largestSortOrder(core.raw().todos) + 1 })
        if (!created) continue
        store(created)
        made++
        total++
      }
      if (!made) break
    }
    if (total) saves.scheduleSave(0)
    return total
  }

  // The stored to-dos with the projections for the days, read through the working copy so that the
  // views built on it follow its changes, on the day the views show. `stored` narrows the to-dos
  // looked at; it must hold every member of each series.
  function repeatViewTodos(from: string, to: string, stored?: readonly TodoRecord[]): TodoRecord[] {
    const todos = (stored ?? snapshot.value.todos).filter((t) => !t.deletedAt || t.repeatSeriesId)
    return projectSeries(todos, { from, to }, { ...context(), today: core.today.value }).filter((t) => !t.deletedAt)
  }

  function resolveRepeatTodo(id: string): TodoRecord | null {
    const found = core.findTodo(id)
    if (found) return found
    if (!editable()) return null
    const parsed = parseOccurrenceId(id)
    if (!parsed) return null
    const ctx = context()
    const projected = projectSeries(core.raw().todos, { from: parsed.day, to: parsed.day }, ctx).find((t) => t.id === id)
    const sourceId = projected?.repeatProjectionSourceId
    const source = typeof sourceId === 'string' ? core.findTodo(sourceId) : undefined
    if (!source) return null
    const made = createOccurrence(source, parsed.day, takenDays(source.repeatSeriesId), ctx, { force: true, sortOrder: largestSortOrder(core.raw().todos) + 1 })
    if (!made) return null
    const stored = store(made)
    saves.scheduleSave(0)
    return stored
  }

  // Asked on the program's own clock, never inside a computed: it looks over the plain working copy
  // and changes what it finds through the reactive one.
  function trim(): boolean {
    const { removed, silenced } = trimSeries(core.raw().todos)
    const now = localTimeText()
    for (const todo of silenced) reminders.silenceOccurrence(reactive(todo) as TodoRecord, now)
    removeTodos(removed)
    let stepsChanged = false
    for (const todo of core.raw().todos) if (todo.steps.some((s) => s.repeatUntil) && trimStepsOf(core, reactive(todo) as TodoRecord, now)) stepsChanged = true
    return removed.length + silenced.length > 0 || stepsChanged
  }

  // One pass; a pass that reached the cap schedules the next one so the window stays responsive.
  function ensureCalendarRepeatOccurrences(through: string = todayKey(), from: string = todayKey(), resumeAt = 0): number {
    core.rereadToday()
    if (!editable() || !dayKey(through) || !dayKey(from) || through < from) return 0
    if (continuation) {
      clearTimeout(continuation)
      continuation = null
    }
    if (trim()) saves.scheduleSave(0)
    const ctx = context()
    const { created, more, resume } = catchUpSeries(core.raw().todos, through, ctx, CATCH_UP_CAP, { from: resumeAt })
    storeAll(created)
    const horizon = through < ctx.today ? through : ctx.today
    const stepped = more ? [] : catchUpStepSeries(core.raw().todos, horizon, ctx, CATCH_UP_CAP - created.length)
    let steps = 0
    for (const { todo, steps: added } of stepped) {
      const stored = core.findTodo(todo.id)
      if (!stored) continue
      stored.steps.push(...added)
      steps += added.filter((s) => s.id.startsWith('step-occ:') && !s.id.includes(':child:')).length
    }
    if (created.length || steps) saves.scheduleSave(0)
    if (more || created.length + steps >= CATCH_UP_CAP) continuation = setTimeout(() => {
      continuation = null
      ensureCalendarRepeatOccurrences(through, from, more ? resume : 0)
    }, CONTINUATION_MS)
    return created.length + steps
  }

  // Back-fill of a custom rule with `backfillUntil`: small slices on zero-delay timers.
  function backfill(todo: TodoRecord): void {
    const rule = parseCustomRule(todo.repeatRule)
    if (!rule?.backfillUntil || !editable()) return
    const ctx = context()
    const source = core.findTodo(todo.id)
    if (!source) return
    if (occurrenceDayOf(source) < ctx.today) markReminded(source, ctx.now)
    const members = core.raw().todos.filter((t) => t.repeatSeriesId === source.repeatSeriesId)
    const days = backfillDays(source, rule.start, rule.backfillUntil, members, ctx)
    const ruleText = source.repeatRule
    const token = core.profile.token
    const slice = () => {
      const current = core.findTodo(source.id)
      if (token !== core.profile.token || !editable() || !current || current.deletedAt || current.repeatRule !== ruleText) return
      const started = Date.now()
      let made = 0
      while (days.length && made < BACKFILL_SLICE && Date.now() - started <= BACKFILL_SLICE_MS) {
        const day = days.shift()!
        const content = seriesContentFor(core.raw().todos.filter((t) => t.repeatSeriesId === current.repeatSeriesId), day) ?? current
        const created = createOccurrence(content, day, takenDays(current.repeatSeriesId), context(), { sortOrder: largestSortOrder(core.raw().todos) + 1 })
        if (!created) continue
        markReminded(store(created), localTimeText())
        made++
      }
      if (made) saves.scheduleSave(0)
      if (days.length) setTimeout(slice, 0)
    }
    setTimeout(slice, 0)
  }

  function markReminded(todo: TodoRecord, now: string): void {
    todo.reminderFired = true
    todo.reminderAcknowledgedAt = now
    markStepsReminded(todo.steps, now)
    for (const reminder of snapshot.value.advancedReminders)
      if (reminder.todoId === todo.id && reminder.status !== 'dismissed') Object.assign(reminder, { status: 'dismissed', dismissedAt: now })
  }

  function seriesEdited(todo: TodoRecord, changed: readonly string[], previous: TodoRecord): void {
    const ctx = context()
    const series = previous.repeatSeriesId
    if (changed.includes('repeatRule') && !todo.repeatRule && series) {
      const { removed, suppressed, cleared } = removeSeriesRule(snapshot.value.todos, series, ctx.today)
      for (const member of cleared) reminders.clearOccurrenceReminders(member, true)
      removeTodos(removed)
      addSuppressed(suppressed)
      return
    }
    if (changed.includes('repeatRule') && todo.repeatRule && series) {
      const detached = new Set(membersToDetach(snapshot.value.todos, todo, series, ctx.today, ctx.holidays))
      if (detached.size) detach([...detached])
      for (const member of snapshot.value.todos) if (member !== todo && member.repeatSeriesId === series && !detached.has(member)) member.repeatRule = todo.repeatRule
    }
    for (const key of ['repeatUntil', 'repeatAheadCount'] as const) {
      if (!changed.includes(key) || !todo.repeatSeriesId) continue
      for (const member of snapshot.value.todos) if (member.repeatSeriesId === todo.repeatSeriesId) (member as Record<string, unknown>)[key] = todo[key]
      if (key === 'repeatUntil') trim()
    }
    const content = changed.filter((key) => CONTENT_KEYS.includes(key))
    if (content.length && todo.repeatSeriesId) propagateEdit(snapshot.value.todos, todo, content, ctx.nowIso)
  }

  // Members that leave their series: their reminders go with their repeat fields.
  function detach(members: readonly TodoRecord[]): void {
    for (const member of members) {
      reminders.clearOccurrenceReminders(member, true)
      Object.assign(member, { repeatRule: null, repeatSeriesId: null, repeatParentId: null, repeatOccurrenceDate: null })
    }
  }

  // Before a member moves to another day, the day after it is stored and pinned to the content it
  // has now, so that the move does not change what later days carry.
  function prepareMove(todo: TodoRecord): void {
    const series = todo.repeatSeriesId
    if (!series || !walksAhead(todo.repeatRule) || !editable()) return
    const ctx = context()
    if (!todo.repeatOccurrenceDate) todo.repeatOccurrenceDate = dayKey(todo.dueDate) || null
    const members = snapshot.value.todos.filter((t) => t.repeatSeriesId === series)
    const day = followingOccurrenceDay(members, todo.repeatRule, occurrenceDayOf(todo), todo.repeatUntil, series, ctx)
    if (!day) return
    let next = members.find((m) => occurrenceDayOf(m) === day && !m.deletedAt)
    if (!next) {
      const made = createOccurrence(seriesContentFor(members, day) ?? todo, day, takenDays(series), ctx, { force: true, sortOrder: largestSortOrder(core.raw().todos) + 1 })
      if (made) next = store(made)
    }
    if (next && parseVersion(next.repeatContentVersion)?.day !== day) next.repeatContentVersion = baselineVersion(day, todo)
    todo.repeatOccurrenceEdited = true
  }

  // A remark document of the to-do (or of one of its steps) was saved: later members take it.
  function markTodoRemarkChanged(todoId: string, stepId?: string): void {
    if (!editable()) return
    const todo = core.findTodo(todoId)
    if (!todo) return
    const ctx = context()
    const step = stepId ? stepById(todo.steps, stepId) : undefined
    if (stepId && !step) return
    if (step && !step.isDone && step.repeatSeriesId && step.repeatRule) {
      const day = occurrenceDayOf(step)
      for (const other of todo.steps)
        if (other !== step && other.repeatSeriesId === step.repeatSeriesId && !other.isDone && occurrenceDayOf(other) >= day) other.notes = step.notes
    }
    if (todo.repeatSeriesId) {
      todo.repeatOccurrenceEdited = true
      propagateEdit(snapshot.value.todos, todo, [step ? 'steps' : 'notes'], ctx.nowIso)
    }
    todo.updatedAt = ctx.now
    saves.scheduleSave()
  }

  function afterWeekCompleted(todo: TodoRecord, step?: TodoStep): void {
    if (step) {
      if (step.repeatRule !== AFTER_WEEK) return
      const copies = createStepOccurrence(todo, step, null, context(), true)
      if (copies) todo.steps.push(...copies)
      return
    }
    if (todo.repeatRule !== AFTER_WEEK) return
    const made = createOccurrence(todo, null, takenDays(todo.repeatSeriesId), context(), { force: true, sortOrder: largestSortOrder(core.raw().todos) + 1 })
    if (made) store(made)
  }

  function afterWeekReopened(todo: TodoRecord, step?: TodoStep): void {
    if (step) {
      const next = todo.steps.find((s) => s.repeatParentId === step.id && s.repeatSeriesId === step.repeatSeriesId && s.id.startsWith('step-occ:') && !s.isDone)
      if (!next) return
      const gone = new Set(stepSubtree(todo.steps, next.id).map((s) => s.id))
      if (todo.steps.some((s) => gone.has(s.id) && s.isDone)) return
      forgetSteps(core, todo, todo.steps.filter((s) => gone.has(s.id)))
      todo.steps = todo.steps.filter((s) => !gone.has(s.id))
      return
    }
    const next = snapshot.value.todos.filter((t) => t.repeatParentId === todo.id && t.repeatSeriesId === todo.repeatSeriesId && isUntouched(t))
    removeTodos(next)
  }

  // A changed step list of a series member is carried to its later members.
  function stepListChanged(todo: TodoRecord): void {
    if (!todo.repeatSeriesId || !editable()) return
    propagateEdit(snapshot.value.todos, todo, ['steps'], context().nowIso)
  }

  provideHooks(core.effects, 'series', { resolveProjectedTodo: resolveRepeatTodo, backfill, afterWeekCompleted, afterWeekReopened, seriesEdited, stepListChanged })
  seriesMoves.set(core, prepareMove)

  return { repeatViewTodos, resolveRepeatTodo, ensureCalendarRepeatOccurrences, ensureRepeatReminderOccurrences, nextRepeatReminderAt, markTodoRemarkChanged }
}
