// Timeline documents ("zq-timeline-v1:" and JSON) and the per-note automatic archiving rule.
import { addDays, dayKey, dayKeyOfDate, parseDayKey, parseTime, startOfWeek, todayKey } from '../../../model/dates'
import { emptyTimelineText, ENTRY_TEXT_LIMIT, TIMELINE_PREFIX, timelineText } from '../../../model/rich-note/timeline'
import { codePoints } from '../../../model/text'
import { WAIT_CAP_MS } from './timers'

export { ENTRY_TEXT_LIMIT, TIMELINE_PREFIX }

export interface TimelineEntry {
  id: string
  text: string
  createdAt: string
  title?: string
  richContent?: string
  richContentMode?: 'body'
  remindAt?: string
  reminderFired?: boolean
  advancedReminders?: { status?: string; remindAt?: string; [key: string]: unknown }[]
  archivedAt?: string
  archiveRestoredAt?: string
  linkedTodoId?: string
  [key: string]: unknown
}

export interface TimelineDocument {
  version: 1
  entries: TimelineEntry[]
  [key: string]: unknown
}

export const isTimelineDocument = (content: unknown): content is string => typeof content === 'string' && content.startsWith(TIMELINE_PREFIX)

// The plain timeline form of a content, unwrapping one stored inside a rich-note document; null otherwise.
export const canonicalTimeline = timelineText

export function parseTimeline(content: unknown): TimelineDocument {
  if (!isTimelineDocument(content)) return { version: 1, entries: [] }
  try {
    const value = JSON.parse(content.slice(TIMELINE_PREFIX.length)) as unknown
    if (!value || typeof value !== 'object' || !Array.isArray((value as TimelineDocument).entries)) return { version: 1, entries: [] }
    const doc = value as TimelineDocument
    doc.entries = doc.entries.filter((e) => !!e && typeof e === 'object' && typeof e.id === 'string')
    return doc
  } catch {
    return { version: 1, entries: [] }
  }
}

export const serialiseTimeline = (doc: TimelineDocument) => `${TIMELINE_PREFIX}${JSON.stringify(doc)}`
export const emptyTimeline = emptyTimelineText

export function cutEntryText(text: string): string {
  const points = codePoints(text.replace(/\r\n/g, '\n').trimEnd())
  return points.length > ENTRY_TEXT_LIMIT ? points.slice(0, ENTRY_TEXT_LIMIT).join('') : points.join('')
}

export function entryTitle(entry: TimelineEntry): string {
  const title = typeof entry.title === 'string' ? entry.title.trim() : ''
  if (title) return title
  return (typeof entry.text === 'string' ? entry.text : '').replace(/\s+/g, ' ').trim()
}

export type ArchiveMode = 'daily' | 'weekly' | 'monthly' | 'custom'
export type ArchiveFrequency = 'daily' | 'weekly' | 'monthly' | 'once'

export interface ArchiveRule {
  enabled: boolean
  mode: ArchiveMode
  keep: number
  unit: 'days' | 'weeks'
  frequency: ArchiveFrequency
  weekday: number
  monthDay: number
  date: string
  time: string
  lastRun?: string
  configuredAt?: string
}

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T => (allowed.includes(value as T) ? (value as T) : fallback)
const HHMM = /^([01]\d|2[0-3]):([0-5]\d)$/

export function normaliseArchiveRule(value: unknown): ArchiveRule {
  const r = value && typeof value === 'object' ? (value as Record<string, unknown>) : {}
  const int = (v: unknown, low: number, high: number, fallback: number) =>
    typeof v === 'number' && Number.isFinite(v) ? Math.min(high, Math.max(low, Math.trunc(v))) : fallback
  const rule: ArchiveRule = {
    enabled: r.enabled === true,
    mode: oneOf(r.mode, ['daily', 'weekly', 'monthly', 'custom'] as const, 'custom'),
    keep: int(r.keep, 1, 10_000, 7),
    unit: oneOf(r.unit, ['days', 'weeks'] as const, 'days'),
    frequency: oneOf(r.frequency, ['daily', 'weekly', 'monthly', 'once'] as const, 'daily'),
    weekday: int(r.weekday, 0, 6, 1),
    monthDay: int(r.monthDay, 1, 31, 1),
    date: typeof r.date === 'string' ? r.date : '',
    time: typeof r.time === 'string' && HHMM.test(r.time) ? r.time : '00:10',
  }
  if (typeof r.lastRun === 'string') rule.lastRun = r.lastRun
  if (typeof r.configuredAt === 'string') rule.configuredAt = r.configuredAt
  return rule
}

