// To-do operations: creation, editing, completion with its cascade, completion times, progress,
// pinning, copies, rescheduling with undo, and the trash. Ordinary refusals answer null, false, 0 or
// a text; nothing here throws except the association limits during creation.
import { isTodoList } from '../../model/categories'
import { computed, toRaw, type Ref } from 'vue'
import { dayKey, localTimeText, newId } from '../../model/dates'
import type { TitleFormatSpan, TitleReference, TodoRecord, TodoStep, TimelineRecordSource } from '../../model/records'
import { isValidTimedPair, moveScheduleToDay, normaliseSchedule, spanLabel, type Schedule } from '../../model/schedule'
import { PROGRESS_INPUT_ERROR } from '../../model/progress'
import { cutNotes, cutTitle } from '../../model/text'
import { normaliseTitleFormats, titleFormatsForPart } from '../../model/title-formats'
import { anchorTitleReferences } from '../../model/title-references'
import type { StoreCore } from './core'
import { reminderState } from './reminder-state'
import type { SaveLoop } from './save-loop'
import type { BoardScope } from './rules/board'
import type { Undo } from './undo'
import { applyCompletion } from './rules/completion'
import { jsonCopy } from './rules/coerce'
import { DEFAULT_LIST_ID, DEFAULT_TAG_COLOR } from './rules/defaults'
import { mainComparator } from './rules/order'
import {
  customRuleProduces,
  isCustomRuleText,
  isValidRepeatRule,
  nextCustomOccurrence,
  occurrenceDayOf,
  parseCustomRule,
  scheduleOnOccurrenceDay,
} from './rules/repeat'
import { copySteps } from './rules/steps'
import { readTodoPatch, sameJson } from './rules/todo-patch'
import {
  TEXTS,
  appendCompletionChange,
  checkCompletionTime,
  duplicateTitle,
  EXTERNAL_KEY_LIMIT,
  newSortPosition,
  truncatePriority,
} from './rules/todos'

export interface TodoInput {
  title?: unknown
  titleReferences?: unknown
  titleFormats?: unknown
  dueDate?: string | null
  dueEndDate?: string | null
  scheduleHasTime?: boolean
  remindAt?: string | null
  notes?: unknown
  priority?: unknown
  tagIds?: unknown
  tagNames?: unknown
  listId?: string | null
  repeatRule?: unknown
  stepTitles?: unknown
  stepTitleFormats?: unknown
  [key: string]: unknown
}

export type TodoRef = string | { id: string }

export interface DateTarget {
  todoId: string
  stepId?: string | null
}

// Keys whose change makes an occurrence of a series its own.
export const SERIES_CONTENT_KEYS = [
  'title', 'titleReferences', 'titleFormats', 'notes', 'steps', 'priority', 'tagIds', 'listId',
  'dueDate', 'dueEndDate', 'scheduleHasTime', 'remindAt', 'followUpIntervalMinutes',
] as const

const idOf = (todo: TodoRef) => (typeof todo === 'string' ? todo : todo.id)

export interface BoardState {
  boardScope: Ref<BoardScope>
  selectedDate: Ref<string>
}

