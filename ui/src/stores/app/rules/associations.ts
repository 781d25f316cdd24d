// Links between to-dos, notes and timeline entries in `settings.objectAssociations`: keys, stored pairs
// with removal marks, and the five-link limit.
import type { TodoRecord } from '../../../model/records'

export type ObjectKind = 'note' | 'todo'
export interface AssociationObject {
  id: string
  kind: ObjectKind
  entryId?: string
}
export interface AssociationPair {
  left: AssociationObject
  right: AssociationObject
  removed: boolean
}

export const LINK_LIMIT = 5
export const ASSOCIATION_TEXTS = {
  tooMany: '最多关联 5 项，请先移除一项',
  invalidPair: '请选择不同的有效关联对象',
  switched: '数据已切换，请重新打开',
  unavailable: '当前无法修改关联',
  todoGone: '待办已不可用',
  noteGone: '便签已不可用或不可编辑',
  unlockFirst: '请先解锁时间轴便签',
  entryGone: '找不到这条时间轴记录',
  notSaved: '关联尚未保存，请稍后重试',
} as const

const OBJECT_ID = /^[A-Za-z0-9_-]{1,160}$/
const OCCURRENCE_ID = /^occ:[^:]+:\d{4}-\d{2}-\d{2}$/

export function isValidObject(value: unknown): value is AssociationObject {
  if (!value || typeof value !== 'object') return false
  const o = value as Record<string, unknown>
  if (o.kind !== 'note' && o.kind !== 'todo') return false
  if (typeof o.id !== 'string') return false
  const idOk = OBJECT_ID.test(o.id) || (o.kind === 'todo' && OCCURRENCE_ID.test(o.id))
  if (!idOk) return false
  if (o.entryId === undefined || o.entryId === null || o.entryId === '') return true
  return o.kind === 'note' && typeof o.entryId === 'string' && OBJECT_ID.test(o.entryId)
}

export function cleanObject(o: AssociationObject): AssociationObject {
  return o.kind === 'note' && o.entryId ? { id: o.id, kind: o.kind, entryId: o.entryId } : { id: o.id, kind: o.kind }
}

export const objectKey = (o: AssociationObject) => `${o.kind}:${o.id}${o.kind === 'note' && o.entryId ? `:${o.entryId}` : ''}`

// The pair in stored order: the smaller key on the left.
export function makePair(a: AssociationObject, b: AssociationObject, removed = false): AssociationPair {
  const [left, right] = objectKey(a) <= objectKey(b) ? [a, b] : [b, a]
  return { left: cleanObject(left), right: cleanObject(right), removed }
}

export const pairKey = (pair: Pick<AssociationPair, 'left' | 'right'>) => `${objectKey(pair.left)}\u0000${objectKey(pair.right)}`

export function normaliseAssociations(stored: unknown): AssociationPair[] {
  const byKey = new Map<string, AssociationPair>()
  for (const entry of Array.isArray(stored) ? stored : []) {
    if (!entry || typeof entry !== 'object') continue
    const { left, right, removed } = entry as Record<string, unknown>
    if (!isValidObject(left) || !isValidObject(right)) continue
    const pair = makePair(left, right, removed === true)
    const key = pairKey(pair)
    if (objectKey(pair.left) === objectKey(pair.right)) continue
    byKey.set(key, pair)
  }
  return [...byKey.values()]
}

// The objects linked to `key` by live pairs, plus a to-do's source entry, which is implied and never stored.
export function linkedKeys(key: string, pairs: readonly AssociationPair[], todos: readonly TodoRecord[]): Map<string, AssociationObject> {
  const linked = new Map<string, AssociationObject>()
  for (const pair of pairs) {
    if (pair.removed) continue
    const [l, r] = [objectKey(pair.left), objectKey(pair.right)]
    if (l === key) linked.set(r, pair.right)
    else if (r === key) linked.set(l, pair.left)
  }
  for (const todo of todos) {
    const source = todo.sourceTimelineRecord
    if (!source || todo.deletedAt) continue
    const entry: AssociationObject = { id: source.noteId, kind: 'note', entryId: source.entryId }
    const todoObject: AssociationObject = { id: todo.id, kind: 'todo' }
    if (objectKey(todoObject) === key) linked.set(objectKey(entry), entry)
    else if (objectKey(entry) === key) linked.set(objectKey(todoObject), todoObject)
  }
  return linked
}

// The limit text when linking `from` to `targets` would give some object more than five links, else ''.
export function linkLimitError(
  from: AssociationObject,
  targets: readonly AssociationObject[],
  pairs: readonly AssociationPair[],
  todos: readonly TodoRecord[],
  nameOf: (o: AssociationObject) => string,
): string {
  const fromKey = objectKey(from)
  const current = linkedKeys(fromKey, pairs, todos)
  const fresh = new Map<string, AssociationObject>()
  for (const target of targets) {
    const key = objectKey(target)
    if (key !== fromKey && !current.has(key)) fresh.set(key, target)
  }
  if (fresh.size === 0) return ''
  if (current.size + fresh.size > LINK_LIMIT) return ASSOCIATION_TEXTS.tooMany
  for (const [key, target] of fresh) {
    if (linkedKeys(key, pairs, todos).size < LINK_LIMIT) continue
    const name = nameOf(target)
    return `所选对象已关联 5 项。请先在${name ? `「${name}」` : '该对象'}中移除一项关联，或选择其他对象。`
  }
  return ''
}
