// Links between to-dos, notes and timeline entries in the store: describing an object's links, adding
// and removing them one at a time with a save that is taken back when it fails, the links implied by
// references, and the one-time import of links found in old remarks.
import { isNote } from '../../model/categories'
import { toRaw } from 'vue'
import type { AppSnapshot, CategoryRecord, TitleReference, TodoRecord } from '../../model/records'
import { parseRichNote, type RichNode } from '../../model/remark'
import { loadLegacyTodoAssociations } from '../../shell/native-commands'
import type { StoreCore } from './core'
import { provideHooks } from './hooks'
import type { SaveLoop } from './save-loop'
import {
  ASSOCIATION_TEXTS,
  isValidObject,
  linkedKeys,
  linkLimitError,
  makePair,
  normaliseAssociations,
  objectKey,
  pairKey,
  type AssociationObject,
  type AssociationPair,
} from './rules/associations'
import { entryTitle, isTimelineDocument, parseTimeline, type TimelineEntry } from './rules/timeline'

export const IMPORT_DELAY_MS = 350
export const IMPORT_FAILURE_TEXT = '历史待办备注关联读取失败'

export interface LinkedObject extends AssociationObject {
  key: string
  title: string
  available: boolean
  isDone?: boolean
  locked?: boolean
  timeline?: boolean
  noteTitle?: string
}

type Side = 'edited' | 'other'

const referenceObject = (r: { noteId?: unknown; kind?: unknown; entryId?: unknown }): AssociationObject | null => {
  if (typeof r.noteId !== 'string') return null
  const object: AssociationObject =
    r.kind === 'todo' ? { id: r.noteId, kind: 'todo' } : typeof r.entryId === 'string' && r.entryId ? { id: r.noteId, kind: 'note', entryId: r.entryId } : { id: r.noteId, kind: 'note' }
  return isValidObject(object) ? object : null
}

