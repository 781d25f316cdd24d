// The note library (groups and each note's placement) and the side rail's items, which mix notes,
// custom to-do list tabs and note group tabs.
import { isNote } from '../../../model/categories'
import type { CategoryRecord, Settings } from '../../../model/records'

export interface NoteGroup {
  id: string
  name: string
  sortOrder: number
  createdAt: string
  updatedAt: string
}
export interface NotePlacement {
  id: string
  groupId: string | null
  sortOrder: number
}
export interface NoteLibraryData {
  version: 1
  groups: NoteGroup[]
  notes: NotePlacement[]
}
export interface ListRailTab {
  listId: string
  afterNoteId: string | null
}
export interface GroupRailTab {
  groupId: string
  afterKey: string | null
}

export const GROUP_NAME_LIMIT = 20
export const GROUP_TEXTS = { blank: '请输入分组名称', long: '分组名称最多 20 个字符', duplicate: '已有同名分组，请换一个名称' } as const

const record = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {})
const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : [])
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

export function normaliseNoteLibrary(stored: unknown, notes: readonly CategoryRecord[]): NoteLibraryData {
  const data = record(stored)
  const groups: NoteGroup[] = []
  const seen = new Set<string>()
  list(data.groups).forEach((g, index) => {
    if (typeof g.id !== 'string' || !g.id || seen.has(g.id)) return
    const name = typeof g.name === 'string' ? g.name.trim() : ''
    if (!name) return
    seen.add(g.id)
    groups.push({
      id: g.id,
      name: [...name].slice(0, GROUP_NAME_LIMIT).join(''),
      sortOrder: finite(g.sortOrder) ? g.sortOrder : index,
      createdAt: typeof g.createdAt === 'string' ? g.createdAt : '',
      updatedAt: typeof g.updatedAt === 'string' ? g.updatedAt : '',
    })
  })
  const stored_ = new Map<string, Record<string, unknown>>()
  for (const p of list(data.notes)) if (typeof p.id === 'string' && !stored_.has(p.id)) stored_.set(p.id, p)
  const placements = notes
    .filter(isNote)
    .map((note, index): NotePlacement => {
      const p = stored_.get(note.id)
      const groupId = p && typeof p.groupId === 'string' && seen.has(p.groupId) ? p.groupId : null
      const sortOrder = p && finite(p.sortOrder) ? p.sortOrder : finite(note.sortOrder) ? note.sortOrder : index
      return { id: note.id, groupId, sortOrder }
    })
  return { version: 1, groups, notes: placements }
}

export function normaliseGroupRailTabs(stored: unknown, groupIds: ReadonlySet<string>): GroupRailTab[] {
  const seen = new Set<string>()
  return list(stored)
    .filter((t) => typeof t.groupId === 'string' && groupIds.has(t.groupId) && !seen.has(t.groupId) && !!seen.add(t.groupId))
    .map((t) => ({ groupId: t.groupId as string, afterKey: typeof t.afterKey === 'string' ? t.afterKey : null }))
}

export function groupNameError(name: string, groups: readonly NoteGroup[], exceptId?: string): string {
  const trimmed = typeof name === 'string' ? name.trim() : ''
  if (!trimmed) return GROUP_TEXTS.blank
  if ([...trimmed].length > GROUP_NAME_LIMIT) return GROUP_TEXTS.long
  const wanted = trimmed.normalize('NFC').toLocaleLowerCase()
  if (groups.some((g) => g.id !== exceptId && g.name.normalize('NFC').toLocaleLowerCase() === wanted)) return GROUP_TEXTS.duplicate
  return ''
}

export const railKey = {
  note: (id: string) => `note:${id}`,
  list: (id: string) => `list:${id}`,
  group: (id: string) => `group:${id}`,
}

// Rail keys in order: list tabs placed at the front or after a missing note first, then each note
// with the list tabs after it; group tabs follow their `afterKey` (chaining depth first) or go first.
export function railKeys(activeNoteIds: readonly string[], listTabs: readonly ListRailTab[], groupTabs: readonly GroupRailTab[]): string[] {
  const notes = new Set(activeNoteIds)
  const base: string[] = listTabs.filter((t) => !t.afterNoteId || !notes.has(t.afterNoteId)).map((t) => railKey.list(t.listId))
  for (const id of activeNoteIds) {
    base.push(railKey.note(id))
    for (const t of listTabs) if (t.afterNoteId === id) base.push(railKey.list(t.listId))
  }
  const groupKeys = new Set(groupTabs.map((t) => railKey.group(t.groupId)))
  const known = new Set([...base, ...groupKeys])
  const after = new Map<string | null, string[]>()
  for (const t of groupTabs) {
    const anchor = t.afterKey && known.has(t.afterKey) && t.afterKey !== railKey.group(t.groupId) ? t.afterKey : null
    after.set(anchor, [...(after.get(anchor) ?? []), railKey.group(t.groupId)])
  }
  const out: string[] = []
  const placed = new Set<string>()
  const place = (key: string) => {
    if (placed.has(key)) return
    placed.add(key)
    out.push(key)
    for (const next of after.get(key) ?? []) place(next)
  }
  for (const key of after.get(null) ?? []) place(key)
  for (const key of base) place(key)
  for (const key of groupKeys) place(key)
  return out
}

