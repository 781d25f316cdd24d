// What the timeline editor of a note window uses to make to-dos from records: the main panel makes
// them (`timeline-create-todo`, `timeline-associate-todo`) after this window's changes are saved, and
// the result joins the window's list of the note's record to-dos.
import type { Ref } from 'vue'
import type { NoteTodoDraft, RecordTodoAccess } from '../document/openers'
import type { NoteWindowChannel } from './channel'
import type { NoteWindowTimelineTodo } from './protocol'
import { SESSION_TEXTS } from './session'

export interface TodoProviderOptions {
  noteId: string
  channel: NoteWindowChannel
  todos: Ref<NoteWindowTimelineTodo[]>
  lists: () => readonly { id: string; name: string; color?: string }[]
  // Whether this window may change its note now (not read-only, not locked).
  editable: () => boolean
  // Saves the window's changes; false when that failed, with the reason in `lastError`.
  flush: () => Promise<boolean>
  lastError: () => string
}

export function createTimelineTodoProvider(options: TodoProviderOptions) {
  const { channel, todos } = options

  async function ready(noteId: string): Promise<void> {
    if (noteId !== options.noteId || !options.editable()) throw new Error(SESSION_TEXTS.notEditable)
    if (!(await options.flush())) throw new Error(options.lastError() || SESSION_TEXTS.flushFailed)
  }

  function remember(todo: NoteWindowTimelineTodo): NoteWindowTimelineTodo {
    todos.value = [...todos.value.filter((known) => known.id !== todo.id), todo]
    return todo
  }

  const access: RecordTodoAccess = {
    lists: () => options.lists(),
    todosOf: (noteId) => (noteId === options.noteId ? todos.value : []),
    async create(noteId, entryId, input) {
      await ready(noteId)
      return remember(await channel.send<NoteWindowTimelineTodo>('timeline-create-todo', { entryId, input }))
    },
  }

  async function associate(noteId: string, entryId: string, todoId: string): Promise<NoteWindowTimelineTodo> {
    await ready(noteId)
    return remember(await channel.send<NoteWindowTimelineTodo>('timeline-associate-todo', { entryId, todoId }))
  }

  const openDraft = (_noteId: string, draft: NoteTodoDraft) => channel.send('open-todo-draft', draft)

  return { access, associate, openDraft }
}
