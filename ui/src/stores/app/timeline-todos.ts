// To-dos that belong to timeline entries: made from an entry (`sourceTimelineRecord`) or named by an
// entry's `linkedTodoId`.
import { isNote } from '../../model/categories'
import type { TodoRecord } from '../../model/records'
import type { StoreCore } from './core'
import type { AssociationObject } from './rules/associations'
import { canonicalTimeline, parseTimeline } from './rules/timeline'

interface Linking {
  addAssociation(a: AssociationObject, b: AssociationObject): Promise<void>
}

export function createTimelineTodosModule(core: StoreCore, associations: Linking) {
  const { snapshot } = core
  const live = () => snapshot.value.todos.filter((t) => !t.deletedAt)
  const fromEntry = (todo: TodoRecord, noteId: string) => todo.sourceTimelineRecord?.noteId === noteId

  function timelineRecordTodo(noteId: string, entryId: string): TodoRecord | null {
    return live().find((t) => fromEntry(t, noteId) && t.sourceTimelineRecord?.entryId === entryId) ?? null
  }

  function timelineRecordTodosForNote(noteId: string): TodoRecord[] {
    const found = live().filter((t) => fromEntry(t, noteId))
    const note = snapshot.value.categories.find((c) => c.id === noteId && isNote(c))
    if (note && !note.privacyLocked) {
      const linked = new Set(parseTimeline(canonicalTimeline(note.content)).entries.map((e) => e.linkedTodoId).filter((id): id is string => typeof id === 'string'))
      for (const todo of live()) if (linked.has(todo.id) && !found.includes(todo)) found.push(todo)
    }
    return found
  }

  async function associateTimelineRecordTodo(noteId: string, entryId: string, todoId: string): Promise<TodoRecord> {
    await associations.addAssociation({ id: noteId, kind: 'note', entryId }, { id: todoId, kind: 'todo' })
    return core.findTodo(todoId)!
  }

  return { timelineRecordTodo, timelineRecordTodosForNote, associateTimelineRecordTodo }
}