export function createTodosModule(core: StoreCore, saves: SaveLoop, undo: Undo, board: BoardState) {
  const { snapshot, mutationsAllowed, lastError, effects } = core
  const now = () => localTimeText(new Date())
  const editable = () => mutationsAllowed.value
  const todoCategory = () => snapshot.value.categories.find((category) => isTodoList(category))
  const { findTodo } = core
  const order = () => ({ mode: snapshot.value.settings.todoListSortMode, completedLast: snapshot.value.settings.completedSubtasksLast === true, day: core.today.value })

  // The stored to-do, storing a projected repeat occurrence first.
  function resolveTodo(ref: TodoRef): TodoRecord | null {
    const id = idOf(ref)
    const found = findTodo(id)
    if (found) return found
    if (!editable() || !id.startsWith('occ:') || !effects.resolveProjectedTodo) return null
    return effects.resolveProjectedTodo(id)
  }

  function markEdited(todo: TodoRecord): void {
    if (todo.repeatSeriesId) todo.repeatOccurrenceEdited = true
  }

  function recordOccurrenceDay(todo: TodoRecord): void {
    if (todo.repeatRule && !todo.repeatOccurrenceDate) todo.repeatOccurrenceDate = dayKey(todo.dueDate) || null
  }

  function complete(todo: TodoRecord, done: boolean, stepId: string | null, at?: string | null): void {
    applyCompletion(todo, done, stepId, { at: at ?? now(), now: now(), order: order(), effects })
  }

  function activeList() {
    if (board.boardScope.value !== 'custom') return null
    const lists = (snapshot.value.settings.todoLists ?? []) as { id: string; tagId?: string | null }[]
    return lists.find((list) => list.id === snapshot.value.settings.activeTodoListId) ?? null
  }

  function listExists(id: unknown): boolean {
    if (id === DEFAULT_LIST_ID) return true
    const lists = (snapshot.value.settings.todoLists ?? []) as { id: string }[]
    return typeof id === 'string' && lists.some((list) => list.id === id)
  }

  function tagsFor(input: TodoInput): string[] {
    const tags = snapshot.value.tags
    const ids = (Array.isArray(input.tagIds) ? input.tagIds : []).filter(
      (id): id is string => typeof id === 'string' && tags.some((tag) => tag.id === id),
    )
    const names = Array.isArray(input.tagNames) ? input.tagNames : []
    for (const raw of names) {
      if (typeof raw !== 'string' || raw.trim() === '') continue
      const name = raw.trim()
      let tag = tags.find((t) => t.name.toLowerCase() === name.toLowerCase())
      if (!tag) {
        const sortOrder = Math.min(-1, tags.reduce((min, t) => Math.min(min, t.sortOrder), 0) - 1)
        tags.unshift({ id: newId(), name, color: DEFAULT_TAG_COLOR, sortOrder })
        tag = tags[0]!
      }
      ids.push(tag.id)
    }
    return [...new Set(ids)]
  }

  function stepsFrom(input: TodoInput): TodoStep[] {
    const titles = Array.isArray(input.stepTitles) ? input.stepTitles : []
    const formats = Array.isArray(input.stepTitleFormats) ? input.stepTitleFormats : []
    const steps: TodoStep[] = []
    titles.forEach((raw, index) => {
      if (typeof raw !== 'string' || steps.length >= 100) return
      const title = cutTitle(raw)
      if (!title) return
      const stepFormats = titleFormatsForPart(raw, title, normaliseTitleFormats(raw, formats[index]))
      const step: TodoStep = { id: newId(), title, isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false }
      if (stepFormats.length) step.titleFormats = stepFormats
      steps.push(step)
    })
    return steps
  }

  // A new custom rule puts the to-do on the rule's first day.
  function placeOnFirstCustomDay(todo: TodoRecord, keepGivenDay: boolean): void {
    const rule = parseCustomRule(todo.repeatRule)
    if (!rule) return
    const given = dayKey(todo.dueDate)
    if (keepGivenDay && given && customRuleProduces(rule, given, core.env.holidays)) {
      todo.repeatOccurrenceDate = given
      return
    }
    const from = rule.backfillUntil ? rule.start : core.today.value
    const day = nextCustomOccurrence(rule, from, { inclusive: true, holidays: core.env.holidays })
    if (!day) return
    Object.assign(todo, scheduleOnOccurrenceDay(todo, todo.repeatRule, day))
    todo.repeatOccurrenceDate = day
  }

  function addTodoWithDetails(input: TodoInput, keepGivenDay = false, source?: TimelineRecordSource | null, id?: string): TodoRecord | null {
    if (!editable()) return null
    if (input.scheduleHasTime === true && !isValidTimedPair(input.dueDate, input.dueEndDate)) return null
    const rawTitle = typeof input.title === 'string' ? input.title : ''
    const title = cutTitle(rawTitle)
    const category = todoCategory()
    if (!title || !category) return null
    const todoId = id ?? newId()
    const references = anchorTitleReferences(rawTitle, title, input.titleReferences)
    if (references.length || source) effects.checkAssociationLimits?.(todoId, references, source ?? null)
    const tagIds = tagsFor(input)
    const at = now()
    const repeatRule = isValidRepeatRule(input.repeatRule) ? input.repeatRule : null
    const formats = titleFormatsForPart(rawTitle, title, normaliseTitleFormats(rawTitle, input.titleFormats))
    const list = typeof input.listId === 'string' && input.listId !== '' ? input.listId : (activeList()?.id ?? DEFAULT_LIST_ID)
    const todo: TodoRecord = {
      id: todoId,
      title,
      isDone: false,
      progressPercent: 0,
      progressVisible: null,
      progressMode: null,
      repeatUntil: null,
      createdAt: at,
      completedAt: null,
      updatedAt: at,
      completionTimeChanges: [],
      ...normaliseSchedule(input.dueDate, input.dueEndDate, input.scheduleHasTime === true),
      remindAt: typeof input.remindAt === 'string' ? input.remindAt : null,
      reminderFired: false,
      reminderAcknowledgedAt: null,
      notes: cutNotes(typeof input.notes === 'string' ? input.notes : ''),
      sortOrder: newSortPosition(snapshot.value.todos, snapshot.value.settings),
      priority: truncatePriority(input.priority),
      categoryId: category.id,
      listId: list,
      tagIds,
      repeatRule,
      repeatAheadCount: null,
      repeatContentVersion: null,
      repeatSeriesId: repeatRule ? newId() : null,
      repeatParentId: null,
      repeatOccurrenceDate: null,
      steps: stepsFrom(input),
      deletedAt: null,
      isPinned: false,
      pinOrder: 0,
    }
    if (!todo.scheduleHasTime) delete todo.scheduleHasTime
    if (references.length) todo.titleReferences = references
    if (formats.length) todo.titleFormats = formats
    if (source) todo.sourceTimelineRecord = { noteId: source.noteId, entryId: source.entryId }
    const stored = core.addTodo(todo)
    effects.registerAssociations?.(stored, true)
    if (isCustomRuleText(repeatRule)) {
      placeOnFirstCustomDay(stored, keepGivenDay)
      effects.backfill?.(stored)
    }
    saves.scheduleSave()
    return stored
  }

  const composerDefaultDay = computed<string | null>(() => {
    const scope = board.boardScope.value
    if (scope === 'unplanned') return null
    if (scope === 'today' || scope === 'custom') return core.today.value
    return board.selectedDate.value
  })

  function addTodo(
    title: string,
    extra?: TodoInput,
    titleReferences?: TitleReference[],
    day?: string | null,
    titleFormats?: TitleFormatSpan[],
  ): TodoRecord | null {
    const category = todoCategory()
    if (!category || snapshot.value.settings.activeCategoryId !== category.id) return null
    const list = activeList()
    if (board.boardScope.value === 'custom') {
      const tagMissing = !!list && typeof list.tagId === 'string' && !snapshot.value.tags.some((tag) => tag.id === list.tagId)
      if (!list || tagMissing) {
        lastError.value = TEXTS.listTagDeleted
        return null
      }
    }
    const targetDay = day ?? composerDefaultDay.value
    return addTodoWithDetails(
      {
        title,
        dueDate: targetDay ? `${targetDay}T00:00:00` : null,
        remindAt: null,
        priority: 0,
        titleReferences,
        titleFormats,
        ...(extra ?? {}),
        tagIds: [],
        listId: list?.id ?? DEFAULT_LIST_ID,
      },
      extra !== undefined,
      null,
      newId(),
    )
  }

  function updateTodo(ref: TodoRef, input: Partial<TodoRecord>): void {
    if (!editable()) return
    if (input.listId !== undefined && input.listId !== null && !listExists(input.listId)) return
    const todo = resolveTodo(ref)
    if (!todo) return
    const { fields: patch, changed, done: doneChange, completedAt, addedReferences, refused } = readTodoPatch(todo, input)
    if (addedReferences.length) effects.checkAssociationLimits?.(todo.id, addedReferences, null)
    if (refused) return
    const current = todo as Record<string, unknown>
    const completionChanges = doneChange !== null && doneChange !== todo.isDone
    const removesSeriesRule = changed.includes('repeatRule') && patch.repeatRule === null && !!todo.repeatSeriesId
    if (changed.length === 0 && !completionChanges && !removesSeriesRule) return

    const previous = jsonCopy(todo)
    if (changed.some((key) => key === 'dueDate' || key === 'dueEndDate' || key === 'scheduleHasTime')) recordOccurrenceDay(todo)
    if (todo.repeatSeriesId && changed.some((key) => (SERIES_CONTENT_KEYS as readonly string[]).includes(key))) todo.repeatOccurrenceEdited = true
    for (const key of changed) current[key] = patch[key]
    if (todo.scheduleHasTime === false) delete todo.scheduleHasTime
    if (changed.includes('titleReferences') || changed.includes('title')) effects.registerAssociations?.(todo, false)
    if (changed.includes('repeatRule')) {
      if (todo.repeatRule && !todo.repeatSeriesId) todo.repeatSeriesId = newId()
      todo.repeatOccurrenceDate = todo.repeatRule ? dayKey(todo.dueDate) || null : null
      if (isCustomRuleText(todo.repeatRule)) placeOnFirstCustomDay(todo, !!parseCustomRule(todo.repeatRule)?.backfillUntil)
    }
    if (changed.includes('remindAt')) {
      todo.reminderFired = false
      todo.reminderAcknowledgedAt = null
      effects.reminderChanged?.(todo)
    }
    effects.seriesEdited?.(todo, changed, previous)
    if (changed.includes('repeatRule') && isCustomRuleText(todo.repeatRule)) effects.backfill?.(todo)
    if (completionChanges) complete(todo, doneChange, null, completedAt)
    todo.updatedAt = now()
    saves.scheduleSave()
  }

  function toggleTodo(ref: TodoRef): void {
    if (!editable()) return
    const todo = resolveTodo(ref)
    if (!todo || todo.deletedAt) return
    complete(todo, !todo.isDone, null)
    saves.scheduleSave()
  }

  function setTodoCompletionTime(todoId: string, value: string): string | null {
    if (!editable()) return TEXTS.readOnlyCompletionTime
    const todo = findTodo(todoId)
    if (!todo || todo.deletedAt || !todo.isDone) return TEXTS.todoNotDone
    const checked = checkCompletionTime(value)
    if (!checked.ok) return checked.error
    const previous = checkCompletionTime(todo.completedAt)
    if (previous.ok && previous.date.getTime() === checked.date.getTime()) return null
    const completedAt = localTimeText(checked.date)
    todo.completionTimeChanges = appendCompletionChange(todo.completionTimeChanges ?? [], {
      previousCompletedAt: todo.completedAt,
      completedAt,
      changedAt: now(),
    })
    todo.completedAt = completedAt
    saves.scheduleSave(0)
    return null
  }

  function setStepCompletionTime(todoId: string, stepId: string, value: string): string | null {
    if (!editable()) return TEXTS.readOnly
    const todo = findTodo(todoId)
    const step = todo && !todo.deletedAt ? todo.steps.find((s) => s.id === stepId) : undefined
    if (!step || !step.isDone) return TEXTS.stepNotDone
    const checked = checkCompletionTime(value)
    if (!checked.ok) return checked.error
    step.completedAt = localTimeText(checked.date)
    saves.scheduleSave(0)
    return null
  }

  function setExternalCalendarCompleted(key: string, done: boolean): void {
    if (!editable() || typeof key !== 'string' || !key.startsWith('external:') || key.length > EXTERNAL_KEY_LIMIT) return
    const settings = snapshot.value.settings
    const marks = { ...((settings.externalCalendarCompletions as Record<string, string> | undefined) ?? {}) }
    if (Object.hasOwn(marks, key) === done) return
    if (done) marks[key] = now()
    else delete marks[key]
    settings.externalCalendarCompletions = marks
    saves.scheduleSave()
  }

  function setTodoProgress(todoId: string, percent: unknown, stepId?: string | null): string | null {
    if (!editable()) return TEXTS.readOnlyProgress
    if (!Number.isInteger(percent) || (percent as number) < 0 || (percent as number) > 100) return PROGRESS_INPUT_ERROR
    const todo = resolveTodo(todoId)
    if (!todo || todo.deletedAt) return TEXTS.todoMissingOrTrashed
    const step = stepId ? todo.steps.find((s) => s.id === stepId) : undefined
    if (stepId && !step) return TEXTS.stepMissing
    const target = step ?? todo
    target.progressMode = 'manual'
    if (percent === 100) {
      if (!target.isDone) complete(todo, true, step?.id ?? null)
    } else {
      if (target.isDone) complete(todo, false, step?.id ?? null)
      target.progressPercent = percent as number
    }
    markEdited(todo)
    todo.updatedAt = now()
    saves.scheduleSave()
    return null
  }

  function setTodoProgressOptions(todoId: string, patch: Record<string, unknown>, stepId?: string | null): string | null {
    if (!editable()) return TEXTS.readOnly
    const todo = resolveTodo(todoId)
    if (!todo) return TEXTS.todoMissing
    const step = stepId ? todo.steps.find((s) => s.id === stepId) : undefined
    if (stepId && !step) return TEXTS.stepMissing
    Object.assign(step ?? todo, patch)
    todo.updatedAt = now()
    saves.scheduleSave()
    return null
  }

  function toggleTodoPin(ref: TodoRef): void {
    if (!editable()) return
    const todo = resolveTodo(ref)
    if (!todo || todo.isDone) return
    if (todo.isPinned) {
      todo.isPinned = false
      todo.pinOrder = 0
    } else {
      const highest = snapshot.value.todos.reduce((max, t) => (t.isPinned ? Math.max(max, t.pinOrder) : max), 0)
      todo.isPinned = true
      todo.pinOrder = Math.max(1, highest + 1)
    }
    saves.scheduleSave(0)
  }

  function duplicateTodo(ref: TodoRef): void {
    if (!editable()) return
    const source = resolveTodo(ref)
    if (!source) return
    const at = now()
    const copy = jsonCopy(toRaw(source))
    Object.assign(copy, {
      id: newId(),
      title: duplicateTitle(source.title),
      isDone: false,
      progressPercent: 0,
      completedAt: null,
      completionTimeChanges: [],
      createdAt: at,
      updatedAt: at,
      sortOrder: source.sortOrder + 1,
      deletedAt: null,
      isPinned: !source.isDone && source.isPinned,
      pinOrder: 0,
      reminderFired: false,
      repeatParentId: null,
      steps: copySteps(source.steps),
    })
    delete copy.sourceTimelineRecord
    if (copy.repeatRule) {
      copy.repeatSeriesId = newId()
      copy.repeatOccurrenceDate = dayKey(source.dueDate) || null
    }
    const renumbered = new Map<string, { key: 'sortOrder' | 'pinOrder'; before: number; after: number }>()
    const stored = core.addTodo(copy)
    if (!source.isDone) {
      const pinned = stored.isPinned
      const key = pinned ? 'pinOrder' : 'sortOrder'
      const group = snapshot.value.todos
        .filter((t) => t !== stored && !t.isDone && !t.deletedAt && t.categoryId === source.categoryId && t.isPinned === pinned)
        .sort(mainComparator({ mode: 'default', day: core.today.value }))
      group.splice(group.indexOf(source) + 1, 0, stored)
      group.forEach((todo, index) => {
        const value = pinned ? group.length - index : index
        if (todo === stored) {
          todo[key] = value
          return
        }
        if (todo[key] === value) return
        renumbered.set(todo.id, { key, before: todo[key], after: value })
        todo[key] = value
        todo.updatedAt = at
      })
    }
    saves.scheduleSave()
    undo.showUndoNotice({ title: TEXTS.copied, detail: stored.title, kind: 'duplicate' }, () => {
      core.removeTodos(new Set([copy.id]))
      for (const [id, change] of renumbered) {
        const todo = findTodo(id)
        if (todo && todo[change.key] === change.after) todo[change.key] = change.before
      }
      saves.scheduleSave()
    })
  }

  // The undo of a change checks first that the to-dos are still as the change left them: a later edit,
  // restore or deletion made elsewhere would otherwise be overwritten by the older copy.
  function unchangedSince(ids: readonly string[]): () => string {
    const stamp = (id: string) => {
      const todo = findTodo(id)
      return todo ? JSON.stringify(todo) : null
    }
    const left = ids.map(stamp)
    return () => (ids.some((id, i) => stamp(id) !== left[i]) ? TEXTS.changedElsewhere : '')
  }

  function restoreCopies(copies: TodoRecord[]): void {
    for (const saved of copies) core.replaceTodo(saved)
    saves.scheduleSave()
  }

  function applySchedule(todo: TodoRecord, schedule: Schedule): boolean {
    const before = [todo.dueDate, todo.dueEndDate, todo.scheduleHasTime === true]
    const after = [schedule.dueDate, schedule.dueEndDate, schedule.scheduleHasTime]
    const losesReminder = !schedule.dueDate && !!todo.remindAt
    if (sameJson(before, after) && !losesReminder) return false
    recordOccurrenceDay(todo)
    todo.dueDate = schedule.dueDate
    todo.dueEndDate = schedule.dueEndDate
    if (schedule.scheduleHasTime) todo.scheduleHasTime = true
    else delete todo.scheduleHasTime
    markEdited(todo)
    if (!schedule.dueDate) {
      todo.remindAt = null
      todo.reminderFired = false
    }
    todo.updatedAt = now()
    return true
  }

  function newScheduleFor(todo: TodoRecord, start: string | null, end: string | null, timed: boolean): Schedule {
    if (todo.scheduleHasTime && !timed && start && !end) return moveScheduleToDay(todo.dueDate, todo.dueEndDate, true, dayKey(start))
    return normaliseSchedule(start, end, timed)
  }

  function scheduleTodos(ids: readonly string[], start: string | null, end: string | null = null, timed = false): number {
    if (!editable()) return 0
    if (timed && !isValidTimedPair(start, end)) return 0
    const todos = [...new Set(ids)].map((id) => resolveTodo(id)).filter((todo): todo is TodoRecord => !!todo)
    const copies: TodoRecord[] = []
    let count = 0
    for (const todo of todos) {
      if (todo.isDone || todo.deletedAt) continue
      const copy = jsonCopy(todo)
      if (applySchedule(todo, newScheduleFor(todo, start, end, timed))) {
        copies.push(copy)
        count++
      }
    }
    if (count === 0) return 0
    saves.scheduleSave()
    const detail = start ? TEXTS.scheduledTo.replace('{}', spanLabel(start, end, core.today.value)) : TEXTS.movedToUnplanned
    undo.showUndoNotice({ title: TEXTS.datesUpdated.replace('{}', String(count)), detail, kind: 'schedule' }, () => restoreCopies(copies), unchangedSince(copies.map((c) => c.id)))
    return count
  }

  function dueToday(todo: TodoRecord, today: string): boolean {
    const start = dayKey(todo.dueDate)
    if (start !== today) return false
    return todo.scheduleHasTime === true || !dayKey(todo.dueEndDate) || dayKey(todo.dueEndDate) === today
  }

  function moveToToday(todo: TodoRecord, today: string): boolean {
    const schedule = todo.scheduleHasTime
      ? moveScheduleToDay(todo.dueDate, todo.dueEndDate, true, today)
      : normaliseSchedule(`${today}T00:00:00`, null, false)
    return applySchedule(todo, schedule)
  }

  function scheduleTodoForToday(ref: TodoRef): boolean {
    if (!editable()) return false
    const todo = resolveTodo(ref)
    const today = core.today.value
    if (!todo || todo.isDone || todo.deletedAt || dueToday(todo, today)) return false
    const copy = jsonCopy(todo)
    if (!moveToToday(todo, today)) return false
    saves.scheduleSave()
    undo.showUndoNotice({ title: todo.title, detail: TEXTS.setToday, kind: 'schedule-today' }, () => restoreCopies([copy]), unchangedSince([copy.id]))
    return true
  }

  function scheduleDateTargetsForToday(targets: readonly DateTarget[], bulk = false): number {
    if (!editable()) return 0
    const today = core.today.value
    const seen = new Set<string>()
    const overdue = (item: { dueDate?: unknown; dueEndDate?: unknown }) => {
      const start = dayKey(item.dueDate)
      const end = dayKey(item.dueEndDate) || start
      return !!start && end < today
    }
    const todoIds: string[] = []
    const steps: { todo: TodoRecord; step: TodoStep }[] = []
    for (const target of targets) {
      const key = `${target.todoId}\u0000${target.stepId ?? ''}`
      if (seen.has(key)) continue
      seen.add(key)
      const todo = resolveTodo(target.todoId)
      if (!todo || todo.deletedAt) continue
      if (target.stepId) {
        const step = todo.steps.find((s) => s.id === target.stepId)
        if (step && !step.isDone && overdue(step)) steps.push({ todo, step })
      } else if (!todo.isDone && overdue(todo)) todoIds.push(todo.id)
    }
    const copies = new Map<string, TodoRecord>()
    let count = 0
    for (const { todo, step } of steps) {
      if (!copies.has(todo.id)) copies.set(todo.id, jsonCopy(todo))
      const schedule = step.scheduleHasTime
        ? moveScheduleToDay(step.dueDate, step.dueEndDate, true, today)
        : normaliseSchedule(`${today}T00:00:00`, null, false)
      step.dueDate = schedule.dueDate
      if (Object.hasOwn(step, 'dueEndDate') || schedule.dueEndDate) step.dueEndDate = schedule.dueEndDate
      markEdited(todo)
      todo.updatedAt = now()
      count++
    }
    if (bulk) {
      const moved = todoIds.map((id) => findTodo(id)!).filter((todo) => {
        const copy = jsonCopy(todo)
        if (!applySchedule(todo, newScheduleFor(todo, `${today}T00:00:00`, null, false))) return false
        if (!copies.has(todo.id)) copies.set(todo.id, copy)
        return true
      })
      count += moved.length
    } else {
      for (const id of todoIds) {
        const todo = findTodo(id)!
        const copy = jsonCopy(todo)
        if (dueToday(todo, today) || !moveToToday(todo, today)) continue
        if (!copies.has(todo.id)) copies.set(todo.id, copy)
        count++
      }
    }
    if (count === 0) return 0
    saves.scheduleSave()
    const firstOwner = findTodo(targets[0]?.todoId ?? '')
    const notice = bulk
      ? { title: TEXTS.datesUpdated.replace('{}', String(count)), detail: TEXTS.scheduledTo.replace('{}', spanLabel(today, null, today)), kind: 'schedule' }
      : { title: firstOwner?.title ?? '', detail: TEXTS.setToday, kind: 'schedule-today' }
    undo.showUndoNotice(notice, () => restoreCopies([...copies.values()]), unchangedSince([...copies.values()].map((c) => c.id)))
    return count
  }

  function deleteTodo(todoId: string): void {
    if (!editable()) return
    const todo = resolveTodo(todoId)
    if (!todo || todo.deletedAt) return
    const copy = jsonCopy(todo)
    todo.deletedAt = now()
    saves.scheduleSave()
    undo.showUndoNotice({ title: TEXTS.trashed, detail: todo.title, kind: 'trash' }, () => restoreCopies([copy]), unchangedSince([copy.id]))
  }

  function restoreTodo(todoId: string): void {
    if (!editable()) return
    const todo = findTodo(todoId)
    if (!todo || !todo.deletedAt) return
    todo.deletedAt = null
    saves.scheduleSave()
  }

  function permanentlyDeleteTodos(ids: readonly string[]): number {
    if (!editable()) return 0
    const wanted = new Set(ids)
    const settings = snapshot.value.settings
    const suppressed = new Set(Array.isArray(settings.repeatSuppressedOccurrences) ? (settings.repeatSuppressedOccurrences as string[]) : [])
    const removed = snapshot.value.todos.filter((todo) => wanted.has(todo.id))
    if (removed.length === 0) return 0
    for (const todo of removed) {
      const day = occurrenceDayOf(todo)
      if (todo.repeatSeriesId && day) suppressed.add(`occ:${todo.repeatSeriesId}:${day}`)
    }
    settings.repeatSuppressedOccurrences = [...suppressed]
    reminderState(core).forgetTodos(removed)
    core.removeTodos(wanted)
    undo.clearUndoNotice()
    saves.scheduleSave()
    return removed.length
  }

  function emptyTodoTrash(): void {
    permanentlyDeleteTodos(snapshot.value.todos.filter((todo) => todo.deletedAt).map((todo) => todo.id))
  }

  const trashedTodos = computed(() => {
    const sortMode = snapshot.value.settings.todoListSortMode
    const mode = sortMode === 'schedule' || sortMode === 'deadline' ? 'default' : sortMode
    const compare = mainComparator({ mode, day: core.today.value })
    return snapshot.value.todos
      .filter((todo) => todo.deletedAt)
      .sort((a, b) => compare(a, b) || ((b.deletedAt ?? '') < (a.deletedAt ?? '') ? -1 : (b.deletedAt ?? '') > (a.deletedAt ?? '') ? 1 : 0))
  })

  return {
    resolveTodo,
    addTodoWithDetails,
    addTodo,
    composerDefaultDay,
    updateTodo,
    toggleTodo,
    setTodoCompletionTime,
    setStepCompletionTime,
    setExternalCalendarCompleted,
    setTodoProgress,
    setTodoProgressOptions,
    toggleTodoPin,
    duplicateTodo,
    scheduleTodos,
    scheduleTodoForToday,
    scheduleDateTargetsForToday,
    deleteTodo,
    restoreTodo,
    permanentlyDeleteTodos,
    emptyTodoTrash,
    trashedTodos,
    completeTodo: complete,
    markEdited,
  }
}

export type TodosModule = ReturnType<typeof createTodosModule>
