// A note window's save checked against the stored note and applied to the store: the conflict rule,
// the tags it brings, its timeline view, quiet hours and archive rule.
import type { CategoryRecord, TagRecord } from '../../model/records'
import { isRichNote, noteImageIdsOf, parseRichNote } from '../../model/rich-note/document'
import { codePoints } from '../../model/text'
import type { AppStore } from '../../stores/app'
import { normaliseTimelineViews } from '../../stores/app/rules/normalise'
import { parseTimeline } from '../../stores/app/rules/timeline'
import { NOTE_PATCH_KEYS, QUIET_KEYS, type NotePatch, type NoteSaveValue } from '../window/protocol'

export const SAVE_TEXTS = {
  readOnly: 'ACCESS_READ_ONLY：当前便签不可编辑',
  identity: '便签身份不一致',
  field: '不支持的便签字段',
  conflict: 'NOTE_CONFLICT：另一窗口已修改这条便签，当前草稿未覆盖；请复制草稿或重新载入',
  archiveConflict: 'NOTE_CONFLICT：另一窗口已调整自动归档，请重新载入',
  archiveInvalid: '自动归档规则无效',
  viewConflict: 'NOTE_CONFLICT：另一窗口已调整时间轴视图，请重新载入',
  quietConflict: 'NOTE_CONFLICT：另一窗口已调整免打扰设置，请重新载入',
  tagsChanged: '标签已变更，请重新载入便签',
  tagFailed: '无法创建标签',
} as const

function fail(text: string): never {
  throw new Error(text)
}
const json = (value: unknown) => JSON.stringify(value === undefined ? null : value)
const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value)
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/
const COLOR = /^#[0-9a-fA-F]{6}$/

// `titleReferences` travel with the title and default to an empty list.
function fieldOf(record: Record<string, unknown> | null | undefined, key: string): string {
  const value = record?.[key]
  return key === 'titleReferences' && (value === undefined || value === null) ? '[]' : json(value)
}

// Every patch key must be a note field, and the stored value must still be the base's or the patch's.
export function checkPatch(stored: CategoryRecord, base: CategoryRecord, patch: NotePatch): void {
  if (!isObject(patch)) fail(SAVE_TEXTS.field)
  for (const key of Object.keys(patch)) if (!(NOTE_PATCH_KEYS as readonly string[]).includes(key)) fail(SAVE_TEXTS.field)
  for (const key of Object.keys(patch)) {
    const now = fieldOf(stored, key)
    if (now !== fieldOf(base, key) && now !== fieldOf(patch, key)) fail(SAVE_TEXTS.conflict)
  }
}

// Whether a stored value moved away from both what the window saw and what it wants.
const movedAway = (stored: unknown, base: unknown, next: unknown) => json(stored) !== json(base) && json(stored) !== json(next)

export function validArchiveRule(rule: unknown): boolean {
  if (!isObject(rule)) return false
  const { mode, keep, unit, frequency, time } = rule
  return (
    ['daily', 'weekly', 'monthly', 'custom'].includes(mode as string) &&
    Number.isInteger(keep) &&
    (keep as number) >= 1 &&
    (keep as number) <= 3650 &&
    ['days', 'weeks'].includes(unit as string) &&
    ['daily', 'weekly', 'monthly', 'once'].includes(frequency as string) &&
    typeof time === 'string' &&
    TIME.test(time)
  )
}

const validView = (view: unknown) => isObject(view) && (view.order === 'asc' || view.order === 'desc') && (view.displayMode === 'flat' || view.displayMode === 'grouped')

const settingsOf = (store: AppStore) => store.settings as Record<string, unknown>
const entryOf = (store: AppStore, key: string, noteId: string) => {
  const map = settingsOf(store)[key]
  return isObject(map) ? (map[noteId] ?? null) : null
}

// The checks of the view, quiet hours and archive rule against the stored settings.
export function checkSettings(store: AppStore, noteId: string, value: NoteSaveValue): void {
  if (value.archiveRule !== undefined) {
    if (movedAway(entryOf(store, 'timelineArchiveById', noteId), value.archiveBase ?? null, value.archiveRule)) fail(SAVE_TEXTS.archiveConflict)
    if (!validArchiveRule(value.archiveRule)) fail(SAVE_TEXTS.archiveInvalid)
  }
  if (value.view !== undefined && movedAway(entryOf(store, 'timelineViewById', noteId), value.viewBase ?? null, value.view)) fail(SAVE_TEXTS.viewConflict)
  if (isObject(value.quiet)) {
    const base = isObject(value.quietBase) ? value.quietBase : {}
    for (const key of QUIET_KEYS) if (key in value.quiet && movedAway(settingsOf(store)[key], base[key], value.quiet[key])) fail(SAVE_TEXTS.quietConflict)
  }
}

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase()

