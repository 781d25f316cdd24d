// The note library (groups and each note's placement) and the side rail's items, which mix notes,
// custom to-do list tabs and note group tabs.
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
    .filter((n) => n.kind === 0)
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
