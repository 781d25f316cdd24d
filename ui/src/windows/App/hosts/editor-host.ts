// The main panel's side of the to-do editor window: what it shows, its way back, the draft of a to-do
// that is not stored yet, and the commands it sends. The window holds no data; every change goes
// through the store here and comes back to it as a fresh payload.
import { NativeCommand } from '../../../native/commands.generated'
import { reactive } from 'vue'
import { errorText } from '../../../native/invoke'
import { emitTo, listen, unlisten } from '../../../native/event'
import { localTimeText, parseTime, todayKey } from '../../../model/dates'
import type { TitleFormatSpan, TodoRecord, TodoStep } from '../../../model/records'
import { cutTitle } from '../../../model/text'
import { remapTitleReferences } from '../../../model/title-references'
import { quadrantDraftFields, quadrantRulesFrom, type QuadrantId } from '../../../stores/app/rules/quadrant-classification'
import { reorderSteps, stepDescendants } from '../../../stores/app/rules/steps'
import {
  hideTodoEditor,
  recordTodoEditorStage,
  releaseTodoEditorCloseGrace,
  requestMigrationEditorFlush,
  showTodoEditor,
  updateTodoEditor,
} from '../../../shell/native-commands'
import type { DetailAssociation, ScheduleBounds } from '../../../todo/detail/detail-types'
import { createEditorHistory, type EditorEntry, type OpenMode } from './editor-history'
import { draftPayload, externalPayload, storedPayload, type EditorPayload, type NoteDraftSource } from './editor-payload'
import type { ExternalCalendarDetail } from '../../../todo/detail/external-detail'
import { closeTodoMenus, freshId, isRecord, logFailure, saveContentOrFail, validTitle, type HostContext } from './host-context'

export const EDITOR_LABEL = 'todo-editor'
export const CLOSING_MS = 400
export const FLUSH_LIMIT_MS = 30000

export const EDITOR_TEXTS = {
  openFailed: '无法打开编辑窗口',
  draftOpen: '当前还有待办草稿',
  draftOpenHint: '请先保存或关闭编辑窗口中的草稿',
  targetGone: '找不到需要编辑的待办内容',
  outsideProgram: '编辑窗口仅在桌面应用中可用',
  flushFailed: '待办详情尚未保存，请稍后重试',
  windowChanged: '当前新建窗口已变化，请重新打开待办',
  titleInvalid: '请输入1–100字的待办标题',
  draftGone: '新建草稿已关闭，请重新创建',
  createUnsaved: '待办保存未完成，请重试',
  transferBusy: '数据正在迁移，请稍后重试',
  closeDraftFirst: '请先保存或关闭当前的待办草稿',
  noDraftCategory: '未能准备待办草稿',
} as const

export interface NoteDraft {
  id: string
  origin: Record<string, unknown>
  remarkDocument: unknown
  saving: boolean
  source: NoteDraftSource
}

export interface OpenRequest {
  todoId: string
  stepId?: string | null
  forceReadOnly?: boolean
  mode?: OpenMode
  searchKeyword?: string
  scheduleBounds?: ScheduleBounds | null
  throwOnError?: boolean
  // The calendar window asked: new steps are also shown there.
  fromCalendar?: boolean
}

type Command = Record<string, unknown> & { kind?: unknown; todoId?: unknown }

const text = (value: unknown) => (typeof value === 'string' ? value : '')
const optText = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null)
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T
const REFRESHING_PATCH_KEYS = ['isDone', 'repeatRule', 'dueDate', 'dueEndDate']

