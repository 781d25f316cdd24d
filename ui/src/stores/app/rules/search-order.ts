// The order of the search page's results.
import type { CategoryRecord, TodoRecord } from '../../../model/records'

const newestFirst = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0)
const changed = (note: CategoryRecord) => note.updatedAt || note.createdAt || ''

// Notes not archived first, then the latest change first.
export function orderNoteResults(notes: readonly CategoryRecord[]): CategoryRecord[] {
  return [...notes].sort((a, b) => Number(!!a.isArchived) - Number(!!b.isArchived) || newestFirst(changed(a), changed(b)))
}

const dateKeyOf = (todo: TodoRecord) => todo.dueDate || todo.completedAt || todo.updatedAt || todo.createdAt || ''

// With the list's comparator: that order, then the newest date key, then the newest created. Without:
// open before done, then the due date (undated last), then the newest created.
export function orderTodoResults(todos: readonly TodoRecord[], compare?: ((a: TodoRecord, b: TodoRecord) => number) | null): TodoRecord[] {
  const created = (a: TodoRecord, b: TodoRecord) => newestFirst(a.createdAt ?? '', b.createdAt ?? '')
  if (compare) return [...todos].sort((a, b) => compare(a, b) || newestFirst(dateKeyOf(a), dateKeyOf(b)) || created(a, b))
  return [...todos].sort((a, b) => {
    if (!!a.isDone !== !!b.isDone) return a.isDone ? 1 : -1
    const da = a.dueDate ?? ''
    const db = b.dueDate ?? ''
    if (da !== db) return !da ? 1 : !db ? -1 : da < db ? -1 : 1
    return created(a, b)
  })
}
