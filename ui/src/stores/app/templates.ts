// To-do templates: at most 50, each making a to-do with its steps on demand.
import { computed } from 'vue'
import { addDays, localTimeText, newId } from '../../model/dates'
import type { TodoRecord, TodoStep, TodoTemplate } from '../../model/records'
import { codePoints, cutText } from '../../model/text'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'
import type { TodosModule } from './todos'
import { jsonCopy, truncatedWithin } from './rules/coerce'

export const TEMPLATE_LIMIT = 50
export const TEMPLATE_STEP_LIMIT = 12

export interface TemplateInput {
  name?: unknown
  title?: unknown
  notes?: unknown
  priority?: unknown
  tagIds?: unknown
  stepTitles?: unknown
  dueOffsetDays?: unknown
}

const trimmedCut = (value: unknown, limit: number) => codePoints(typeof value === 'string' ? value.trim() : '').slice(0, limit).join('')

export function createTemplatesModule(core: StoreCore, saves: SaveLoop, todos: TodosModule) {
  const { snapshot, mutationsAllowed } = core

  const templates = computed(() =>
    [...snapshot.value.templates].sort((a, b) => a.sortOrder - b.sortOrder || (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0)),
  )

  function saveTodoTemplate(input: TemplateInput, id?: string): TodoTemplate | null {
    if (!mutationsAllowed.value) return null
    const list = snapshot.value.templates
    const existing = id === undefined ? undefined : list.find((t) => t.id === id)
    if (id !== undefined && !existing) return null
    const name = trimmedCut(input.name, 30)
    const title = trimmedCut(input.title, 100)
    if (!name || !title) return null
    if (!existing && list.length >= TEMPLATE_LIMIT) return null
    const at = localTimeText(new Date())
    const steps: TodoStep[] = (Array.isArray(input.stepTitles) ? input.stepTitles : [])
      .filter((s): s is string => typeof s === 'string' && s.trim() !== '')
      .slice(0, TEMPLATE_STEP_LIMIT)
      .map((s) => ({ id: newId(), title: cutText(s.trim(), 100), isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false }))
    const offset = typeof input.dueOffsetDays === 'number' && Number.isFinite(input.dueOffsetDays) ? truncatedWithin(input.dueOffsetDays, 0, 365, 0) : null
    const fields = {
      name,
      title,
      notes: cutText(typeof input.notes === 'string' ? input.notes.trim() : '', 5000),
      priority: truncatedWithin(input.priority, 0, 3, 0),
      tagIds: [...new Set(Array.isArray(input.tagIds) ? input.tagIds : [])].filter(
        (t): t is string => typeof t === 'string' && snapshot.value.tags.some((tag) => tag.id === t),
      ),
      steps,
      dueOffsetDays: offset,
      updatedAt: at,
    }
    let saved: TodoTemplate
    if (existing) saved = Object.assign(existing, fields)
    else {
      const sortOrder = list.reduce((max, t) => Math.max(max, t.sortOrder), -1) + 1
      list.push({ id: newId(), createdAt: at, sortOrder, ...fields })
      saved = list[list.length - 1]!
    }
    saves.scheduleSave(0)
    return saved
  }

  // Whether the template was deleted.
  function deleteTodoTemplate(id: string): boolean {
    if (!mutationsAllowed.value) return false
    const index = snapshot.value.templates.findIndex((t) => t.id === id)
    if (index < 0) return false
    snapshot.value.templates.splice(index, 1)
    saves.scheduleSave(0)
    return true
  }

  function createTodoFromTemplate(id: string): TodoRecord | null {
    const template = snapshot.value.templates.find((t) => t.id === id)
    if (!template || !mutationsAllowed.value) return null
    const dueDate = template.dueOffsetDays === null ? null : `${addDays(core.today.value, template.dueOffsetDays)}T00:00:00`
    const todo = todos.addTodoWithDetails({ title: template.title, priority: template.priority, tagIds: template.tagIds, dueDate, remindAt: null })
    if (!todo) return null
    todo.notes = template.notes
    todo.steps = template.steps.map((step) => ({ ...jsonCopy(step), id: newId() }))
    todo.updatedAt = localTimeText(new Date())
    saves.scheduleSave(0)
    return todo
  }

  return { templates, saveTodoTemplate, deleteTodoTemplate, createTodoFromTemplate }
}
