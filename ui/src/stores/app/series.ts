// Repeat series in the store: projections for the views, resolving a projection, the catch-up with
// its continuation, back-fill in slices, propagation of edits and rule changes, and "after-week".
import { dayKey, localTimeText, todayKey } from '../../model/dates'
import type { TodoRecord } from '../../model/records'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'
import { AFTER_WEEK } from './rules/completion'
import { occurrenceDayOf, parseCustomRule } from './rules/repeat'
import {
  backfillDays,
  catchUpSeries,
  createOccurrence,
  isUntouched,
  largestSortOrder,
  parseOccurrenceId,
  projectSeries,
  propagateEdit,
  removeSeriesRule,
  seriesContentFor,
  trimSeries,
  type SeriesContext,
} from './rules/series'

export const CONTINUATION_MS = 16
export const BACKFILL_SLICE = 16
export const BACKFILL_SLICE_MS = 8

const CONTENT_KEYS = [
  'title', 'titleReferences', 'titleFormats', 'notes', 'priority', 'tagIds', 'listId', 'followUpIntervalMinutes',
  'steps', 'dueDate', 'dueEndDate', 'scheduleHasTime', 'remindAt',
]

export function createSeriesModule(core: StoreCore, saves: SaveLoop) {
  const { snapshot, mutationsAllowed, effects } = core
  const editable = () => mutationsAllowed.value
  let continuation: ReturnType<typeof setTimeout> | null = null

  function suppressedSet(): Set<string> {
    const list = snapshot.value.settings.repeatSuppressedOccurrences
    return new Set(Array.isArray(list) ? (list as string[]) : [])
  }

  function context(): SeriesContext {
    const now = new Date()
    return { today: todayKey(now), now: localTimeText(now), nowIso: now.toISOString(), holidays: core.env.holidays, suppressed: suppressedSet() }
  }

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
    const ids = new Set(gone.map((t) => t.id))
    snapshot.value.todos = snapshot.value.todos.filter((t) => !ids.has(t.id))
    const reminders = snapshot.value.advancedReminders
    if (reminders.some((r) => ids.has(r.todoId))) snapshot.value.advancedReminders = reminders.filter((r) => !ids.has(r.todoId))
  }

  function store(todo: TodoRecord): TodoRecord {
    snapshot.value.todos.push(todo)
    return snapshot.value.todos[snapshot.value.todos.length - 1]!
  }

  function repeatViewTodos(from: string, to: string): TodoRecord[] {
    return projectSeries(core.raw().todos.filter((t) => !t.deletedAt || t.repeatSeriesId), { from, to }, context()).filter((t) => !t.deletedAt)
  }

  function resolveRepeatTodo(id: string): TodoRecord | null {
    const found = snapshot.value.todos.find((t) => t.id === id)
    if (found) return found
    if (!editable()) return null
    const parsed = parseOccurrenceId(id)
    if (!parsed) return null
    const ctx = context()
    const projected = projectSeries(core.raw().todos, { from: parsed.day, to: parsed.day }, ctx).find((t) => t.id === id)
    const source = projected && snapshot.value.todos.find((t) => t.id === projected.repeatProjectionSourceId)
    if (!source) return null
    const made = createOccurrence(source, parsed.day, takenDays(source.repeatSeriesId), ctx, { force: true, sortOrder: largestSortOrder(core.raw().todos) + 1 })
    if (!made) return null
    const stored = store(made)
    saves.scheduleSave(0)
    return stored
  }

  function trim(): boolean {
    const { removed, silenced } = trimSeries(snapshot.value.todos)
    removeTodos(removed)
    return removed.length + silenced.length > 0
  }

  // One pass; a pass that reached the cap schedules the next one so the window stays responsive.
  function ensureCalendarRepeatOccurrences(through: string = todayKey(), from: string = todayKey()): number {
    if (!editable() || !dayKey(through) || !dayKey(from) || through < from) return 0
    if (continuation) {
      clearTimeout(continuation)
      continuation = null
    }
    if (trim()) saves.scheduleSave(0)
    const { created, more } = catchUpSeries(core.raw().todos, through, context())
    for (const todo of created) store(todo)
    if (created.length) saves.scheduleSave(0)
    if (more) continuation = setTimeout(() => {
      continuation = null
      ensureCalendarRepeatOccurrences(through, from)
    }, CONTINUATION_MS)
    return created.length
  }

  // Back-fill of a custom rule with `backfillUntil`: small slices on zero-delay timers.
  function backfill(todo: TodoRecord): void {
    const rule = parseCustomRule(todo.repeatRule)
    if (!rule?.backfillUntil || !editable()) return
    const ctx = context()
    const source = snapshot.value.todos.find((t) => t.id === todo.id)
    if (!source) return
    if (occurrenceDayOf(source) < ctx.today) markReminded(source, ctx.now)
    const members = core.raw().todos.filter((t) => t.repeatSeriesId === source.repeatSeriesId)
    const days = backfillDays(source, rule.start, rule.backfillUntil, members, ctx)
    const ruleText = source.repeatRule
    const token = core.profile.token
    const slice = () => {
      const current = snapshot.value.todos.find((t) => t.id === source.id)
      if (token !== core.profile.token || !editable() || !current || current.deletedAt || current.repeatRule !== ruleText) return
      const started = Date.now()
      let made = 0
      while (days.length && made < BACKFILL_SLICE && Date.now() - started <= BACKFILL_SLICE_MS) {
        const day = days.shift()!
        const content = seriesContentFor(core.raw().todos.filter((t) => t.repeatSeriesId === current.repeatSeriesId), day) ?? current
        const created = createOccurrence(content, day, takenDays(current.repeatSeriesId), context(), { sortOrder: largestSortOrder(core.raw().todos) + 1 })
        if (!created) continue
        markReminded(created, localTimeText())
        store(created)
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
    for (const step of todo.steps) step.reminderFired = true
    for (const reminder of snapshot.value.advancedReminders)
      if (reminder.todoId === todo.id && reminder.status !== 'dismissed') Object.assign(reminder, { status: 'dismissed', dismissedAt: now })
  }

  function seriesEdited(todo: TodoRecord, changed: readonly string[], previous: TodoRecord): void {
    const ctx = context()
    const series = previous.repeatSeriesId
    if (changed.includes('repeatRule') && !todo.repeatRule && series) {
      const { removed, suppressed } = removeSeriesRule(snapshot.value.todos, series, ctx.today)
      removeTodos(removed)
      addSuppressed(suppressed)
      return
    }
    if (changed.includes('repeatRule') && todo.repeatRule && series) {
      for (const member of snapshot.value.todos) if (member !== todo && member.repeatSeriesId === series) member.repeatRule = todo.repeatRule
    }
    for (const key of ['repeatUntil', 'repeatAheadCount'] as const) {
      if (!changed.includes(key) || !todo.repeatSeriesId) continue
      for (const member of snapshot.value.todos) if (member.repeatSeriesId === todo.repeatSeriesId) (member as Record<string, unknown>)[key] = todo[key]
      if (key === 'repeatUntil') trim()
    }
    const content = changed.filter((key) => CONTENT_KEYS.includes(key))
    if (content.length && todo.repeatSeriesId) propagateEdit(snapshot.value.todos, todo, content, ctx.nowIso)
  }

  function afterWeekCompleted(todo: TodoRecord, step?: unknown): void {
    if (step || todo.repeatRule !== AFTER_WEEK) return
    const made = createOccurrence(todo, null, takenDays(todo.repeatSeriesId), context(), { force: true, sortOrder: largestSortOrder(core.raw().todos) + 1 })
    if (made) store(made)
  }

  function afterWeekReopened(todo: TodoRecord, step?: unknown): void {
    if (step) return
    const next = snapshot.value.todos.filter((t) => t.repeatParentId === todo.id && t.repeatSeriesId === todo.repeatSeriesId && isUntouched(t))
    removeTodos(next)
  }

  core.effects.resolveProjectedTodo = resolveRepeatTodo
  core.effects.backfill = backfill
  core.effects.afterWeekCompleted = afterWeekCompleted
  core.effects.afterWeekReopened = afterWeekReopened
  const earlier = effects.seriesEdited
  core.effects.seriesEdited = (todo, changed, previous) => {
    earlier?.(todo, changed, previous)
    seriesEdited(todo, changed, previous)
  }

  return { repeatViewTodos, resolveRepeatTodo, ensureCalendarRepeatOccurrences }
}
