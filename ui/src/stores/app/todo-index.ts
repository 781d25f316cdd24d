// The stored to-dos by id, kept with the working copy. The store's own paths that add, remove or
// replace to-dos keep it current as they go; a list it has not seen (a new working copy, or an array
// whose length changed behind its back) is read again at the next lookup.
import { reactive, toRaw, type Ref } from 'vue'
import type { AppSnapshot, TodoRecord } from '../../model/records'

export interface TodoIndex {
  // The stored to-do with this id, as the working copy holds it (first one when ids repeat).
  find(id: string): TodoRecord | undefined
  // Each row that is a stored record as the working copy holds it, the others as they are: one
  // look at the list for the whole batch.
  live<T extends TodoRecord>(rows: readonly T[]): T[]
  // Appends to the working copy and answers the stored record.
  add(todo: TodoRecord): TodoRecord
  // Drops the to-dos with these ids; answers how many went.
  remove(ids: ReadonlySet<string>): number
  // Puts `todo` in place of the stored to-do with its id; false when there is none.
  replace(todo: TodoRecord): boolean
}

export function createTodoIndex(snapshot: Ref<AppSnapshot>): TodoIndex {
  const byId = new Map<string, TodoRecord>()
  let indexed: TodoRecord[] | null = null
  let indexedLength = -1

  function rebuild(list: TodoRecord[]): void {
    byId.clear()
    for (let i = 0; i < list.length; i++) {
      const todo = list[i]!
      if (!byId.has(todo.id)) byId.set(todo.id, todo)
    }
    indexed = list
    indexedLength = list.length
  }

  // Reading the list and its length through the working copy lets computed values that look
  // to-dos up follow additions and removals.
  function current(): TodoRecord[] {
    const todos = snapshot.value.todos
    const length = todos.length
    const list = toRaw(todos)
    if (list !== indexed || length !== indexedLength) rebuild(list)
    return list
  }

  function find(id: string): TodoRecord | undefined {
    current()
    const hit = byId.get(id)
    return hit && hit.id === id ? (reactive(hit) as TodoRecord) : undefined
  }

  function live<T extends TodoRecord>(rows: readonly T[]): T[] {
    current()
    return rows.map((row) => (byId.get(row.id) === row ? (reactive(row) as T) : row))
  }

  function add(todo: TodoRecord): TodoRecord {
    const list = current()
    snapshot.value.todos.push(todo)
    const stored = list[list.length - 1]!
    if (!byId.has(stored.id)) byId.set(stored.id, stored)
    indexedLength = list.length
    return reactive(stored) as TodoRecord
  }

  function remove(ids: ReadonlySet<string>): number {
    const list = current()
    const kept = list.filter((todo) => !ids.has(todo.id))
    const removed = list.length - kept.length
    if (!removed) return 0
    snapshot.value.todos = kept
    rebuild(toRaw(snapshot.value.todos))
    return removed
  }

  function replace(todo: TodoRecord): boolean {
    const list = current()
    const stored = byId.get(todo.id)
    const at = stored ? list.indexOf(stored) : -1
    if (at < 0) return false
    snapshot.value.todos[at] = todo
    byId.set(todo.id, list[at]!)
    return true
  }

  return { find, live, add, remove, replace }
}
