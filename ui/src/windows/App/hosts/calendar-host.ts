// The main panel's side of the calendar window: it publishes a reduced copy of the working snapshot as
// "calendar-snapshot" and carries out the calendar's "calendar-command" requests on the store. The
// calendar holds no data of its own; every field of a command is checked here.
import { watch } from 'vue'
import { emitTo } from '../../../native/event'
import { errorText } from '../../../native/invoke'
import { isDayKey } from '../../../model/dates'
import { shiftByDays } from '../../../stores/app/rules/calendar'
import { daysBetween, dayKey } from '../../../model/dates'
import type { AppSnapshot, TodoRecord } from '../../../model/records'
import type { DateTarget } from '../../../stores/app/todos'
import type { EditorHost } from './editor-host'
import { externalCalendars } from '../../../external-calendars/page-client'
import { externalRecordId, isValidExternalDetail } from '../../../todo/detail/external-detail'
import { getCurrentWindow } from '../../../native/window'
import { closeTodoMenus, isRecord, logFailure, type HostContext } from './host-context'

export const CALENDAR_LABEL = 'calendar'
export const CALENDAR_SNAPSHOT_EVENT = 'calendar-snapshot'
export const CALENDAR_COMMAND_EVENT = 'calendar-command'
export const CALENDAR_MESSAGE_EVENT = 'calendar-message'
const PUBLISH_DELAY_MS = 100
const REQUEST_ID = /^[0-9a-f-]{36}$/
const PATCH_KEYS = ['dueDate', 'dueEndDate', 'scheduleHasTime', 'priority', 'tagIds', 'repeatRule', 'repeatAheadCount', 'repeatUntil'] as const
const SCHEDULE_KEYS = ['dueDate', 'dueEndDate', 'scheduleHasTime']
const SORT_MODES = ['default', 'priority', 'schedule', 'deadline'] as const
const PROGRESS_MODES = ['children', 'manual']
const SPECIAL_LISTS = ['unplanned', 'overdue'] as const
const TARGET_LIMIT = 5000
const CALENDAR_TEXTS = { scheduleTodayFailed: '无法设置为今天：', viewExternalFailed: '无法打开外部日程：', tagManagerFailed: '标签管理打开失败：' } as const

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null)
const id = (value: unknown) => (typeof value === 'string' && value.length > 0 && value.length <= 200 ? value : null)
const placement = (value: unknown) => (value === 'before' || value === 'after' ? value : null)
// An absent sort mode means the panel's own; anything else must be one the board knows.
const sortMode = (value: unknown): { ok: boolean; mode?: (typeof SORT_MODES)[number] } =>
  value === undefined || value === null ? { ok: true } : SORT_MODES.includes(value as never) ? { ok: true, mode: value as (typeof SORT_MODES)[number] } : { ok: false }
const requestIdOf = (value: unknown) => (typeof value === 'string' && REQUEST_ID.test(value) ? value : null)

// The targets of "schedule today": a list of {todoId, stepId?}; one malformed entry drops the command.
function dateTargets(value: unknown): DateTarget[] | null {
  if (!Array.isArray(value) || value.length === 0 || value.length > TARGET_LIMIT) return null
  const targets: DateTarget[] = []
  for (const entry of value) {
    if (!isRecord(entry)) return null
    const todoId = id(entry.todoId)
    const stepId = entry.stepId === undefined || entry.stepId === null ? null : id(entry.stepId)
    if (!todoId || (entry.stepId !== undefined && entry.stepId !== null && !stepId)) return null
    targets.push({ todoId, stepId })
  }
  return targets
}

export interface CalendarHost {
  profileKey(): string | null
  publish(): Promise<void>
  handleCommand(payload: unknown): Promise<void>
  dispose(): void
}

// The calendar's copy of the working snapshot: no notes, only the to-do categories. A copy, not the
// store's objects: the view reads, never writes.
export function calendarSnapshotOf(source: AppSnapshot): unknown {
  const snapshot = { ...source, notes: [], categories: source.categories.filter((category) => category.kind === 1), settings: { ...source.settings } }
  return JSON.parse(JSON.stringify(snapshot)) as unknown
}

// Refreshes the external calendars of a scope; `current` turns false once the account changed.
export type ExternalRefresh = (scope: string, current: () => boolean) => Promise<void>
// The sync client's pass; it reads the scope itself, which is the one the host holds.
const clientRefresh: ExternalRefresh = (_scope, current) => externalCalendars().refreshSubscriptions(current)