function at(day: Date, time: string): Date {
  const [h, m] = time.split(':').map(Number)
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), h, m)
}

function monthSlot(year: number, month: number, monthDay: number, time: string): Date {
  const last = new Date(year, month + 1, 0).getDate()
  return at(new Date(year, month, Math.min(monthDay, last)), time)
}

// The latest run slot at or before `t`, or null ("once" without a valid day, or its day still ahead).
export function latestSlot(rule: ArchiveRule, t: Date): Date | null {
  const time = HHMM.test(rule.time) ? rule.time : '00:10'
  if (rule.frequency === 'once') {
    const day = parseDayKey(rule.date)
    if (!day) return null
    const slot = at(day, time)
    return slot.getTime() <= t.getTime() ? slot : null
  }
  if (rule.frequency === 'monthly') {
    const current = monthSlot(t.getFullYear(), t.getMonth(), rule.monthDay, time)
    return current.getTime() <= t.getTime() ? current : monthSlot(t.getFullYear(), t.getMonth() - 1, rule.monthDay, time)
  }
  let slot = at(t, time)
  if (slot.getTime() > t.getTime()) slot = at(new Date(t.getFullYear(), t.getMonth(), t.getDate() - 1), time)
  if (rule.frequency === 'weekly') {
    const back = (slot.getDay() - rule.weekday + 7) % 7
    slot = at(new Date(slot.getFullYear(), slot.getMonth(), slot.getDate() - back), time)
  }
  return slot
}

export function ruleDue(rule: ArchiveRule, t: Date): boolean {
  if (!rule.enabled) return false
  const slot = latestSlot(rule, t)
  if (!slot) return false
  const since = parseTime(rule.lastRun) ?? parseTime(rule.configuredAt) ?? new Date(0)
  return slot.getTime() > since.getTime()
}

// Entries on a day before this one (and before today) are archived.
export function cutOffDay(rule: ArchiveRule, t: Date, weekStartsOn: unknown): string {
  const today = todayKey(t)
  switch (rule.mode) {
    case 'daily':
      return today
    case 'weekly':
      return dayKeyOfDate(startOfWeek(t, weekStartsOn))
    case 'monthly':
      return `${today.slice(0, 8)}01`
    default:
      return addDays(today, 1 - Math.max(1, rule.keep) * (rule.unit === 'weeks' ? 7 : 1))
  }
}

function waiting(entry: TimelineEntry): boolean {
  if (entry.remindAt && entry.reminderFired !== true) return true
  return Array.isArray(entry.advancedReminders) && entry.advancedReminders.some((r) => r && r.status === 'scheduled')
}

// Archives the eligible entries in place and answers how many; `editingId` is left alone.
export function archiveEntries(doc: TimelineDocument, rule: ArchiveRule, t: Date, weekStartsOn: unknown, editingId: string | null): number {
  const limit = cutOffDay(rule, t, weekStartsOn)
  const today = todayKey(t)
  const stamp = t.toISOString()
  let count = 0
  for (const entry of doc.entries) {
    if (entry.archivedAt || entry.archiveRestoredAt || entry.id === editingId || waiting(entry)) continue
    if (!parseTime(entry.createdAt)) continue
    const day = dayKey(entry.createdAt)
    if (!day || day >= limit || day >= today) continue
    entry.archivedAt = stamp
    count++
  }
  return count
}

export const MIN_TIMER_MS = 100
export const DUE_RETRY_MS = 60_000
const LOOK_AHEAD_DAYS = 33

export const clampTimer = (ms: number) => Math.min(WAIT_CAP_MS, Math.max(MIN_TIMER_MS, ms))

// Delay of the archiving timer: a minute when a rule is due but was skipped, otherwise the first future slot.
export function archiveTimerDelay(rules: readonly ArchiveRule[], now: Date): number | null {
  const enabled = rules.filter((r) => r.enabled)
  if (enabled.length === 0) return null
  if (enabled.some((r) => ruleDue(r, now))) return clampTimer(DUE_RETRY_MS)
  let first: number | null = null
  for (const rule of enabled) {
    for (let d = 0; d <= LOOK_AHEAD_DAYS; d++) {
      const slot = latestSlot(rule, new Date(now.getFullYear(), now.getMonth(), now.getDate() + d, 23, 59, 59, 999))
      if (!slot || slot.getTime() <= now.getTime()) continue
      if (first === null || slot.getTime() < first) first = slot.getTime()
      break
    }
  }
  return first === null ? null : clampTimer(first - now.getTime())
}
