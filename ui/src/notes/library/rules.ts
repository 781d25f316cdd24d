// The library page as plain data: which cards a page shows under a search, what a card says, where a
// dropped card lands, what a bulk action covers and how an export file is named.
import type { CategoryRecord } from '../../model/records'
import { isTimelineNote } from '../../model/rich-note/timeline'
import { levelCards, type NoteGroup, type NoteLibraryData } from '../../stores/app/rules/note-library'
import { sharedNoteTexts, type NoteTextCache } from '../../stores/app/rules/search-text'
import { LIBRARY_TEXTS as T } from './texts'

export type LibraryView = 'titles' | 'preview' | 'list'
export const LIBRARY_VIEWS: readonly LibraryView[] = ['titles', 'preview', 'list']
export const libraryView = (value: unknown): LibraryView => (value === 'titles' || value === 'list' ? value : 'preview')

// What the privacy lock says of groups and notes, read from the snapshot's privacy status.
export interface PrivacyView {
  protectedGroupIds: readonly string[]
  unlockedGroupIds: readonly string[]
  timelineNoteIds: readonly string[]
  allNotes: boolean
  inheritedGroupByNote: Readonly<Record<string, string>>
}

const ids = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [])

export function privacyView(status: unknown): PrivacyView {
  const s = status && typeof status === 'object' ? (status as Record<string, unknown>) : {}
  const inherited = s.inheritedGroupByNote && typeof s.inheritedGroupByNote === 'object' ? (s.inheritedGroupByNote as Record<string, string>) : {}
  return {
    protectedGroupIds: ids(s.protectedGroupIds),
    unlockedGroupIds: ids(s.unlockedGroupIds),
    timelineNoteIds: ids(s.timelineNoteIds),
    allNotes: s.allNotes === true,
    inheritedGroupByNote: inherited,
  }
}

export const groupProtected = (p: PrivacyView, id: string) => p.protectedGroupIds.includes(id)
export const groupIsLocked = (p: PrivacyView, id: string) => groupProtected(p, id) && !p.unlockedGroupIds.includes(id)
export const noteLocked = (note: CategoryRecord) => note.privacyLocked === true
export const noteProtected = (note: CategoryRecord) => note.privacyProtected === true || note.privacyLocked === true
export const isTimeline = (note: CategoryRecord, p: PrivacyView) => isTimelineNote(note.content) || p.timelineNoteIds.includes(note.id)

// The lower-cased searchable text of a note, from the texts the search page reads too; nothing of a
// locked note's content.
export const noteSearchText = (note: CategoryRecord, texts: NoteTextCache = sharedNoteTexts) => (noteLocked(note) ? '' : texts.texts(note).lower)

export type PageCard =
  | { kind: 'group'; id: string; group: NoteGroup; noteCount: number }
  | { kind: 'note'; id: string; note: CategoryRecord; groupName: string | null }

export interface PageSection {
  key: 'groups' | 'notes' | 'group'
  title: string
  cards: PageCard[]
}

export interface PageInput {
  data: NoteLibraryData
  groupId: string | null
  // The active notes, or the same by id.
  notes: readonly CategoryRecord[] | ReadonlyMap<string, CategoryRecord>
  query: string
  // Where notes' texts are extracted once per content; the window's shared cache unless given.
  texts?: NoteTextCache
}

export const normalQuery = (query: string) => query.trim().toLowerCase()

// The sections of a page, empty ones left out. At the root a search also finds notes inside groups.
export function pageSections(input: PageInput): PageSection[] {
  const { data, groupId } = input
  const q = normalQuery(input.query)
  const byId = Array.isArray(input.notes) ? new Map(input.notes.map((n) => [n.id, n])) : (input.notes as ReadonlyMap<string, CategoryRecord>)
  const active = new Set(byId.keys())
  const matches = (note: CategoryRecord) => !q || note.title.toLowerCase().includes(q) || noteSearchText(note, input.texts).includes(q)
  const counts = new Map<string, number>()
  for (const p of data.notes) if (p.groupId !== null && active.has(p.id)) counts.set(p.groupId, (counts.get(p.groupId) ?? 0) + 1)
  const groupsById = new Map(data.groups.map((g) => [g.id, g]))
  const noteCard = (id: string, groupName: string | null): PageCard[] => {
    const note = byId.get(id)
    return note && matches(note) ? [{ kind: 'note', id, note, groupName }] : []
  }
  const cards = levelCards(data, groupId, active)
  if (groupId !== null) return nonEmpty([{ key: 'group', title: '', cards: cards.flatMap((c) => noteCard(c.id, null)) }])
  const groups: PageCard[] = cards
    .filter((c) => c.kind === 'group')
    .map((c) => groupsById.get(c.id)!)
    .filter((g) => !q || g.name.toLowerCase().includes(q))
    .map((group) => ({ kind: 'group', id: group.id, group, noteCount: counts.get(group.id) ?? 0 }))
  const notes = cards.filter((c) => c.kind === 'note').flatMap((c) => noteCard(c.id, null))
  if (q) {
    for (const g of cards.filter((c) => c.kind === 'group')) {
      const name = groupsById.get(g.id)!.name
      for (const c of levelCards(data, g.id, active)) notes.push(...noteCard(c.id, name))
    }
  }
  return nonEmpty([
    { key: 'groups', title: T.groupsSection, cards: groups },
    { key: 'notes', title: q ? T.notesSection : T.ungroupedSection, cards: notes },
  ])
}