// The patch's tag ids with each new tag of the window mapped to an existing tag of that name or
// created; an id that is neither stored nor among the acceptable new tags means the tags changed.
export function resolveTags(store: AppStore, patch: NotePatch, newTags: unknown): string[] | undefined {
  if (patch.tagIds === undefined) return undefined
  if (!Array.isArray(patch.tagIds)) fail(SAVE_TEXTS.tagsChanged)
  const accepted = new Map<string, TagRecord>()
  for (const tag of Array.isArray(newTags) ? newTags : []) {
    if (!isObject(tag) || typeof tag.id !== 'string' || typeof tag.name !== 'string' || typeof tag.color !== 'string') continue
    const length = codePoints(tag.name.trim()).length
    if (length >= 1 && length <= 20 && COLOR.test(tag.color)) accepted.set(tag.id, tag as unknown as TagRecord)
  }
  const stored = () => store.snapshot.tags
  for (const id of patch.tagIds) if (!stored().some((t) => t.id === id) && !accepted.has(id)) fail(SAVE_TEXTS.tagsChanged)
  const result: string[] = []
  for (const id of patch.tagIds) {
    let real = id
    if (!stored().some((t) => t.id === id)) {
      const tag = accepted.get(id)!
      real = stored().find((t) => sameName(t.name, tag.name))?.id ?? store.createTag(tag.name.trim(), tag.color)?.id ?? fail(SAVE_TEXTS.tagFailed)
    }
    if (!result.includes(real)) result.push(real)
  }
  return result
}

// Applies a checked save to the store; the caller schedules and waits for the write.
export function applySave(store: AppStore, note: CategoryRecord, patch: NotePatch, tagIds: string[] | undefined, value: NoteSaveValue, now: () => Date): void {
  const noteId = note.id
  if (patch.title !== undefined) store.renameCategory(note, patch.title, patch.titleReferences ?? [])
  if (patch.content !== undefined) store.updateNote(patch.content, noteId)
  if (tagIds !== undefined) {
    const wanted = new Set(tagIds)
    for (const id of new Set([...(note.tagIds ?? []), ...tagIds])) store.setNoteTag(noteId, id, wanted.has(id))
  }
  const settings = settingsOf(store)
  if (value.view !== undefined && validView(value.view)) {
    const stored = entryOf(store, 'timelineViewById', noteId)
    const views = isObject(settings.timelineViewById) ? settings.timelineViewById : {}
    const merged = { ...(isObject(stored) ? stored : {}), ...(value.view as Record<string, unknown>) }
    settings.timelineViewById = { ...views, ...normaliseTimelineViews({ [noteId]: merged }, new Set([noteId])) }
  }
  if (isObject(value.quiet)) {
    const quiet = value.quiet
    if (typeof quiet.quietHoursEnabled === 'boolean') settings.quietHoursEnabled = quiet.quietHoursEnabled
    for (const key of ['quietHoursStart', 'quietHoursEnd'] as const) if (typeof quiet[key] === 'string' && TIME.test(quiet[key] as string)) settings[key] = quiet[key]
  }
  if (value.archiveRule !== undefined) {
    const rule = value.archiveRule as Record<string, unknown>
    store.setTimelineArchiveRule(noteId, rule as never)
    const stored = entryOf(store, 'timelineArchiveById', noteId)
    if (isObject(stored)) stored.configuredAt = typeof rule.configuredAt === 'string' ? rule.configuredAt : now().toISOString()
  }
}

// The picture ids the stored content of a note references, in its body or its timeline's entries. The
// last content's answer is kept: a picture read in chunks asks once per chunk.
let lastContent: unknown
let lastIds: readonly string[] = []
export function contentImageIds(content: unknown): readonly string[] {
  if (content === lastContent && typeof content === 'string') return lastIds
  lastIds = collectImageIds(content)
  lastContent = content
  return lastIds
}

function collectImageIds(content: unknown): string[] {
  const ids = new Set<string>()
  const add = (text: unknown) => {
    if (isRichNote(text)) for (const id of noteImageIdsOf(parseRichNote(text))) ids.add(id)
  }
  add(content)
  for (const entry of parseTimeline(content).entries) {
    add(entry.text)
    add(entry.richContent)
  }
  return [...ids]
}
