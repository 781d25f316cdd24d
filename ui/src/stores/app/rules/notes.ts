// Order and states of notes (categories of kind 0): the active, archived and trashed lists, renumbering,
// and the place a note returns to.
import { isNote } from '../../../model/categories'
import type { CategoryRecord } from '../../../model/records'

export const NOTE_TITLE_LIMIT = 20
export const NOTE_TEXTS = {
  gone: '此页签已不存在，请重新打开后再试',
  blank: '请输入便签名称',
  long: '名称最多 20 个字符',
  readOnly: '当前为只读状态，暂时不能修改名称',
  locked: '请先解锁便签后再修改名称',
  duplicate: '已有同名页签，请换一个名称',
  referenceMissing: '找不到这张便签，可能已被永久删除或尚未同步',
  referenceTrashed: '便签已移入回收站，恢复后可以继续打开',
  entryMissing: '找不到这条时间轴记录，可能已删除',
  notSaved: '当前便签尚未保存，请稍后重试',
  accountSwitched: '账号已切换，请重新打开便签',
  unavailable: '这张便签已不可用',
} as const

const text = (value: unknown) => (typeof value === 'string' ? value : '')
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0)
export const isActiveNote = (c: CategoryRecord) => isNote(c) && !c.isArchived && !c.deletedAt

export function activeNotes(categories: readonly CategoryRecord[]): CategoryRecord[] {
  return categories
    .filter(isActiveNote)
    .sort((a, b) => (b.railPinOrder > 0 ? b.railPinOrder : 0) - (a.railPinOrder > 0 ? a.railPinOrder : 0) || a.sortOrder - b.sortOrder || byText(text(a.createdAt), text(b.createdAt)))
}

export const archivedNotes = (categories: readonly CategoryRecord[]) =>
  categories.filter((c) => isNote(c) && c.isArchived && !c.deletedAt).sort((a, b) => byText(text(b.archivedAt), text(a.archivedAt)))

export const trashedNotes = (categories: readonly CategoryRecord[]) =>
  categories.filter((c) => isNote(c) && !!c.deletedAt).sort((a, b) => byText(text(b.deletedAt), text(a.deletedAt)))

// Gives the active notes, in the order given, `sortOrder` 1, 2, 3 and so on.
export function renumber(notes: readonly CategoryRecord[]): void {
  notes.forEach((note, index) => (note.sortOrder = index + 1))
}

// Takes `note` out of the active order; answers its former position and the note to activate instead.
export function takeOutOfOrder(categories: readonly CategoryRecord[], note: CategoryRecord): { index: number; next: CategoryRecord | null } {
  const active = activeNotes(categories)
  const index = active.indexOf(note)
  const rest = active.filter((n) => n !== note)
  renumber(rest)
  return { index: Math.max(0, index), next: rest[Math.min(Math.max(0, index), rest.length - 1)] ?? null }
}

// Puts a note back among the active notes at `index` (kept within the list).
export function putBackInOrder(categories: readonly CategoryRecord[], note: CategoryRecord, index: number | null): void {
  const rest = activeNotes(categories).filter((n) => n !== note)
  const at = Math.min(Math.max(0, index ?? rest.length), rest.length)
  rest.splice(at, 0, note)
  renumber(rest)
}

export function suggestTitle(categories: readonly CategoryRecord[], base = '便签'): string {
  const taken = new Set(categories.map((c) => c.title))
  if (!taken.has(base)) return base
  for (let n = 2; ; n++) if (!taken.has(`${base}${n}`)) return `${base}${n}`
}

export const comparableTitle = (title: string) => title.trim().normalize('NFC').toLocaleLowerCase()