const nonEmpty = (sections: PageSection[]) => sections.filter((s) => s.cards.length > 0)

// The page as the lines a windowed list renders: each section's title, then its cards in rows of
// `columns`.
export type PageLine = { id: string; kind: 'title'; title: string } | { id: string; kind: 'cards'; section: PageSection['key']; cards: PageCard[] }

export function pageLines(sections: readonly PageSection[], columns: number): PageLine[] {
  const per = Math.max(1, Math.floor(columns))
  const lines: PageLine[] = []
  for (const section of sections) {
    if (section.title) lines.push({ id: `title:${section.key}`, kind: 'title', title: section.title })
    for (let at = 0; at < section.cards.length; at += per) lines.push({ id: `cards:${section.key}:${at / per}`, kind: 'cards', section: section.key, cards: section.cards.slice(at, at + per) })
  }
  return lines
}

// How many columns a grid of `repeat(auto-fill, minmax(min, 1fr))` with this gap has at this width.
export const gridColumns = (width: number, min: number, gap: number) => Math.max(1, Math.floor((width + gap) / (min + gap)))

export interface EntryLine {
  time: string
  hint: string
  text: string
}

const two = (n: number) => String(n).padStart(2, '0')

// An entry's time: the clock time when made today, else month.day; the hint is the full date and time.
export function entryTime(createdAt: string, now: Date): { time: string; hint: string } {
  const at = new Date(createdAt)
  if (Number.isNaN(at.getTime())) return { time: '', hint: '' }
  const clock = `${two(at.getHours())}:${two(at.getMinutes())}`
  const today = at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate()
  return { time: today ? clock : `${at.getMonth() + 1}.${at.getDate()}`, hint: `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${clock}` }
}

export type CardBody = { kind: 'none' } | { kind: 'summary'; text: string } | { kind: 'entries'; entries: EntryLine[] } | { kind: 'empty-timeline' }

// What a note card shows below its title.
export function cardBody(note: CategoryRecord, view: LibraryView, privacy: PrivacyView, now: Date, texts: NoteTextCache = sharedNoteTexts): CardBody {
  if (view === 'titles' || noteLocked(note)) return { kind: 'none' }
  const extracted = texts.texts(note)
  if (isTimeline(note, privacy)) {
    const entries = extracted.liveRecords.slice(0, 2).map((r) => ({ ...entryTime(r.createdAt, now), text: r.title }))
    return entries.length ? { kind: 'entries', entries } : { kind: 'empty-timeline' }
  }
  // The same summary the search results show: the text, else "[图片]" or "空白便签".
  return { kind: 'summary', text: extracted.summary }
}

export function groupBadge(privacy: PrivacyView, groupId: string): string {
  if (!groupProtected(privacy, groupId)) return ''
  return groupIsLocked(privacy, groupId) ? T.badge.groupLocked : T.badge.groupProtected
}

export const noteBadge = (note: CategoryRecord) => (noteLocked(note) ? T.badge.noteLocked : noteProtected(note) ? T.badge.noteProtected : '')

// The switch of several notes' own tabs: all on turns them off, anything else turns them all on.
export function noteTabsSwitch(noteIds: readonly string[], hidden: readonly string[]): { label: string; visible: boolean } {
  const all = noteIds.length > 0 && noteIds.every((id) => !hidden.includes(id))
  return all ? { label: T.noteTabsOff, visible: false } : { label: T.noteTabsOn, visible: true }
}

export interface Box {
  left: number
  top: number
  width: number
  height: number
}

export type DropPlace = 'inside' | 'before' | 'after'