export function createEditorHost(context: HostContext) {
  const { store } = context
  const history = createEditorHistory()
  const state = reactive({
    open: false,
    closing: false,
    fromCalendar: false,
    draft: null as TodoRecord | null,
    pendingCycle: null as Record<string, unknown> | null,
    noteDraft: null as NoteDraft | null,
  })
  let request = 0
  let closingTimer: ReturnType<typeof setTimeout> | null = null

  const stage = (name: string) => void recordTodoEditorStage(name).catch((error: unknown) => logFailure(context, NativeCommand.record_todo_editor_stage, error))
  const hold = () => context.setEditorHold(state.open || state.closing)
  const emitEditor = (event: string, payload: unknown) =>
    emitTo(EDITOR_LABEL, event, payload).catch((error: unknown) => logFailure(context, event, error))

  function associationsOf(todoId: string): DetailAssociation[] {
    return store.associationsFor({ kind: 'todo', id: todoId }) as unknown as DetailAssociation[]
  }

  function payloadFor(entry: EditorEntry, completionTimeError?: string): EditorPayload | null {
    if (state.draft && state.draft.id === entry.todoId) return draftPayload(store, state.draft, entry, state.noteDraft?.source ?? null)
    return storedPayload(store, entry, { canGoBack: history.canGoBack(), associations: associationsOf(entry.todoId), completionTimeError })
  }

  function dropDrafts(): void {
    state.draft = null
    state.pendingCycle = null
    state.noteDraft = null
  }

  function markOpen(): void {
    if (closingTimer) clearTimeout(closingTimer)
    closingTimer = null
    state.open = true
    state.closing = false
    hold()
  }

  function targetTitle(todoId: string, stepId: string | null): string {
    const todo = store.snapshot.todos.find((t) => t.id === todoId)
    if (!todo) return ''
    return (stepId ? todo.steps.find((s) => s.id === stepId)?.title : todo.title) ?? ''
  }

  async function openTodo(target: OpenRequest): Promise<boolean> {
    const at = ++request
    const mode = target.mode ?? 'reset'
    if (state.noteDraft) {
      context.notice(EDITOR_TEXTS.draftOpen, EDITOR_TEXTS.draftOpenHint)
      return false
    }
    const resolved = store.resolveRepeatTodo(target.todoId)
    const todoId = resolved?.id ?? target.todoId
    const stepId = target.stepId ?? null
    const previous = history.current
    const wasOpen = state.open
    const entry: EditorEntry = {
      todoId,
      stepId,
      forceReadOnly: target.forceReadOnly === true,
      searchKeyword: target.searchKeyword ?? '',
      scheduleBounds: mode === 'push' ? (previous?.scheduleBounds ?? null) : (target.scheduleBounds ?? null),
      newTask: mode === 'keep' ? (previous?.newTask ?? false) : targetTitle(todoId, stepId).trim() === '',
    }
    history.open(entry, mode)
    if (mode === 'reset') state.fromCalendar = false
    if (target.fromCalendar) state.fromCalendar = true
    closeTodoMenus(store)
    state.draft = null
    state.pendingCycle = null
    stage('ui_intent')
    try {
      if (!context.inProgram()) throw new Error(EDITOR_TEXTS.outsideProgram)
      const payload = payloadFor(entry)
      if (!payload) throw new Error(EDITOR_TEXTS.targetGone)
      stage('target_ready')
      markOpen()
      await saveContentOrFail(store)
      if (at !== request) return false
      await showTodoEditor(payload)
      return true
    } catch (error) {
      stage('open_failed')
      if (at === request && !wasOpen) {
        state.open = false
        hold()
      }
      if (target.throwOnError) {
        if (mode === 'reference' && previous && (previous.todoId !== todoId || previous.stepId !== stepId)) {
          history.back()
          await refreshCurrent().catch((again: unknown) => logFailure(context, 'reopen previous entry', again))
        }
        throw error
      }
      context.notice(EDITOR_TEXTS.openFailed, errorText(error))
      return false
    }
  }

  // An external event opens view only and outside the way back; a draft waiting to be saved comes first.
  // The failure is the caller's to tell.
  async function openExternal(detail: ExternalCalendarDetail): Promise<boolean> {
    if (state.draft || state.noteDraft) {
      context.notice(EDITOR_TEXTS.draftOpen, EDITOR_TEXTS.draftOpenHint)
      return false
    }
    const at = ++request
    const wasOpen = state.open
    const wasFromCalendar = state.fromCalendar
    closeTodoMenus(store)
    try {
      if (!context.inProgram()) throw new Error(EDITOR_TEXTS.outsideProgram)
      const payload = externalPayload(store, detail)
      markOpen()
      state.fromCalendar = true
      await saveContentOrFail(store)
      if (at !== request) return false
      history.clear()
      await showTodoEditor(payload)
      return true
    } catch (error) {
      if (at === request) {
        state.open = wasOpen
        state.fromCalendar = wasFromCalendar
        hold()
      }
      throw error
    }
  }

  async function refreshCurrent(): Promise<void> {
    const current = history.current
    if (!current) return
    const payload = payloadFor(current)
    if (payload) await updateTodoEditor(payload)
  }

  // After a change: the payload again for this to-do and step.
  async function refresh(todoId: string, stepId: string | null, completionTimeError?: string): Promise<void> {
    await saveContentOrFail(store)
    const current = history.current
    const same = current?.todoId === todoId
    const entry: EditorEntry = {
      todoId,
      stepId,
      forceReadOnly: same ? current.forceReadOnly : false,
      searchKeyword: same ? current.searchKeyword : '',
      scheduleBounds: same ? current.scheduleBounds : null,
      newTask: same ? current.newTask : false,
    }
    const payload = payloadFor(entry, completionTimeError)
    if (payload) await updateTodoEditor(payload)
  }

  async function close(): Promise<void> {
    request++
    history.clear()
    state.fromCalendar = false
    if (!state.open) return
    dropDrafts()
    state.open = false
    state.closing = false
    await hideTodoEditor(false).catch((error: unknown) => logFailure(context, NativeCommand.hide_todo_editor, error))
    await releaseTodoEditorCloseGrace().catch((error: unknown) => logFailure(context, NativeCommand.release_todo_editor_close_grace, error))
    hold()
  }

  // The window reported that it closed itself.
  function closed(): void {
    history.clear()
    dropDrafts()
    state.open = false
    state.closing = true
    hold()
    if (closingTimer) clearTimeout(closingTimer)
    closingTimer = setTimeout(() => {
      closingTimer = null
      if (!state.closing || state.open) return
      state.closing = false
      void releaseTodoEditorCloseGrace().catch((error: unknown) => logFailure(context, NativeCommand.release_todo_editor_close_grace, error))
      hold()
    }, CLOSING_MS)
  }

  // Asks an open editor window to hand over what it still holds; without one it ends at once.
  async function flush(): Promise<void> {
    const id = freshId(context)
    let settle: { resolve: () => void; reject: (error: Error) => void } | null = null
    const answered = new Promise<void>((resolve, reject) => (settle = { resolve, reject }))
    // The answer may come before the request's own reply.
    answered.catch(() => {})
    const stop = listen<{ id?: unknown; error?: unknown }>('migration-editor-ready', ({ payload }) => {
      if (payload?.id !== id) return
      const error = text(payload.error)
      if (error) settle!.reject(new Error(error))
      else settle!.resolve()
    })
    const timer = setTimeout(() => settle!.reject(new Error(EDITOR_TEXTS.flushFailed)), FLUSH_LIMIT_MS)
    try {
      await stop
      if (!(await requestMigrationEditorFlush(id))) return
      await answered
    } finally {
      clearTimeout(timer)
      await unlisten(stop).catch(() => {})
    }
  }

  // A new to-do that is not stored until it has a title.
  function newDraft(fields: { dueDate: string | null; priority: number; tagIds: string[]; listId?: string | null }): TodoRecord | null {
    const category = store.todoCategory
    if (!category) return null
    const at = localTimeText()
    const lowest = store.snapshot.todos.reduce((min, todo) => Math.min(min, typeof todo.sortOrder === 'number' ? todo.sortOrder : 0), 0)
    return {
      id: freshId(context),
      title: '',
      isDone: false,
      createdAt: at,
      updatedAt: at,
      completedAt: null,
      dueDate: fields.dueDate,
      dueEndDate: null,
      remindAt: null,
      reminderFired: false,
      notes: '',
      sortOrder: Math.min(0, lowest) - 1,
      priority: fields.priority,
      categoryId: category.id,
      tagIds: [...fields.tagIds],
      listId: fields.listId ?? null,
      steps: [],
    } as unknown as TodoRecord
  }

  async function openDraft(draft: TodoRecord, noteDraft: NoteDraft | null = null): Promise<boolean> {
    const at = ++request
    if (state.noteDraft) {
      const error = new Error(EDITOR_TEXTS.closeDraftFirst)
      if (noteDraft) throw error
      context.notice(EDITOR_TEXTS.draftOpen, EDITOR_TEXTS.draftOpenHint)
      return false
    }
    const entry: EditorEntry = { todoId: draft.id, stepId: null, forceReadOnly: false, searchKeyword: '', scheduleBounds: null, newTask: true }
    history.open(entry, 'reset')
    state.fromCalendar = false
    state.draft = draft
    state.pendingCycle = null
    state.noteDraft = noteDraft
    try {
      if (!context.inProgram()) throw new Error(EDITOR_TEXTS.outsideProgram)
      markOpen()
      const payload = draftPayload(store, draft, entry, noteDraft?.source ?? null)
      if (at !== request) return false
      await showTodoEditor(payload)
      return true
    } catch (error) {
      if (at === request) {
        dropDrafts()
        state.open = false
        hold()
      }
      if (noteDraft) throw error
      context.notice(EDITOR_TEXTS.openFailed, errorText(error))
      return false
    }
  }

  // A draft for one quadrant of the planning view: with a day it lands on that day, otherwise it takes the
  // first fields the quadrant rules and the view's filters accept.
  function quadrantDraft(quadrant: QuadrantId, day?: string | null): TodoRecord | null {
    if (day) return newDraft({ dueDate: `${day}T00:00:00`, priority: 0, tagIds: [] })
    const settings = store.settings as Record<string, unknown>
    const view = isRecord(settings.quadrantView) ? settings.quadrantView : {}
    const fields = quadrantDraftFields(quadrant, quadrantRulesFrom(settings.quadrantRules), view, {
      today: todayKey(),
      lists: store.todoLists,
      tagIds: new Set(store.snapshot.tags.map((tag) => tag.id)),
      dateMode: settings.todoDateMode,
    })
    return newDraft(fields ?? { dueDate: null, priority: 0, tagIds: [] })
  }

  function openQuadrantDraft(quadrant: QuadrantId, day?: string | null): Promise<boolean> {
    const draft = quadrantDraft(quadrant, day)
    if (!draft) {
      context.notice(EDITOR_TEXTS.openFailed, EDITOR_TEXTS.noDraftCategory)
      return Promise.resolve(false)
    }
    return openDraft(draft)
  }

  // Stores the plain draft under its own id; the draft is gone afterwards.
  function commitDraft(): TodoRecord | null {
    const draft = state.draft
    if (!draft || draft.title.trim() === '') return null
    const stored = store.addTodoWithDetails(
      {
        requestId: draft.id,
        title: draft.title,
        titleReferences: draft.titleReferences,
        titleFormats: draft.titleFormats,
        listId: draft.listId ?? null,
        dueDate: draft.dueDate,
        scheduleHasTime: draft.scheduleHasTime === true,
        dueEndDate: draft.dueEndDate ?? null,
        remindAt: draft.remindAt,
        priority: draft.priority,
        tagIds: draft.tagIds,
        repeatRule: draft.repeatRule ?? null,
      },
      false,
      null,
      draft.id,
    )
    if (!stored) return null
    store.updateTodo(stored.id, { notes: draft.notes, dueEndDate: draft.dueEndDate ?? null })
    const ids = new Map<string, string>()
    let last: TodoStep | null = null
    for (const step of draft.steps) {
      const parent = step.parentStepId ? (ids.get(step.parentStepId) ?? null) : null
      const added = store.addTodoStep(stored.id, step.title, parent)
      if (!added) continue
      ids.set(step.id, added.id)
      last = added
    }
    if (state.pendingCycle && draft.remindAt) store.applyReminderPlan(stored.id, null, draft.remindAt, state.pendingCycle)
    if (last) store.revealTodoStep(stored.id, last.id)
    state.draft = null
    state.pendingCycle = null
    return stored
  }

  function draftCommand(command: Command, draft: TodoRecord): Promise<void> | void {
    const kind = command.kind
    const note = state.noteDraft
    if (note?.saving) return
    if (kind === 'commit-note-draft') return commitNoteDraft(command, draft)
    if (kind === 'patch') {
      if (optText(command.stepId)) return draftStepPatch(draft, text(command.stepId), command.patch)
      if (!isRecord(command.patch)) return
      const patch = copy(command.patch)
      // A note draft's links stay on the words they label when the title changes around them.
      if (note && typeof patch.title === 'string' && !('titleReferences' in patch))
        patch.titleReferences = remapTitleReferences(draft.title, patch.title, draft.titleReferences ?? [])
      Object.assign(draft, patch)
      draft.updatedAt = localTimeText()
      if (!note && draft.title.trim() !== '' && commitDraft()) return refresh(draft.id, null)
      return
    }
    if (kind === 'set-reminder-plan') {
      draft.remindAt = optText(command.remindAt)
      state.pendingCycle = isRecord(command.cycle) ? copy(command.cycle) : null
      return
    }
    if (kind === 'create-tag') {
      const tag = store.createTag(text(command.name), text(command.color) || undefined)
      if (!tag) return
      draft.tagIds = [...(draft.tagIds ?? []), tag.id]
      if (note) void emitEditor('todo-editor-note-draft-tag', { todoId: draft.id, tag: copy(tag) })
      return
    }
    if (kind === 'add-step') {
      const title = cutTitle(command.title)
      if (!title) return
      const at = localTimeText()
      draft.steps.push({ id: freshId(context), createdAt: at, title, isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false })
      if (!note) return refresh(draft.id, null)
      return
    }
    if (kind === 'delete-step') {
      const gone = new Set([text(command.stepId), ...stepDescendants(draft.steps, text(command.stepId)).map((step) => step.id)])
      draft.steps = draft.steps.filter((step) => !gone.has(step.id))
      if (!note) return refresh(draft.id, null)
      return
    }
    if (kind === 'reorder-step') {
      const settings = store.settings as Record<string, unknown>
      reorderSteps(draft.steps, text(command.sourceId), text(command.targetId), {
        placement: command.placement === 'after' ? 'after' : 'before',
        mode: settings.todoListSortMode,
        completedLast: settings.completedSubtasksLast === true,
        day: todayKey(),
      })
    }
  }

  function draftStepPatch(draft: TodoRecord, stepId: string, patch: unknown): void {
    const step = draft.steps.find((s) => s.id === stepId)
    if (step && isRecord(patch)) Object.assign(step, copy(patch))
  }

  async function commitNoteDraft(command: Command, draft: TodoRecord): Promise<void> {
    const note = state.noteDraft
    if (!note) return
    note.saving = true
    try {
      const saved = await store.saveTodoFromNoteEditor(
        { ...copy(draft) } as never,
        note.origin as never,
        state.pendingCycle as never,
        command.remarkDocument ?? note.remarkDocument,
        Array.isArray(command.associations) ? command.associations : [],
      )
      dropDrafts()
      const current = history.current
      history.open({ stepId: null, forceReadOnly: false, searchKeyword: '', scheduleBounds: null, ...current, todoId: saved.id, newTask: false }, 'keep')
      await refresh(saved.id, null)
    } catch (error) {
      if (state.noteDraft === note) note.saving = false
      void emitEditor('todo-editor-note-draft-error', { todoId: draft.id, message: errorText(error) })
    }
  }

  async function commitCreate(command: Command): Promise<void> {
    const todoId = text(command.todoId)
    const stepId = optText(command.stepId)
    const requestId = command.requestId
    const answer = (error: string | null) => emitEditor('todo-editor-create-result', { todoId, requestId, error })
    const current = history.current
    if (!current || current.todoId !== todoId || (current.stepId ?? null) !== stepId || !current.newTask) return void answer(EDITOR_TEXTS.windowChanged)
    if (!validTitle(command.title)) return void answer(EDITOR_TEXTS.titleInvalid)
    const title = command.title.trim()
    const titleFormats = Array.isArray(command.titleFormats) ? (command.titleFormats as TitleFormatSpan[]) : undefined
    const draft = state.draft
    if (draft && draft.id === todoId && !state.noteDraft && !stepId) {
      draft.title = title
      if (titleFormats) draft.titleFormats = titleFormats
      if (!commitDraft()) return void answer(store.lastError || EDITOR_TEXTS.createUnsaved)
    } else {
      const todo = store.snapshot.todos.find((t) => t.id === todoId)
      const step = stepId ? todo?.steps.find((s) => s.id === stepId) : undefined
      if (!todo || (stepId && !step)) return void answer(EDITOR_TEXTS.draftGone)
      if (stepId) store.updateTodoStep(todoId, stepId, { title, ...(titleFormats ? { titleFormats } : {}) })
      else store.updateTodo(todoId, { title, ...(titleFormats ? { titleFormats } : {}) })
    }
    try {
      await saveContentOrFail(store, EDITOR_TEXTS.createUnsaved)
      void answer(null)
    } catch (error) {
      void answer(errorText(error))
    }
  }

  function todoExists(todoId: string, readOnly: boolean, stepId: string | null): boolean {
    const todo = store.snapshot.todos.find((t) => t.id === todoId)
    if (!todo || (todo.deletedAt && !readOnly)) return false
    return !stepId || todo.steps.some((s) => s.id === stepId)
  }

  async function navigateBack(todoId: string): Promise<void> {
    if (history.current?.todoId !== todoId) return
    for (let entry = history.back(); entry; entry = history.back()) {
      if (!todoExists(entry.todoId, entry.forceReadOnly, entry.stepId)) continue
      await openTodo({ ...entry, mode: 'keep' })
      return
    }
    await close()
  }

  function advanceReminder(todoId: string, minutes: unknown): void {
    const todo = store.snapshot.todos.find((t) => t.id === todoId)
    const at = todo?.remindAt ? parseTime(todo.remindAt) : null
    if (!at || typeof minutes !== 'number' || !Number.isFinite(minutes)) return
    store.addAdvancedReminder(todoId, {
      remindAt: localTimeText(new Date(at.getTime() - minutes * 60_000)),
      kind: 'advance',
      label: `提前${minutes}分钟`,
      offsetMinutes: minutes,
    })
  }

  // The fields whose change moves the item elsewhere in the editor's picture (occurrences, bounds).
  function movingFields(todoId: string, stepId: string | null): string {
    const todo = store.snapshot.todos.find((t) => t.id === todoId)
    const owner = (stepId ? todo?.steps.find((s) => s.id === stepId) : todo) as Record<string, unknown> | undefined
    return JSON.stringify(REFRESHING_PATCH_KEYS.map((key) => owner?.[key] ?? null))
  }

  // Carries out a command on a stored to-do; answers the completion-time error, if any.
  function storedCommand(command: Command, todoId: string): string | null | 'skip-refresh' {
    const stepId = optText(command.stepId)
    switch (command.kind) {
      case 'patch': {
        const patch = isRecord(command.patch) ? copy(command.patch) : {}
        const before = movingFields(todoId, stepId)
        if (stepId) store.updateTodoStep(todoId, stepId, patch as Partial<TodoStep>)
        else {
          if (typeof patch.listId === 'string') {
            store.setTodoList(todoId, patch.listId)
            delete patch.listId
          }
          if (Object.keys(patch).length) store.updateTodo(todoId, patch as Partial<TodoRecord>)
        }
        return movingFields(todoId, stepId) !== before ? null : 'skip-refresh'
      }
      case 'create-tag': {
        const tag = store.createTag(text(command.name), text(command.color) || undefined)
        if (!tag) return null
        const todo = store.snapshot.todos.find((t) => t.id === todoId)
        const owner = stepId ? todo?.steps.find((s) => s.id === stepId) : todo
        const ids = [...(owner?.tagIds ?? []), tag.id]
        if (stepId) store.updateTodoStep(todoId, stepId, { tagIds: ids })
        else store.updateTodo(todoId, { tagIds: ids })
        return null
      }
      case 'delete-tag':
        store.deleteTag(text(command.tagId))
        return null
      case 'add-step': {
        const step = store.addTodoStep(todoId, text(command.title), optText(command.parentStepId))
        if (step) store.revealTodoStep(todoId, step.id)
        return null
      }
      case 'delete-step':
        if (stepId) store.deleteTodoStep(todoId, stepId)
        return null
      case 'toggle-step':
        if (stepId) store.toggleTodoStep(todoId, stepId)
        return null
      case 'reorder-step':
        store.reorderTodoStep(todoId, text(command.sourceId), text(command.targetId), command.placement === 'after' ? 'after' : 'before', (store.settings as Record<string, unknown>).todoListSortMode)
        return null
      case 'set-completion-time':
        return stepId ? store.setStepCompletionTime(todoId, stepId, text(command.completedAt)) : store.setTodoCompletionTime(todoId, text(command.completedAt))
      case 'set-reminder-plan':
        store.applyReminderPlan(todoId, stepId, optText(command.remindAt), isRecord(command.cycle) ? command.cycle : null)
        return null
      case 'set-follow-up': {
        const minutes = typeof command.minutes === 'number' ? command.minutes : null
        if (stepId) store.setStepFollowUp(todoId, stepId, minutes)
        else store.setTodoFollowUp(todoId, minutes)
        return null
      }
      case 'add-reminder':
        if (stepId) store.addStepAdvancedReminder(todoId, stepId, isRecord(command.input) ? command.input : {})
        else store.addAdvancedReminder(todoId, isRecord(command.input) ? command.input : {})
        return null
      case 'delete-reminder':
        if (stepId) store.deleteStepAdvancedReminder(todoId, stepId, text(command.reminderId))
        else store.deleteAdvancedReminder(text(command.reminderId))
        return null
      case 'set-quiet-hours': {
        const patch = isRecord(command.patch) ? command.patch : {}
        const settings = store.settings as Record<string, unknown>
        if (typeof patch.enabled === 'boolean') settings.quietHoursEnabled = patch.enabled
        if (typeof patch.start === 'string') settings.quietHoursStart = patch.start
        if (typeof patch.end === 'string') settings.quietHoursEnd = patch.end
        store.schedulePreferenceSave(0)
        void store.saveNow().catch((error: unknown) => logFailure(context, 'save quiet hours', error))
        return null
      }
      case 'add-advanced-reminder':
        advanceReminder(todoId, command.minutesBefore)
        return null
      default:
        return 'skip-refresh'
    }
  }

  async function handleCommand(command: unknown): Promise<void> {
    if (!isRecord(command)) return
    const kind = command.kind
    const todoId = text(command.todoId)
    if (store.dataTransferBusy) {
      if (kind === 'commit-note-draft') void emitEditor('todo-editor-note-draft-error', { todoId, message: EDITOR_TEXTS.transferBusy })
      return
    }
    try {
      if (kind === 'navigate-back') return await navigateBack(todoId)
      if (kind === 'commit-create') return await commitCreate(command)
      if (kind === 'flush-save') return await store.saveNow()
      const draft = state.draft
      if (draft && draft.id === todoId) return await draftCommand(command, draft)
      if (!store.snapshot.todos.some((t) => t.id === todoId)) return
      if (kind === 'open-step') {
        const current = history.current
        await openTodo({ todoId, stepId: text(command.stepId), mode: 'push', forceReadOnly: current?.forceReadOnly, searchKeyword: current?.searchKeyword })
        return
      }
      const outcome = storedCommand(command, todoId)
      if (outcome === 'skip-refresh') return
      await refresh(todoId, optText(command.editorStepId), outcome ?? undefined)
    } catch (error) {
      logFailure(context, `editor command ${String(kind)}`, error)
    }
  }

  return {
    state,
    history,
    openTodo,
    openExternal,
    openDraft,
    openQuadrantDraft,
    quadrantDraft,
    newDraft,
    refresh,
    close,
    closed,
    flush,
    handleCommand,
    // The editor window is up (or just closed): the panel stays as it is meanwhile.
    holding: () => state.open || state.closing,
    dispose() {
      if (closingTimer) clearTimeout(closingTimer)
      closingTimer = null
    },
  }
}

export type EditorHost = ReturnType<typeof createEditorHost>
