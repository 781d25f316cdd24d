// To-dos made from a timeline entry or from a selection in a note editor. Both save at once and take
// their own changes back when that save fails, so that the dialog can show the failure and retry.
import { isNote } from '../../model/categories'
import { localTimeText, newId } from '../../model/dates'
import { parseRichNote, serialiseRichNote } from '../../model/remark'
import type { CategoryRecord, TimelineRecordSource, TodoRecord } from '../../model/records'
import { todoImpliedLinks, type AssociationsModule } from './associations'
import type { StoreCore } from './core'
import { reminderState } from './reminder-state'
import type { SaveLoop } from './save-loop'
import type { TodoInput, TodosModule } from './todos'
import type { FollowUpRequest } from './rules/advanced-reminders'
import { isValidObject, objectKey, type AssociationObject, type AssociationPair } from './rules/associations'
import {
  SOURCE_TODO_TEXTS as TEXTS,
  dialogSchedule,
  furtherTargets,
  furtherTargetsError,
  listChoiceExists,
  markSelectionSource,
  remarkDraftContent,
  type TextSelection,
} from './rules/source-todos'
import { canonicalTimeline, parseTimeline } from './rules/timeline'

export interface TimelineRecordTodoInput {
  title?: unknown
  titleReferences?: unknown
  dueDate?: unknown
  notes?: unknown
  listId?: unknown
  remarkDocument?: unknown
}

export interface NoteEditorTarget extends AssociationObject {
  selection?: TextSelection | null
}

interface SourceTodoParts {
  todos: Pick<TodosModule, 'addTodoWithDetails' | 'updateTodo'>
  associations: Pick<AssociationsModule, 'internal'>
  applyReminderPlan(todoId: string, stepId: string | null, time: string | null, request?: FollowUpRequest | null): boolean
}

