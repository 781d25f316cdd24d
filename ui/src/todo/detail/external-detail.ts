// An event of an external calendar shown as a read-only to-do: the detail's checks, the description's
// clean-up and the record the forms and views draw from it.
import { isDayKey, parseTime } from '../../model/dates'
import type { TodoRecord } from '../../model/records'
import { localMoment } from '../../pickers/reminder-cycle'

export interface ExternalCalendarSource {
  id: string
  name: string
  color: string
  updatedAt: string
}

export interface ExternalCalendarEvent {
  id: string
  title: string
  allDay: boolean
  startDay: string
  endDay: string
  startsAt?: string | null
  endsAt?: string | null
  description?: string | null
  location?: string | null
  organizer?: string | null
  url?: string | null
  priority?: number | null
  repeatLabel?: string | null
  reminderLabels?: string[] | null
}

export interface ExternalCalendarDetail {
  source: ExternalCalendarSource
  event: ExternalCalendarEvent
}

// Separator lines: at least 3 rule characters, or at least 6 when dots and bullets join them.
const RULE_CHARS = '-_=~*─━—–＿﹍﹎﹏'
const DOT_CHARS = '.．·•…⋯'
const escaped = (chars: string) => chars.replace(/[-\\\]^]/g, '\\$&')
const RULE_LINE = new RegExp(`^[${escaped(RULE_CHARS)}]{3,}$`, 'u')
const DOTTED_RULE_LINE = new RegExp(`^[${escaped(RULE_CHARS + DOT_CHARS)}]{6,}$`, 'u')
const INVISIBLE = /[\s\u200b-\u200d\u2060\ufeff]/gu

const isRuleLine = (line: string) => {
  const bare = line.replace(INVISIBLE, '')
  return RULE_LINE.test(bare) || DOTTED_RULE_LINE.test(bare)
}

// A description as plain lines: no separator lines, no trailing blanks, at most one blank line in a row.
export function cleanPlainText(text: string): string {
  const lines = text
    .replace(/^\ufeff/, '')
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map((line) => line.replace(/[ \t\u00a0]+$/u, ''))
    .filter((line) => !isRuleLine(line))
  const kept: string[] = []
  for (const line of lines) {
    const blank = line.trim() === ''
    if (blank && (kept.length === 0 || kept[kept.length - 1] === '')) continue
    kept.push(blank ? '' : line)
  }
  while (kept.length && kept[kept.length - 1] === '') kept.pop()
  return kept.join('\n')
}

const length = (text: string) => Array.from(text).length
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const text = (value: unknown, max: number) => typeof value === 'string' && length(value) <= max
const id = (value: unknown, max: number) => text(value, max) && value !== ''
const absent = (value: unknown) => value === undefined || value === null
const optionalText = (value: unknown, max: number) => absent(value) || text(value, max)
const optionalTime = (value: unknown) => absent(value) || (typeof value === 'string' && parseTime(value) !== null)

// Whether a detail may be shown; one broken field hides the whole event.
export function isValidExternalDetail(detail: unknown): detail is ExternalCalendarDetail {
  if (!isObject(detail) || !isObject(detail.source) || !isObject(detail.event)) return false
  const { source, event } = detail
  if (!id(source.id, 128) || !text(source.name, 80) || !text(source.updatedAt, 128)) return false
  if (typeof source.color !== 'string' || !/^#[0-9a-f]{6}$/i.test(source.color)) return false
  if (!id(event.id, 4096) || !text(event.title, 4096) || typeof event.allDay !== 'boolean') return false
  if (!isDayKey(event.startDay) || !isDayKey(event.endDay) || event.endDay < event.startDay) return false
  if (!optionalTime(event.startsAt) || !optionalTime(event.endsAt)) return false
  if (!['description', 'location', 'organizer', 'url'].every((key) => optionalText(event[key], 20_000))) return false
  if (!absent(event.priority) && !(Number.isInteger(event.priority) && (event.priority as number) >= 0 && (event.priority as number) <= 3)) return false
  if (!optionalText(event.repeatLabel, 512)) return false
  const reminders = event.reminderLabels
  if (!absent(reminders) && !(Array.isArray(reminders) && reminders.length <= 17 && reminders.every((label) => text(label, 256)))) return false
  return true
}

export const externalRecordId = (source: Pick<ExternalCalendarSource, 'id'>, event: Pick<ExternalCalendarEvent, 'id'>) => `external:${source.id}:${event.id}`

const localTime = (value: string | null | undefined) => {
  const moment = parseTime(value)
  return moment ? localMoment(moment) : null
}

// The read-only to-do of an event; `completions` maps record ids to the time they were marked done.
export function externalEventRecord(source: ExternalCalendarSource, event: ExternalCalendarEvent, completions: Readonly<Record<string, string>> = {}): TodoRecord {
  const recordId = externalRecordId(source, event)
  const completedAt = typeof completions[recordId] === 'string' && completions[recordId] ? completions[recordId] : null
  const midnight = (day: string) => `${day}T00:00:00`
  return {
    id: recordId,
    title: event.title,
    isDone: completedAt !== null,
    completedAt,
    createdAt: source.updatedAt,
    updatedAt: null,
    dueDate: event.allDay ? midnight(event.startDay) : (localTime(event.startsAt) ?? midnight(event.startDay)),
    dueEndDate: event.allDay ? midnight(event.endDay) : localTime(event.endsAt),
    scheduleHasTime: !event.allDay,
    notes: cleanPlainText(event.description ?? ''),
    priority: event.priority ?? 0,
    progressPercent: 0,
    progressVisible: null,
    progressMode: null,
    repeatUntil: null,
    completionTimeChanges: [],
    remindAt: null,
    reminderFired: false,
    reminderAcknowledgedAt: null,
    sortOrder: 0,
    categoryId: '',
    tagIds: [],
    repeatRule: null,
    repeatAheadCount: null,
    repeatContentVersion: null,
    repeatSeriesId: null,
    repeatParentId: null,
    repeatOccurrenceDate: null,
    steps: [],
    deletedAt: null,
    isPinned: false,
    pinOrder: 0,
  }
}