// After a move: each list tab follows the nearest note before it, each group tab the item before it.
export function anchorsFromOrder(keys: readonly string[]): { lists: ListRailTab[]; groups: GroupRailTab[] } {
  const lists: ListRailTab[] = []
  const groups: GroupRailTab[] = []
  let lastNote: string | null = null
  keys.forEach((key, index) => {
    if (key.startsWith('note:')) lastNote = key.slice(5)
    else if (key.startsWith('list:')) lists.push({ listId: key.slice(5), afterNoteId: lastNote })
    else if (key.startsWith('group:')) groups.push({ groupId: key.slice(6), afterKey: index > 0 ? keys[index - 1]! : null })
  })
  return { lists, groups }
}

export const listRailTabs = (settings: Settings): ListRailTab[] =>
  list(settings.todoListRailTabs)
    .filter((t) => typeof t.listId === 'string')
    .map((t) => ({ listId: t.listId as string, afterNoteId: typeof t.afterNoteId === 'string' ? t.afterNoteId : null }))

export const groupRailTabs = (settings: Settings): GroupRailTab[] =>
  list(settings.noteGroupRailTabs)
    .filter((t) => typeof t.groupId === 'string')
    .map((t) => ({ groupId: t.groupId as string, afterKey: typeof t.afterKey === 'string' ? t.afterKey : null }))

export interface LibraryCard {
  kind: 'group' | 'note'
  id: string
  sortOrder: number
}

// One level of the library: its groups (top level only) and its active notes, by `sortOrder`, then id.
export function levelCards(data: NoteLibraryData, groupId: string | null, activeNoteIds: ReadonlySet<string>): LibraryCard[] {
  const cards: LibraryCard[] = [
    ...(groupId === null ? data.groups.map((g): LibraryCard => ({ kind: 'group', id: g.id, sortOrder: g.sortOrder })) : []),
    ...data.notes.filter((p) => p.groupId === groupId && activeNoteIds.has(p.id)).map((p): LibraryCard => ({ kind: 'note', id: p.id, sortOrder: p.sortOrder })),
  ]
  return cards.sort((a, b) => a.sortOrder - b.sortOrder || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
}

// The note placed at the end of the target level; null when the group or the note is unknown.
export function moveNoteToLevel(data: NoteLibraryData, noteId: string, groupId: string | null): NoteLibraryData | null {
  if (groupId !== null && !data.groups.some((g) => g.id === groupId)) return null
  if (!data.notes.some((p) => p.id === noteId)) return null
  const level = [...data.notes.filter((p) => p.groupId === groupId && p.id !== noteId), ...(groupId === null ? data.groups : [])]
  const sortOrder = Math.max(0, ...level.map((e) => e.sortOrder)) + 1
  return { ...data, notes: data.notes.map((p) => (p.id === noteId ? { id: noteId, groupId, sortOrder } : p)) }
}

// Moves a card next to another of the same level, numbering the whole level 0, 1, 2 and so on.
export function reorderLevel(
  data: NoteLibraryData,
  groupId: string | null,
  id: string,
  targetId: string,
  placement: 'before' | 'after',
  activeNoteIds: ReadonlySet<string>,
): NoteLibraryData | null {
  if (id === targetId) return null
  const cards = levelCards(data, groupId, activeNoteIds)
  const moving = cards.find((c) => c.id === id)
  if (!moving || !cards.some((c) => c.id === targetId)) return null
  const order = cards.filter((c) => c !== moving)
  order.splice(order.findIndex((c) => c.id === targetId) + (placement === 'after' ? 1 : 0), 0, moving)
  const position = new Map(order.map((c, index) => [`${c.kind}:${c.id}`, index]))
  return {
    ...data,
    groups: data.groups.map((g) => (position.has(`group:${g.id}`) ? { ...g, sortOrder: position.get(`group:${g.id}`)! } : g)),
    notes: data.notes.map((p) => (position.has(`note:${p.id}`) ? { ...p, sortOrder: position.get(`note:${p.id}`)! } : p)),
  }
}

// The groups removed; their notes go to the end of the top level in their former order.
export function removeGroups(data: NoteLibraryData, groupIds: ReadonlySet<string>): NoteLibraryData {
  const top = [...data.notes.filter((p) => p.groupId === null), ...data.groups.filter((g) => !groupIds.has(g.id))]
  let next = Math.max(0, ...top.map((e) => e.sortOrder))
  const freed = data.notes.filter((p) => p.groupId !== null && groupIds.has(p.groupId)).sort((a, b) => a.sortOrder - b.sortOrder)
  const moved = new Map(freed.map((p) => [p.id, ++next]))
  return {
    ...data,
    groups: data.groups.filter((g) => !groupIds.has(g.id)),
    notes: data.notes.map((p) => (moved.has(p.id) ? { id: p.id, groupId: null, sortOrder: moved.get(p.id)! } : p)),
  }
}

// A group is locked when the privacy state protects it and has not unlocked it.
export function groupLocked(privacy: unknown, groupId: string): boolean {
  const state = record(privacy)
  const protectedIds = Array.isArray(state.protectedGroupIds) ? state.protectedGroupIds : []
  const unlockedIds = Array.isArray(state.unlockedGroupIds) ? state.unlockedGroupIds : []
  return protectedIds.includes(groupId) && !unlockedIds.includes(groupId)
}
