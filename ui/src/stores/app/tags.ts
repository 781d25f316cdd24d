// Tags (names unique ignoring case) and note tags.
import { isNote } from '../../model/categories'
import { localTimeText, newId } from '../../model/dates'
import type { TagRecord } from '../../model/records'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'
import { DEFAULT_TAG_COLOR } from './rules/defaults'

const COLOR = /^#[0-9a-fA-F]{6}$/
const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase()

// Search selections and filters that hold tag ids; other areas register theirs to be cleaned on delete.
export interface TagUsers {
  dropTag?(tagId: string): void
}

export function createTagsModule(core: StoreCore, saves: SaveLoop, users: TagUsers = {}) {
  const { snapshot, mutationsAllowed } = core
  const tags = () => snapshot.value.tags

  function createTag(name: string, color = DEFAULT_TAG_COLOR): TagRecord | null {
    if (!mutationsAllowed.value || typeof name !== 'string') return null
    const trimmed = name.trim()
    if (trimmed === '' || tags().some((tag) => sameName(tag.name, trimmed))) return null
    const smallest = tags().reduce((min, tag) => Math.min(min, tag.sortOrder), 0)
    const tag: TagRecord = { id: newId(), name: trimmed, color: COLOR.test(color) ? color : DEFAULT_TAG_COLOR, sortOrder: Math.min(-1, smallest - 1) }
    tags().unshift(tag)
    saves.scheduleSave()
    return tags()[0]!
  }

  function updateTag(id: string, patch: { name?: unknown; color?: unknown }): boolean {
    if (!mutationsAllowed.value) return false
    const tag = tags().find((t) => t.id === id)
    if (!tag) return false
    let name = tag.name
    if (patch.name !== undefined) {
      if (typeof patch.name !== 'string' || patch.name.trim() === '') return false
      name = patch.name.trim()
      if (tags().some((t) => t.id !== id && sameName(t.name, name))) return false
    }
    tag.name = name
    if (typeof patch.color === 'string' && COLOR.test(patch.color)) tag.color = patch.color
    saves.scheduleSave()
    return true
  }

  function reorderTag(id: string, targetId: string, place: 'before' | 'after'): boolean {
    if (!mutationsAllowed.value || id === targetId) return false
    const ordered = [...tags()].sort((a, b) => a.sortOrder - b.sortOrder)
    const moving = ordered.find((t) => t.id === id)
    const target = ordered.find((t) => t.id === targetId)
    if (!moving || !target) return false
    const before = ordered.map((t) => t.id).join()
    const rest = ordered.filter((t) => t !== moving)
    rest.splice(rest.indexOf(target) + (place === 'after' ? 1 : 0), 0, moving)
    if (rest.map((t) => t.id).join() === before) return false
    rest.forEach((t, index) => (t.sortOrder = index))
    saves.scheduleSave()
    return true
  }

  function deleteTag(id: string): void {
    if (!mutationsAllowed.value) return
    const s = snapshot.value
    const index = s.tags.findIndex((t) => t.id === id)
    if (index < 0) return
    s.tags.splice(index, 1)
    const drop = (ids: unknown): ids is string[] => Array.isArray(ids) && ids.includes(id)
    for (const todo of s.todos) {
      if (drop(todo.tagIds)) todo.tagIds = todo.tagIds.filter((t) => t !== id)
      for (const step of todo.steps ?? []) if (drop(step.tagIds)) step.tagIds = (step.tagIds as string[]).filter((t) => t !== id)
    }
    const at = localTimeText(new Date())
    for (const category of s.categories)
      if (drop(category.tagIds)) {
        category.tagIds = category.tagIds.filter((t) => t !== id)
        category.updatedAt = at
        saves.markNoteChanged(category.id)
      }
    users.dropTag?.(id)
    saves.scheduleSave()
  }

  function setNoteTag(noteId: string, tagId: string, on: boolean): boolean {
    if (!mutationsAllowed.value) return false
    const note = snapshot.value.categories.find((c) => c.id === noteId && isNote(c) && !c.deletedAt)
    if (!note || (on && !tags().some((t) => t.id === tagId))) return false
    const ids = Array.isArray(note.tagIds) ? note.tagIds : []
    if (ids.includes(tagId) === on) return false
    note.tagIds = on ? [...ids, tagId] : ids.filter((t) => t !== tagId)
    note.updatedAt = localTimeText(new Date())
    saves.markNoteChanged(note.id)
    saves.scheduleSave()
    return true
  }

  return { createTag, updateTag, reorderTag, deleteTag, setNoteTag }
}