// The attributes of every reference node of a stored rich text, in order, read without parsing it;
// null when some reference is written in another form (then only a full read tells).
const REFERENCE_MARK = '"noteReference"'
const REFERENCE_ATTRS = /"type":"noteReference","attrs":\{(?:[^{}"]|"(?:[^"\\]|\\.)*")*\}/g
export function referenceFingerprint(content: string): string | null {
  let count = 0
  for (let at = content.indexOf(REFERENCE_MARK); at !== -1; at = content.indexOf(REFERENCE_MARK, at + REFERENCE_MARK.length)) count++
  if (count === 0) return ''
  const found = content.match(REFERENCE_ATTRS) ?? []
  return found.length === count ? found.join('\n') : null
}

function richReferences(content: unknown, into: AssociationObject[]): void {
  const walk = (node: RichNode | undefined) => {
    if (!node || typeof node !== 'object') return
    if (node.type === 'noteReference' && node.attrs) {
      const object = referenceObject(node.attrs)
      if (object) into.push(object)
    }
    if (Array.isArray(node.content)) node.content.forEach(walk)
  }
  walk(parseRichNote(content) ?? undefined)
}

const referencesOf = (list: unknown, into: AssociationObject[]) => {
  if (!Array.isArray(list)) return
  for (const r of list as TitleReference[]) {
    const object = r && typeof r === 'object' ? referenceObject(r) : null
    if (object) into.push(object)
  }
}

// The links a note's title and content imply: for a timeline note, each entry's links.
export function noteImpliedLinks(note: CategoryRecord): [AssociationObject, AssociationObject][] {
  const links: [AssociationObject, AssociationObject][] = []
  const self: AssociationObject = { id: note.id, kind: 'note' }
  const own: AssociationObject[] = []
  referencesOf(note.titleReferences, own)
  if (isTimelineDocument(note.content)) {
    for (const entry of parseTimeline(note.content).entries) {
      const from: AssociationObject = { id: note.id, kind: 'note', entryId: entry.id }
      if (!isValidObject(from)) continue
      const targets: AssociationObject[] = []
      if (typeof entry.linkedTodoId === 'string') targets.push({ id: entry.linkedTodoId, kind: 'todo' })
      referencesOf(entry.titleReferences, targets)
      referencesOf(entry.noteReferences, targets)
      richReferences(entry.richContent, targets)
      for (const target of targets) if (isValidObject(target)) links.push([from, target])
    }
  } else richReferences(note.content, own)
  for (const target of own) links.push([self, target])
  return links
}

export function todoImpliedLinks(todo: TodoRecord): [AssociationObject, AssociationObject][] {
  if (!Array.isArray(todo.titleReferences) || !todo.titleReferences.length) return []
  const targets: AssociationObject[] = []
  referencesOf(todo.titleReferences, targets)
  const self: AssociationObject = { id: todo.id, kind: 'todo' }
  return isValidObject(self) ? targets.map((t) => [self, t]) : []
}

// Adds the missing pairs of `links` to `pairs` in place; a removal mark counts as present, so that a
// link the user took away is not brought back by a reference. Answers how many were added. `known`
// holds the keys of `pairs` where a caller adds many lists in turn; it is kept current.
export function addImplied(
  pairs: AssociationPair[],
  links: readonly [AssociationObject, AssociationObject][],
  known: Set<string> = new Set(pairs.map(pairKey)),
): number {
  let added = 0
  for (const [a, b] of links) {
    if (objectKey(a) === objectKey(b)) continue
    const pair = makePair(a, b)
    const key = pairKey(pair)
    if (known.has(key)) continue
    known.add(key)
    pairs.push(pair)
    added++
  }
  return added
}

export function normaliseStoredAssociations(stored: unknown, snapshot: AppSnapshot): AssociationPair[] {
  const pairs = normaliseAssociations(stored)
  const known = new Set(pairs.map(pairKey))
  for (const todo of snapshot.todos) if (!todo.deletedAt) addImplied(pairs, todoImpliedLinks(todo), known)
  for (const note of snapshot.categories) if (isNote(note) && !note.deletedAt && !note.privacyLocked) addImplied(pairs, noteImpliedLinks(note), known)
  return pairs
}

export function createAssociationsModule(core: StoreCore, saves: SaveLoop) {
  const { snapshot, mutationsAllowed, ready, dataTransferBusy, env, profile, lastError } = core
  const settings = () => snapshot.value.settings
  const borrowed = () => env.windowKind !== 'main'
  let queue: Promise<unknown> = Promise.resolve()
  let importTimer: ReturnType<typeof setTimeout> | null = null
  let importToken = 0
  const titleCache = new Map<string, { content: string; titles: Map<string, string> }>()
  const registered = new Map<string, { references: string; titles: unknown; pairs: AssociationPair[] }>()

  const pairs = (): AssociationPair[] => {
    const stored = settings().objectAssociations
    return Array.isArray(stored) ? (stored as AssociationPair[]) : []
  }
  const store = (next: AssociationPair[]) => {
    if (next.length) settings().objectAssociations = next
    else delete settings().objectAssociations
  }
  const { findTodo } = core
  const findNote = (id: string) => snapshot.value.categories.find((c) => c.id === id && isNote(c))
  const privacy = () => (snapshot.value.privacy && typeof snapshot.value.privacy === 'object' ? (snapshot.value.privacy as Record<string, unknown>) : {})
  const isTimelineNote = (note: CategoryRecord) =>
    isTimelineDocument(note.content) || (Array.isArray(privacy().timelineNoteIds) && (privacy().timelineNoteIds as unknown[]).includes(note.id))

  function entryTitles(note: CategoryRecord): Map<string, string> {
    const cached = titleCache.get(note.id)
    if (cached && cached.content === note.content) return cached.titles
    const titles = new Map<string, string>()
    for (const entry of parseTimeline(note.content).entries as TimelineEntry[]) titles.set(entry.id, entryTitle(entry) || '未命名记录')
    titleCache.set(note.id, { content: note.content, titles })
    return titles
  }

  function describe(object: AssociationObject): LinkedObject {
    const key = objectKey(object)
    if (object.kind === 'todo') {
      const todo = findTodo(object.id)
      if (!todo) return { ...object, key, title: '已删除的待办', available: false }
      if (todo.deletedAt) return { ...object, key, title: '回收站中的待办', available: false }
      return { ...object, key, title: todo.title, isDone: todo.isDone, available: true }
    }
    const note = findNote(object.id)
    const locked = note?.privacyLocked === true
    if (object.entryId) {
      if (!note || note.deletedAt) return { ...object, key, title: '已删除的记录', available: false, timeline: true, locked }
      const base = { ...object, key, noteTitle: note.title, timeline: true, locked }
      if (locked) return { ...base, title: '锁定的时间轴记录', available: true }
      const title = entryTitles(note).get(object.entryId)
      return title === undefined ? { ...base, title: '已删除的记录', available: false } : { ...base, title, available: true }
    }
    if (!note) return { ...object, key, title: '已删除的便签', available: false }
    if (note.deletedAt) return { ...object, key, title: '回收站中的便签', available: false }
    return { ...object, key, title: note.title, locked, timeline: isTimelineNote(note), available: true }
  }

  function associationsFor(object: AssociationObject): LinkedObject[] {
    if (!isValidObject(object)) return []
    if (object.kind === 'note' && findNote(object.id)?.privacyLocked) return []
    return [...linkedKeys(objectKey(object), pairs(), snapshot.value.todos).values()].map(describe)
  }

  function nameOf(object: AssociationObject): string {
    if (object.kind === 'todo') return findTodo(object.id)?.title ?? ''
    const note = findNote(object.id)
    if (!note) return ''
    if (!object.entryId) return note.title
    const title = note.privacyLocked ? '' : (entryTitles(note).get(object.entryId) ?? '')
    return [note.title, title].filter(Boolean).join(' › ')
  }

  // The check text for an object on one side of an edit, or '' when it is usable.
  function checkObject(object: AssociationObject, side: Side): string {
    if (object.kind === 'todo') {
      const todo = findTodo(object.id)
      return todo && !todo.deletedAt ? '' : ASSOCIATION_TEXTS.todoGone
    }
    const note = findNote(object.id)
    if (!note || note.deletedAt) return ASSOCIATION_TEXTS.noteGone
    if (side === 'edited' && (note.isArchived || (note.privacyLocked && !object.entryId))) return ASSOCIATION_TEXTS.noteGone
    if (object.entryId) {
      if (note.privacyLocked) return ASSOCIATION_TEXTS.unlockFirst
      if (!entryTitles(note).has(object.entryId)) return ASSOCIATION_TEXTS.entryGone
    }
    return ''
  }

  const limitError = (from: AssociationObject, targets: readonly AssociationObject[]) => linkLimitError(from, targets, pairs(), snapshot.value.todos, nameOf)

  // Adds the pairs between `from` and `targets` that are not stored yet; answers how many.
  function addLinks(links: readonly [AssociationObject, AssociationObject][]): number {
    if (borrowed() || links.length === 0) return 0
    const next = [...pairs()]
    const added = addImplied(next, links)
    if (!added) return 0
    store(next)
    if (mutationsAllowed.value) saves.scheduleSave(0)
    return added
  }

  function enqueue<T>(task: () => Promise<T>): Promise<T> {
    const run = queue.then(task, task)
    queue = run.catch(() => undefined)
    return run
  }

  function change(a: AssociationObject, b: AssociationObject, removed: boolean): Promise<void> {
    const token = profile.token
    const generation = settings().migrationGeneration
    return enqueue(async () => {
      if (!isValidObject(a) || !isValidObject(b) || objectKey(a) === objectKey(b)) throw new Error(ASSOCIATION_TEXTS.invalidPair)
      if (profile.token !== token || settings().migrationGeneration !== generation) throw new Error(ASSOCIATION_TEXTS.switched)
      if (!ready.value || !mutationsAllowed.value || dataTransferBusy.value || borrowed()) throw new Error(ASSOCIATION_TEXTS.unavailable)
      const failure = checkObject(a, 'edited') || (removed ? '' : checkObject(b, 'other'))
      if (failure) throw new Error(failure)
      if (!removed) {
        const limit = limitError(a, [b])
        if (limit) throw new Error(limit)
      }
      const pair = makePair(a, b, removed)
      const key = pairKey(pair)
      const list = pairs()
      const index = list.findIndex((p) => pairKey(p) === key)
      const before = index >= 0 ? list[index]! : null
      if ((before?.removed ?? true) === removed) return
      const next = [...list]
      if (index >= 0) next[index] = pair
      else next.push(pair)
      store(next)
      await saves.saveNow(true)
      if (profile.token !== token || settings().migrationGeneration !== generation) throw new Error(ASSOCIATION_TEXTS.switched)
      if (!saves.hasUnsavedContentChanges()) return
      const current = pairs()
      const at = current.findIndex((p) => pairKey(p) === key)
      if (at >= 0 && toRaw(current[at]) === pair) {
        const restored = [...current]
        if (before) restored[at] = before
        else restored.splice(at, 1)
        store(restored)
      }
      throw new Error(lastError.value || ASSOCIATION_TEXTS.notSaved)
    })
  }

  const addAssociation = (a: AssociationObject, b: AssociationObject) => change(a, b, false)
  const removeAssociation = (a: AssociationObject, b: AssociationObject) => change(a, b, true)

  function registerLegacyTodoAssociations(todoId: string, objects: readonly unknown[]): void {
    const todo = findTodo(todoId)
    if (!todo || !Array.isArray(objects)) return
    const self: AssociationObject = { id: todoId, kind: 'todo' }
    addLinks(objects.filter(isValidObject).map((o) => [self, o] as [AssociationObject, AssociationObject]))
  }

  const referenceTargets = (references: readonly unknown[], source: unknown): AssociationObject[] => {
    const targets: AssociationObject[] = []
    referencesOf(references, targets)
    if (source && typeof source === 'object') {
      const s = source as { noteId?: unknown; entryId?: unknown }
      const entry = referenceObject({ noteId: s.noteId, entryId: s.entryId })
      if (entry) targets.push(entry)
    }
    return targets
  }

  // A note's references were registered again (it was unlocked): answers whether links were added.
  function registerNoteReferences(noteId: string): boolean {
    const note = findNote(noteId)
    if (!note || note.privacyLocked) return false
    // Typing changes the content at every key; while its references, its title's and the stored
    // pairs are what they were, the links they imply are already there.
    const references = typeof note.content === 'string' && !isTimelineDocument(note.content) ? referenceFingerprint(note.content) : null
    const last = registered.get(noteId)
    if (references !== null && last && last.references === references && last.titles === note.titleReferences && last.pairs === pairs()) return false
    const added = addLinks(noteImpliedLinks(note)) > 0
    if (references !== null && !borrowed()) registered.set(noteId, { references, titles: note.titleReferences, pairs: pairs() })
    else registered.delete(noteId)
    return added
  }

  function cancelImport(): void {
    if (importTimer !== null) clearTimeout(importTimer)
    importTimer = null
    importToken++
  }

  async function runImport(token: number): Promise<void> {
    let found: unknown
    try {
      found = await loadLegacyTodoAssociations()
    } catch (error) {
      console.error(IMPORT_FAILURE_TEXT, error)
      return
    }
    if (token !== importToken || settings().objectAssociationRemarksImported) return
    const links: [AssociationObject, AssociationObject][] = []
    for (const item of Array.isArray(found) ? found : []) {
      const { todoId, targets } = (item ?? {}) as { todoId?: unknown; targets?: unknown }
      if (typeof todoId !== 'string' || !findTodo(todoId) || !Array.isArray(targets)) continue
      for (const target of targets) if (isValidObject(target)) links.push([{ id: todoId, kind: 'todo' }, target])
    }
    const next = [...pairs()]
    const added = addImplied(next, links)
    if (added) store(next)
    settings().objectAssociationRemarksImported = true
    // With nothing found the flag travels with the next save: a restore is followed by no save of its own.
    if (added && mutationsAllowed.value) saves.scheduleSave(0)
  }

  function scheduleAssociationImport(): void {
    cancelImport()
    if (borrowed() || settings().objectAssociationRemarksImported || snapshot.value.todos.length === 0) return
    const token = importToken
    importTimer = setTimeout(() => {
      importTimer = null
      void runImport(token)
    }, IMPORT_DELAY_MS)
  }

  function install(): void {
    provideHooks(core.effects, 'associations', {
      checkAssociationLimits: (todoId, references, source) => {
        const error = limitError({ id: todoId, kind: 'todo' }, referenceTargets(references, source))
        if (error) throw new Error(error)
      },
      registerAssociations: (todo) => {
        if (!todo.deletedAt) addLinks(todoImpliedLinks(todo))
      },
      noteReferencesChanged: (note) => {
        registerNoteReferences(note.id)
      },
      afterLoad: (loaded) => {
        if (loaded) scheduleAssociationImport()
      },
      unloading: reset,
    })
  }

  function reset(): void {
    cancelImport()
    queue = Promise.resolve()
    titleCache.clear()
    registered.clear()
  }

  return {
    associationsFor,
    addAssociation,
    removeAssociation,
    registerLegacyTodoAssociations,
    // Used by the other store areas, not by views.
    internal: { install, reset, registerNoteReferences, scheduleAssociationImport, checkObject, limitError, addLinks, nameOf },
  }
}

export type AssociationsModule = ReturnType<typeof createAssociationsModule>
