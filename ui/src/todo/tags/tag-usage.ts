// How much a tag is used: contents (each occurrence on a to-do or its steps, each note) and lists.
import { isNote } from '../../model/categories'
import type { CategoryRecord, TodoRecord } from '../../model/records'

export interface TagUsage {
  content: number
  lists: number
}

export function tagUsage(
  tagId: string,
  snapshot: { todos: readonly TodoRecord[]; categories: readonly CategoryRecord[] },
  lists: readonly { tagId?: string | null }[],
): TagUsage {
  const count = (ids: unknown) => (Array.isArray(ids) ? ids.filter((id) => id === tagId).length : 0)
  let content = 0
  for (const todo of snapshot.todos) {
    if (todo.deletedAt) continue
    content += count(todo.tagIds)
    for (const step of todo.steps ?? []) content += count(step.tagIds)
  }
  for (const category of snapshot.categories) if (isNote(category) && !category.deletedAt && count(category.tagIds) > 0) content++
  return { content, lists: lists.filter((list) => list.tagId === tagId).length }
}