export function createSourceTodosModule(core: StoreCore, saves: SaveLoop, parts: SourceTodoParts) {
  const { snapshot, mutationsAllowed, ready, dataTransferBusy, profile, lastError } = core
  const { todos, associations } = parts
  const links = associations.internal
  const settings = () => snapshot.value.settings
  const findNote = (id: string) => snapshot.value.categories.find((c) => c.id === id && isNote(c))
  const fromEntry = (todo: TodoRecord, noteId: string, entryId: string) => todo.sourceTimelineRecord?.noteId === noteId && todo.sourceTimelineRecord?.entryId === entryId
  // The entry's to-do, a live one before one in the trash.
  const entryTodo = (noteId: string, entryId: string) => {
    const made = snapshot.value.todos.filter((t) => fromEntry(t, noteId, entryId))
    return made.find((t) => !t.deletedAt) ?? made[0] ?? null
  }
  const holdsEntry = (note: CategoryRecord, entryId: string) => parseTimeline(canonicalTimeline(note.content)).entries.some((e) => e.id === entryId)
  const todoKey = (id: string) => objectKey({ id, kind: 'todo' })

  // Removes the to-dos with their advanced reminders, plan entries, links and queued remarks.
  function takeBack(ids: ReadonlySet<string>): void {
    core.removeTodos(ids)
    const reminders = snapshot.value.advancedReminders.filter((r) => ids.has(r.todoId))
    if (reminders.length) {
      snapshot.value.advancedReminders = snapshot.value.advancedReminders.filter((r) => !ids.has(r.todoId))
      reminderState(core).dropPlans(reminders.map((r) => r.id))
    }
    const keys = new Set([...ids].map(todoKey))
    const stored = settings().objectAssociations
    if (Array.isArray(stored)) {
      const kept = (stored as AssociationPair[]).filter((p) => !keys.has(objectKey(p.left)) && !keys.has(objectKey(p.right)))
      if (kept.length) settings().objectAssociations = kept
      else delete settings().objectAssociations
    }
    for (const id of ids) saves.dropTimelineRemark(id)
  }

  function createTodoFromTimelineRecord(noteId: string, entryId: string, input: TimelineRecordTodoInput): TodoRecord {
    if (!mutationsAllowed.value) throw new Error(TEXTS.readOnly)
    const note = findNote(noteId)
    if (!note || note.deletedAt || note.isArchived || note.privacyLocked) throw new Error(TEXTS.noteNotEditable)
    if (!holdsEntry(note, entryId)) throw new Error(TEXTS.entryMissing)
    const existing = entryTodo(noteId, entryId)
    if (existing && !existing.deletedAt) return existing
    if (existing) throw new Error(TEXTS.recordTodoTrashed)
    if (!listChoiceExists(input.listId, settings().todoLists)) throw new Error(TEXTS.listDeleted)
    const schedule = dialogSchedule(input.dueDate)
    if (!schedule) throw new Error(TEXTS.invalidSchedule)
    const source: TimelineRecordSource = { noteId, entryId }
    const todo = todos.addTodoWithDetails(
      {
        title: input.title,
        titleReferences: input.titleReferences,
        notes: input.notes,
        listId: typeof input.listId === 'string' ? input.listId : null,
        ...schedule,
        remindAt: null,
      },
      true,
      source,
      newId(),
    )
    if (!todo) throw new Error(TEXTS.recordCreateFailed)
    const remark = remarkDraftContent(input.remarkDocument, todo.notes)
    if (remark !== null) saves.queueTimelineRemark({ todoId: todo.id, content: remark })
    return todo
  }

  async function saveTodoFromTimelineRecord(noteId: string, entryId: string, input: TimelineRecordTodoInput): Promise<TodoRecord> {
    const token = profile.token
    const had = entryTodo(noteId, entryId)
    const todo = createTodoFromTimelineRecord(noteId, entryId, input)
    const created = todo !== had
    if (!created) links.addLinks([[{ id: noteId, kind: 'note', entryId }, { id: todo.id, kind: 'todo' }]])
    const queued = saves.pendingTimelineRemark(todo.id)
    await saves.saveNow()
    if (profile.token !== token) throw new Error(TEXTS.accountSwitched)
    if (!saves.hasUnsavedContentChanges()) return todo
    // A remark that went out travelled with a save that held the to-do: that to-do is stored.
    const remarkSent = queued !== undefined && saves.pendingTimelineRemark(todo.id) !== queued
    if (created && !remarkSent) takeBack(new Set([todo.id]))
    throw new Error(lastError.value || TEXTS.notSaved)
  }

  function checkEditorTarget(target: NoteEditorTarget, further: unknown): void {
    if (!isValidObject(target)) throw new Error(TEXTS.invalidTarget)
    const failure = links.checkObject(target, 'edited')
    if (failure) throw new Error(failure)
    const listError = furtherTargetsError(further)
    if (listError) throw new Error(listError)
    for (const object of furtherTargets(further)) {
      const unusable = links.checkObject(object, 'other')
      if (unusable) throw new Error(unusable)
    }
  }

  // Puts the source mark on the selected text; answers the content written, or null.
  function markNote(target: NoteEditorTarget, todoId: string): { note: CategoryRecord; before: string; written: string } | null {
    if (target.kind !== 'note' || target.entryId || !target.selection) return null
    const note = findNote(target.id)
    const doc = note ? parseRichNote(note.content) : null
    if (!note || !doc) return null
    const marked = markSelectionSource(doc, target.selection, todoId)
    if (!marked) return null
    const before = note.content
    note.content = serialiseRichNote(marked)
    note.updatedAt = localTimeText(new Date())
    saves.markNoteChanged(note.id)
    return { note, before, written: note.content }
  }

  async function saveTodoFromNoteEditor(
    input: TodoInput & { id?: unknown; steps?: unknown; repeatAheadCount?: unknown },
    target: NoteEditorTarget,
    followUp: FollowUpRequest | null,
    remarkDocument: unknown,
    further: unknown = [],
  ): Promise<TodoRecord> {
    if (!ready.value || !mutationsAllowed.value || dataTransferBusy.value) throw new Error(TEXTS.editorUnavailable)
    const id = typeof input.id === 'string' && input.id !== '' ? input.id : newId()
    const same = core.findTodo(id)
    if (same && !same.deletedAt) return same
    // Creating a second record under a trashed one's id would leave two to-dos with one id.
    if (same) throw new Error(TEXTS.editorCreateFailed)
    const token = profile.token
    const generation = settings().migrationGeneration
    checkEditorTarget(target, further)
    const self: AssociationObject = { id, kind: 'todo' }
    const others = furtherTargets(further)
    const referenced = todoImpliedLinks({ id, titleReferences: input.titleReferences } as TodoRecord).map(([, object]) => object)
    const limit = links.limitError(self, [target, ...others, ...referenced])
    if (limit) throw new Error(limit)
    const entry = target.kind === 'note' && target.entryId ? target.entryId : null
    if (entry && entryTodo(target.id, entry)) throw new Error(TEXTS.entryHasTodo)
    if (!listChoiceExists(input.listId, settings().todoLists)) throw new Error(TEXTS.listDeleted)

    const { id: _given, steps, repeatAheadCount, ...fields } = input
    const source = entry ? { noteId: target.id, entryId: entry } : null
    let todo: TodoRecord | null
    try {
      todo = todos.addTodoWithDetails(fields, true, source, id)
    } catch {
      todo = null
    }
    if (!todo) throw new Error(TEXTS.editorCreateFailed)
    const patch: Partial<TodoRecord> = {}
    if (Array.isArray(steps)) patch.steps = steps
    if (repeatAheadCount !== undefined) patch.repeatAheadCount = repeatAheadCount as number | null
    if (Object.keys(patch).length) todos.updateTodo(id, patch)
    links.addLinks([...(entry ? [] : [target]), ...others].map((object) => [self, object] as [AssociationObject, AssociationObject]))
    const mark = markNote(target, id)
    const stored = core.findTodo(id)!
    const remark = remarkDraftContent(remarkDocument, stored.notes)
    if (remark !== null) saves.queueTimelineRemark({ todoId: id, content: remark })
    if (followUp) parts.applyReminderPlan(id, null, typeof input.remindAt === 'string' ? input.remindAt : null, followUp)

    await saves.saveNow()
    if (profile.token !== token || settings().migrationGeneration !== generation) throw new Error(TEXTS.dataSwitched)
    if (!saves.hasUnsavedContentChanges()) return core.findTodo(id) ?? stored
    if (mark && mark.note.content === mark.written) {
      mark.note.content = mark.before
      saves.markNoteChanged(mark.note.id)
    }
    const series = stored.repeatSeriesId
    takeBack(new Set(snapshot.value.todos.filter((t) => t.id === id || (series && t.repeatSeriesId === series)).map((t) => t.id)))
    saves.scheduleSave()
    throw new Error(lastError.value || TEXTS.notSaved)
  }

  return { createTodoFromTimelineRecord, saveTodoFromTimelineRecord, saveTodoFromNoteEditor }
}