// Where a card dropped at (x, y) over `target` goes, or null when that is no place for it.
export function dropPlace(moving: 'group' | 'note', target: 'group' | 'note', box: Box, x: number, y: number): DropPlace | null {
  if (box.width <= 0 || box.height <= 0) return null
  const fx = (x - box.left) / box.width
  const fy = (y - box.top) / box.height
  if (moving === 'note' && target === 'group') return fx >= 0.22 && fx <= 0.78 ? 'inside' : null
  if (moving !== target) return null
  if (fy < 0.2) return 'before'
  if (fy > 0.8) return 'after'
  return fx < 0.5 ? 'before' : 'after'
}

// A selection spelled out: the groups chosen and every note it covers (a group's notes included).
export function selectionScope(data: NoteLibraryData, selected: ReadonlySet<string>, activeIds: { has(id: string): boolean }): { groupIds: string[]; noteIds: string[] } {
  const groupIds = data.groups.filter((g) => selected.has(`group:${g.id}`)).map((g) => g.id)
  const groups = new Set(groupIds)
  const noteIds = data.notes
    .filter((p) => activeIds.has(p.id) && (selected.has(`note:${p.id}`) || (p.groupId !== null && groups.has(p.groupId))))
    .map((p) => p.id)
  return { groupIds, noteIds }
}

export function deleteQuestion(groups: number, notes: number): string {
  return (groups ? T.deleteGroups(groups) : '') + (notes ? T.deleteNotes(notes) : '')
}

// Characters a file name may not hold, control characters included.
const UNSAFE_FILE_CHARACTERS = /[<>:"/\\|?*\u0000-\u001f\u007f]/g

export function exportFileName(title: string | null, extension: string): string {
  if (title === null) return `${T.root}.${extension}`
  const safe = title.replace(UNSAFE_FILE_CHARACTERS, '_').trim()
  return `${safe || T.notesSection}.${extension}`
}

// A menu's position: at the point, kept inside the window with a margin.
export function placeMenu(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number, margin = 6) {
  const left = Math.max(margin, Math.min(x, windowWidth - width - margin))
  const top = Math.max(margin, Math.min(y, windowHeight - height - margin))
  return { left, top }
}

export interface MenuEntry {
  id: string
  label: string
  disabled?: boolean
  hint?: string
  danger?: boolean
}

export function groupMenu(privacy: PrivacyView, groupId: string, noteCount: number, privacyShown = true): MenuEntry[] {
  const lock: MenuEntry = groupProtected(privacy, groupId) ? { id: 'remove-group', label: T.unprotect } : { id: 'protect-group', label: T.protect }
  return [
    ...(privacyShown ? [lock] : []),
    { id: 'rename', label: T.rename },
    ...(noteCount > 0 ? [{ id: 'archive', label: T.archive }] : []),
    { id: 'delete', label: T.remove, danger: true },
  ]
}

export function noteMenu(note: CategoryRecord, groupId: string | null, privacy: PrivacyView, exportShown: boolean, privacyShown = true): MenuEntry[] {
  const entries: MenuEntry[] = []
  if (privacyShown && noteProtected(note)) {
    entries.push(noteLocked(note) ? { id: 'unlock', label: T.unlockNote } : { id: 'lock-note', label: T.lockNow })
    const hint = privacy.allNotes ? T.allProtected : privacy.inheritedGroupByNote[note.id] ? T.groupProtects : ''
    entries.push({ id: 'remove', label: T.unprotect, ...(hint ? { disabled: true, hint } : {}) })
  } else if (privacyShown) entries.push({ id: 'protect', label: T.protect })
  entries.push({ id: 'rename', label: T.rename })
  if (groupId !== null) entries.push({ id: 'ungroup', label: T.ungroup })
  entries.push({ id: 'copy', label: T.copy }, { id: 'move', label: T.move })
  if (exportShown) entries.push({ id: 'export', label: T.exportOne })
  entries.push({ id: 'archive', label: T.archive }, { id: 'delete', label: T.remove, danger: true })
  return entries
}

// A copy's title: the source cut to leave room for " 副本" (then " 副本2", " 副本3", …), the first that no
// live category bears.
export function copyTitle(source: string, taken: readonly string[]): string {
  const names = new Set(taken)
  for (let n = 1; ; n++) {
    const suffix = n === 1 ? ' 副本' : ` 副本${n}`
    const room = Math.max(0, 20 - [...suffix].length)
    const candidate = [...source].slice(0, room).join('') + suffix
    if (!names.has(candidate)) return candidate
  }
}