export function createCalendarHost(context: HostContext, editor: EditorHost, refreshExternal: ExternalRefresh = clientRefresh): CalendarHost {
  const { store } = context
  let scope: string | null = null
  let stopWatch: (() => void) | null = null
  let timer: ReturnType<typeof setTimeout> | null = null
  // The calendar asks on every focus; a pass still running answers those asks.
  let externalPass: Promise<void> | null = null

  const available = () => store.ready && !context.requiresLogin() && !context.decisionPending()
  function profileKey(): string | null {
    if (!available() || scope === null) return null
    return JSON.stringify([scope, String(store.snapshot.settings.migrationGeneration ?? '')])
  }

  function message() {
    const key = profileKey()
    if (!key) return { snapshot: null, readOnly: !store.mutationsAllowed }
    return { snapshot: calendarSnapshotOf(store.snapshot), readOnly: !store.mutationsAllowed, externalProfile: { key, scope } }
  }

  async function publish(): Promise<void> {
    if (scope === null && available()) scope = await context.scope().catch(() => null)
    await emitTo(CALENDAR_LABEL, CALENDAR_SNAPSHOT_EVENT, message()).catch((error: unknown) => logFailure(context, CALENDAR_SNAPSHOT_EVENT, error))
  }

  function startWatch() {
    if (stopWatch) return
    stopWatch = watch(
      () => [store.snapshot.todos, store.snapshot.tags, store.snapshot.categories, store.snapshot.settings, store.mutationsAllowed, profileKey()],
      () => {
        if (timer) clearTimeout(timer)
        timer = setTimeout(() => {
          timer = null
          void publish()
        }, PUBLISH_DELAY_MS)
      },
      { deep: true },
    )
  }

  function refreshCalendars() {
    const key = profileKey()
    if (!key || scope === null || !context.inProgram() || externalPass) return
    externalPass = refreshExternal(scope, () => profileKey() === key)
      .catch((error: unknown) => logFailure(context, 'external calendar refresh', error))
      .finally(() => (externalPass = null))
  }

  const tell = (text: string) => void emitTo(CALENDAR_LABEL, CALENDAR_MESSAGE_EVENT, text).catch((error: unknown) => logFailure(context, CALENDAR_MESSAGE_EVENT, error))

  function usableCategory(categoryId: unknown): string | null {
    const wanted = id(categoryId)
    const category = store.snapshot.categories.find((c) => c.id === wanted)
    return category && category.kind === 1 && !category.deletedAt && !category.isArchived ? category.id : null
  }

  function resolved(todoId: unknown): TodoRecord | null {
    const wanted = id(todoId)
    return wanted ? store.resolveRepeatTodo(wanted) : null
  }

  function moveStep(todo: TodoRecord, stepId: string, day: string, shiftReminders: boolean) {
    const step = todo.steps.find((s) => s.id === stepId)
    const from = dayKey(step?.dueDate)
    if (!step || !from) return
    const days = daysBetween(from, day)
    const timed = (step as { scheduleHasTime?: boolean }).scheduleHasTime ?? /T(?!00:00(:00)?$)/.test(step.dueDate ?? '')
    const patch: Record<string, unknown> = { dueDate: shiftByDays(step.dueDate, days), dueEndDate: shiftByDays(step.dueEndDate, days), scheduleHasTime: timed }
    if (shiftReminders) patch.remindAt = shiftByDays(step.remindAt, days)
    store.updateTodoStep(todo.id, stepId, patch)
  }

  function taskAction(todo: TodoRecord, stepId: string | null, command: Record<string, unknown>) {
    if (stepId && !todo.steps.some((s) => s.id === stepId)) return
    const action = command.action
    if (action === 'delete') return stepId ? store.deleteTodoStep(todo.id, stepId) : store.deleteTodo(todo.id)
    // The task menu's reminder page and its tag page.
    if (action === 'reminder') {
      const remindAt = command.remindAt === null ? null : text(command.remindAt)
      if (remindAt === null && command.remindAt !== null) return
      if (remindAt !== null && remindAt.length > 64) return
      if (command.cycle !== undefined && command.cycle !== null && !isRecord(command.cycle)) return
      store.applyReminderPlan(todo.id, stepId, remindAt, isRecord(command.cycle) ? command.cycle : null)
      return
    }
    if (action === 'delete-reminder') {
      const reminderId = id(command.reminderId)
      if (!reminderId) return
      return stepId ? store.deleteStepAdvancedReminder(todo.id, stepId, reminderId) : store.deleteAdvancedReminder(reminderId)
    }
    if (action === 'create-tag') {
      const name = typeof command.name === 'string' ? command.name.trim() : ''
      if (!name || name.length > 100) return
      const tag = store.createTag(name)
      if (!tag) return tell(store.lastError || '无法新建标签')
      const owner = stepId ? todo.steps.find((s) => s.id === stepId) : todo
      const tagIds = [...new Set([...((owner as { tagIds?: string[] } | undefined)?.tagIds ?? []), tag.id])]
      return stepId ? store.updateTodoStep(todo.id, stepId, { tagIds }) : store.updateTodo(todo.id, { tagIds })
    }
    if (stepId) {
      if (action !== 'patch') return
    }
    if (action === 'duplicate') return store.duplicateTodo(todo.id)
    if (action === 'pin') return store.toggleTodoPin(todo.id)
    if (action === 'list') {
      const listId = text(command.listId)
      if (listId) store.setTodoList(todo.id, listId)
      return
    }
    if (action !== 'patch' || !isRecord(command.patch)) return
    const patch: Record<string, unknown> = {}
    for (const key of PATCH_KEYS) if (key in command.patch) patch[key] = command.patch[key]
    if (stepId) return store.updateTodoStep(todo.id, stepId, patch)
    if ('dueDate' in patch) {
      const due = text(patch.dueDate)
      store.scheduleTodos([todo.id], due, text(patch.dueEndDate), patch.scheduleHasTime === true)
      for (const key of SCHEDULE_KEYS) delete patch[key]
    }
    if (Object.keys(patch).length) store.updateTodo(todo.id, patch as Partial<TodoRecord>)
  }

  async function scheduleToday(command: Record<string, unknown>): Promise<void> {
    const targets = dateTargets(command.targets)
    if (command.profileKey === undefined || !targets || (command.bulk !== undefined && typeof command.bulk !== 'boolean')) return
    // What the editor still holds must land before the dates change under it.
    if (editor.state.open && editor.state.fromCalendar) {
      try {
        await editor.flush()
      } catch (error) {
        tell(`${CALENDAR_TEXTS.scheduleTodayFailed}${error instanceof Error ? error.message : String(error)}`)
        return
      }
    }
    store.scheduleDateTargetsForToday(targets, command.bulk === true)
    return publish()
  }

  async function handleCommand(payload: unknown): Promise<void> {
    if (!isRecord(payload) || typeof payload.kind !== 'string') return
    const command = payload
    const kind = command.kind
    if (kind === 'refresh') startWatch()
    if (store.dataTransferBusy) return
    if (kind === 'dismiss-editor') {
      if (editor.state.open && editor.state.fromCalendar) await editor.close()
      return
    }
    if (!available()) return publish()
    if ('profileKey' in command && command.profileKey !== profileKey()) return
    if (kind === 'refresh') {
      await publish()
      return refreshCalendars()
    }
    if (kind === 'quick-create') {
      const day = command.day
      const category = usableCategory(command.categoryId)
      const request = command.request
      if (!isDayKey(day) || !category || !isRecord(request) || command.profileKey === undefined) return
      const requestId = request.requestId
      if (typeof requestId !== 'string' || !REQUEST_ID.test(requestId) || store.snapshot.todos.some((t) => t.id === requestId)) return
      const made = store.addTodoWithDetails({ ...request, listId: category, dueDate: text(request.dueDate) ?? `${day}T00:00:00` }, true, null, requestId)
      if (!made) tell(store.lastError || '无法新增待办')
      return publish()
    }
    if (kind === 'schedule-today') return scheduleToday(command)
    if (kind === 'view-external' || kind === 'toggle-external') {
      const detail = command.detail
      if (command.profileKey === undefined || !isValidExternalDetail(detail)) return
      if (kind === 'toggle-external') {
        if (typeof command.done !== 'boolean') return
        store.setExternalCalendarCompleted(externalRecordId(detail.source, detail.event), command.done)
        return publish()
      }
      await editor.openExternal(detail).catch((error: unknown) => tell(`${CALENDAR_TEXTS.viewExternalFailed}${errorText(error)}`))
      return
    }
    // The tags are the panel's: its tag manager opens there, and the calendar gets the new tags with the next snapshot.
    if (kind === 'task-action' && command.action === 'manage-tags') {
      try {
        closeTodoMenus(store)
        store.openGlobalOverlay('tags')
        await context.expandPanel()
        await getCurrentWindow().setFocus()
      } catch (error) {
        tell(`${CALENDAR_TEXTS.tagManagerFailed}${errorText(error)}`)
      }
      return
    }
    if (kind === 'ensure-repeat') {
      if (isDayKey(command.from) && isDayKey(command.through)) store.ensureCalendarRepeatOccurrences(command.through, command.from)
      return publish()
    }
    const todo = resolved(command.todoId)
    if (!todo) return
    const stepId = command.stepId === undefined || command.stepId === null ? null : id(command.stepId)
    if (command.stepId !== undefined && command.stepId !== null && !stepId) return
    if (kind === 'edit') {
      const opened = await editor.openTodo({ todoId: todo.id, stepId, fromCalendar: true })
      if (opened) editor.state.fromCalendar = true
      return
    }
    if (kind === 'move') {
      if (!isDayKey(command.day)) return
      if (command.fromDay !== undefined && command.fromDay !== null && !isDayKey(command.fromDay)) return
      if (command.targetId !== undefined && command.targetId !== null && !id(command.targetId)) return
      if (command.placement !== undefined && !placement(command.placement)) return
      if (command.requestId !== undefined && !requestIdOf(command.requestId)) return
      if (stepId) moveStep(todo, stepId, command.day, command.shiftReminders === true)
      else {
        const answer = store.moveCalendarTodo(todo.id, command.day, id(command.targetId), placement(command.placement) ?? 'after', command.carryPast === true, isDayKey(command.fromDay) ? command.fromDay : null, command.shiftReminders === true)
        if (answer) tell(answer)
      }
      return publish()
    }
    if (kind === 'task-action') taskAction(todo, stepId, command)
    else if (kind === 'reorder-special') {
      const list = SPECIAL_LISTS.find((name) => name === command.list)
      const target = id(command.targetId)
      const place = placement(command.placement)
      const sort = sortMode(command.sortMode)
      if (!list || !target || !place || !sort.ok || stepId) return
      const refused = store.reorderCalendarSpecialTodo(list, todo.id, target, place, sort.mode)
      if (refused) tell(refused)
    } else if (kind === 'reorder-step') {
      const source = id(command.sourceId)
      const target = id(command.targetId)
      const place = placement(command.placement)
      const sort = sortMode(command.sortMode)
      if (!source || !target || !place || !sort.ok || stepId) return
      store.reorderTodoStep(todo.id, source, target, place, sort.mode)
    } else if (kind === 'set-completion-time') {
      const completedAt = text(command.completedAt)
      if (!completedAt || completedAt.length > 64) return
      const refused = stepId ? store.setStepCompletionTime(todo.id, stepId, completedAt) : store.setTodoCompletionTime(todo.id, completedAt)
      if (refused) tell(refused)
    } else if (kind === 'progress-options') {
      const options: Record<string, unknown> = {}
      if (command.progressMode !== undefined) {
        if (!PROGRESS_MODES.includes(command.progressMode as string)) return
        options.progressMode = command.progressMode
      }
      if (command.progressVisible !== undefined) {
        if (typeof command.progressVisible !== 'boolean') return
        options.progressVisible = command.progressVisible
      }
      if (!Object.keys(options).length) return
      const refused = store.setTodoProgressOptions(todo.id, options, stepId)
      if (refused) tell(refused)
    } else if (kind === 'set-progress') {
      const refused = store.setTodoProgress(todo.id, command.percent, stepId)
      if (refused) tell(refused)
    } else if (kind === 'toggle') {
      if (stepId) store.toggleTodoStep(todo.id, stepId)
      else store.toggleTodo(todo.id)
    } else return
    return publish()
  }

  return {
    profileKey,
    publish,
    handleCommand,
    dispose() {
      stopWatch?.()
      stopWatch = null
      if (timer) clearTimeout(timer)
      timer = null
    },
  }
}
