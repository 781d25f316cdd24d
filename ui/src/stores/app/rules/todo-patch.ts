// What an edit of a to-do changes: the given fields cut and checked as the record stores them, and
// the keys whose stored value differs. A pure reading of the patch; the store applies it.
import type { TitleReference, TodoRecord, TodoStep } from '../../../model/records'
import { isValidTimedPair, normaliseSchedule } from '../../../model/schedule'
import { cutNotes, cutTitle } from '../../../model/text'
import { normaliseTitleFormats, remapTitleFormats, titleFormatsForPart } from '../../../model/title-formats'
import { normaliseTitleReferences, remapTitleReferences } from '../../../model/title-references'
import { jsonCopy } from './coerce'
import { isValidRepeatRule } from './repeat'
import { truncatePriority } from './todos'

export interface TodoPatch {
  // The fields to store, each already in its stored form.
  fields: Record<string, unknown>
  // The keys of `fields` whose value differs from the stored one.
  changed: string[]
  // The completion asked for: true or false, or null when the edit leaves it.
  done: boolean | null
  completedAt: string | null
  // Title references the edit adds; the association limits are checked for these first.
  addedReferences: TitleReference[]
  // A timed schedule whose end is not after its start: the edit is refused.
  refused: boolean
}

export const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b)
const referenceKey = (r: TitleReference) => JSON.stringify([r.noteId, r.kind, r.entryId])

export function readTodoPatch(todo: TodoRecord, input: Partial<TodoRecord>): TodoPatch {
  const patch: Record<string, unknown> = { ...input }
  delete patch.id
  const done = Object.hasOwn(patch, 'isDone') && patch.isDone !== undefined ? patch.isDone === true : null
  const completedAt = typeof patch.completedAt === 'string' ? patch.completedAt : null
  delete patch.isDone
  delete patch.completedAt

  const oldTitle = todo.title
  let newTitle = oldTitle
  if (Object.hasOwn(patch, 'title')) {
    const raw = typeof patch.title === 'string' ? patch.title : ''
    const cut = cutTitle(raw)
    if (cut) {
      newTitle = cut
      patch.title = cut
      if (!Object.hasOwn(patch, 'titleFormats')) patch.titleFormats = remapTitleFormats(oldTitle, cut, todo.titleFormats ?? [])
      else patch.titleFormats = titleFormatsForPart(raw, cut, normaliseTitleFormats(raw, patch.titleFormats))
      if (!Object.hasOwn(patch, 'titleReferences')) patch.titleReferences = remapTitleReferences(oldTitle, cut, todo.titleReferences ?? [])
    } else delete patch.title
  } else if (Object.hasOwn(patch, 'titleFormats')) patch.titleFormats = normaliseTitleFormats(oldTitle, patch.titleFormats)
  let addedReferences: TitleReference[] = []
  if (Object.hasOwn(patch, 'titleReferences')) {
    const references = normaliseTitleReferences(newTitle, patch.titleReferences)
    const known = new Set((todo.titleReferences ?? []).map(referenceKey))
    addedReferences = references.filter((r) => !known.has(referenceKey(r)))
    patch.titleReferences = references
  }
  if (Object.hasOwn(patch, 'notes')) patch.notes = cutNotes(patch.notes)
  if (Object.hasOwn(patch, 'priority')) patch.priority = truncatePriority(patch.priority)
  if (Array.isArray(patch.steps)) {
    patch.steps = (patch.steps as TodoStep[]).map((given) => {
      const existing = todo.steps.find((step) => step.id === given.id)
      const merged = { ...(existing ? jsonCopy(existing) : {}), ...given } as TodoStep
      merged.title = cutTitle(merged.title) || (existing?.title ?? '')
      merged.notes = cutNotes(merged.notes)
      return merged
    })
  } else delete patch.steps

  const refusal = (): TodoPatch => ({ fields: patch, changed: [], done, completedAt, addedReferences, refused: true })
  const scheduleKeys = ['dueDate', 'dueEndDate', 'scheduleHasTime'] as const
  if (scheduleKeys.some((key) => Object.hasOwn(patch, key))) {
    const start = Object.hasOwn(patch, 'dueDate') ? patch.dueDate : todo.dueDate
    const end = Object.hasOwn(patch, 'dueEndDate') ? patch.dueEndDate : Object.hasOwn(patch, 'dueDate') ? null : todo.dueEndDate
    const timed = !!start && (Object.hasOwn(patch, 'scheduleHasTime') ? patch.scheduleHasTime === true : todo.scheduleHasTime === true)
    if (timed && !isValidTimedPair(start, end)) return refusal()
    const schedule = normaliseSchedule(start, end, timed)
    patch.dueDate = schedule.dueDate
    patch.dueEndDate = schedule.dueEndDate
    patch.scheduleHasTime = schedule.scheduleHasTime
  }
  if (Object.hasOwn(patch, 'repeatRule')) patch.repeatRule = isValidRepeatRule(patch.repeatRule) ? patch.repeatRule : null
  if (Object.hasOwn(patch, 'repeatAheadCount')) {
    const count = patch.repeatAheadCount
    patch.repeatAheadCount = Number.isInteger(count) && (count as number) >= 0 && (count as number) <= 100 ? count : 0
  }

  const current = todo as unknown as Record<string, unknown>
  // Empty span lists and absent ones are the same: the record leaves both out.
  for (const key of ['titleFormats', 'titleReferences'])
    if (Array.isArray(patch[key]) && (patch[key] as unknown[]).length === 0 && !(current[key] as unknown[] | undefined)?.length) delete patch[key]
  const stored = (key: string) => (key === 'scheduleHasTime' ? current[key] === true : current[key])
  const changed = Object.keys(patch).filter((key) => !sameJson(stored(key), patch[key]))
  return { fields: patch, changed, done, completedAt, addedReferences, refused: false }
}
