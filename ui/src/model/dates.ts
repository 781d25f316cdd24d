// Day keys (YYYY-MM-DD, local), local time texts and the labels built from them.

export const NOT_RECORDED = '未记录'
// The weekdays' one-character names, Sunday first (as `Date.getDay` counts).
export const WEEKDAY_LABELS = '日一二三四五六'
const DAY_MS = 86_400_000

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/
const ZONE = /(Z|[+-]\d{2}:\d{2})$/i

// Local midnight of a day key, or null when the key names no real day.
export function parseDayKey(key: unknown): Date | null {
  if (typeof key !== 'string') return null
  const match = DAY_KEY.exec(key)
  if (!match) return null
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])]
  const date = new Date(year, month - 1, day)
  date.setFullYear(year)
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null
  return date
}

export function isDayKey(value: unknown): value is string {
  return parseDayKey(value) !== null
}

export function dayKeyOfDate(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

const TIME_TEXT = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:\d{2})?$/i

// A time text as a Date: zoneless texts are local, texts with "Z" or an offset are instants. Null for a
// text whose date does not exist or whose clock is out of range.
export function parseTime(value: unknown): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value
  if (typeof value !== 'string') return null
  if (DAY_KEY.test(value)) return parseDayKey(value)
  const match = TIME_TEXT.exec(value)
  if (!match) return null
  const day = parseDayKey(match[1])
  if (!day) return null
  const [hours, minutes, seconds] = [Number(match[2]), Number(match[3]), Number(match[4] ?? 0)]
  if (hours > 23 || minutes > 59 || seconds > 59) return null
  const ms = Math.floor(Number(`0.${match[5] ?? '0'}`) * 1000)
  const zone = match[6]
  if (!zone) {
    day.setHours(hours, minutes, seconds, ms)
    return day
  }
  let offset = 0
  if (zone.toUpperCase() !== 'Z') {
    const sign = zone[0] === '-' ? -1 : 1
    offset = sign * (Number(zone.slice(1, 3)) * 60 + Number(zone.slice(4, 6)))
  }
  const utc = Date.UTC(day.getFullYear(), day.getMonth(), day.getDate(), hours, minutes, seconds, ms) - offset * 60_000
  return new Date(utc)
}

// The day keys of zoneless texts, which do not depend on the time zone: the board and the reminder
// plans read the same few hundred dates of every to-do again after each change.
const LOCAL_DAY_KEYS = new Map<string, string>()
const LOCAL_DAY_KEYS_LIMIT = 20_000

// The day key of a date or time text; empty for an invalid one. Zoneless texts keep their own date.
export function dayKey(value: unknown): string {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? '' : dayKeyOfDate(value)
  if (typeof value !== 'string') return ''
  const known = LOCAL_DAY_KEYS.get(value)
  if (known !== undefined) return known
  const key = readDayKey(value)
  if (!ZONE.test(value)) {
    if (LOCAL_DAY_KEYS.size >= LOCAL_DAY_KEYS_LIMIT) LOCAL_DAY_KEYS.clear()
    LOCAL_DAY_KEYS.set(value, key)
  }
  return key
}

function readDayKey(value: string): string {
  const head = value.slice(0, 10)
  if (!parseDayKey(head)) return ''
  if (value.length === 10) return head
  if (value[10] !== 'T') return ''
  if (ZONE.test(value)) {
    const instant = parseTime(value)
    return instant ? dayKeyOfDate(instant) : ''
  }
  return parseTime(value) ? head : ''
}

export function todayKey(now: Date = new Date()): string {
  return dayKeyOfDate(now)
}

export function addDays(key: string, days: number): string {
  const date = parseDayKey(key)
  if (!date) return ''
  date.setDate(date.getDate() + days)
  return dayKeyOfDate(date)
}

// Whole days from day key a to day key b (negative when b is earlier).
export function daysBetween(a: string, b: string): number {
  const from = parseDayKey(a)
  const to = parseDayKey(b)
  if (!from || !to) return 0
  const utc = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate())
  return Math.round((utc(to) - utc(from)) / DAY_MS)
}

export function weekStartFrom(setting: unknown): 0 | 1 {
  return setting === 0 || setting === '0' ? 0 : 1
}

export interface WeekdayEntry {
  day: number
  label: string
}

export function weekdayEntries(weekStart: unknown): WeekdayEntry[] {
  const first = weekStartFrom(weekStart)
  return Array.from({ length: 7 }, (_, i) => {
    const day = (first + i) % 7
    return { day, label: WEEKDAY_LABELS[day]! }
  })
}

export function startOfWeek(date: Date, weekStart: unknown = 1): Date {
  const first = weekStartFrom(weekStart)
  const result = new Date(date.getFullYear(), date.getMonth(), date.getDate())
  result.setDate(result.getDate() - ((result.getDay() - first + 7) % 7))
  return result
}

export function localTimeText(date: Date = new Date()): string {
  return `${dayKeyOfDate(date)}T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`
}

function dateOf(value: unknown): Date | null {
  if (value instanceof Date) return parseTime(value)
  if (typeof value === 'string' && DAY_KEY.test(value)) return parseDayKey(value)
  return parseTime(value)
}

// "3月5日".
export function monthDayLabel(value: unknown): string {
  const date = dateOf(value)
  return date ? `${date.getMonth() + 1}月${date.getDate()}日` : ''
}

// "3月5日 14:07"; empty for a missing or invalid time.
export function monthDayTimeLabel(value: unknown): string {
  const date = dateOf(value)
  return date ? `${monthDayLabel(date)} ${pad(date.getHours())}:${pad(date.getMinutes())}` : ''
}

// "2026-03-05 14:07", or "未记录" for a missing or invalid time.
export function dateTimeLabel(value: unknown, separator = '-'): string {
  const date = dateOf(value)
  if (!date) return NOT_RECORDED
  const day = [pad(date.getFullYear(), 4), pad(date.getMonth() + 1), pad(date.getDate())].join(separator)
  return `${day} ${pad(date.getHours())}:${pad(date.getMinutes())}`
}

// A random UUID without its hyphens.
export function newId(): string {
  const uuid =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => {
          const r = (Math.random() * 16) | 0
          return (c === 'x' ? r : (r & 0x3) | 0x8).toString(16)
        })
  return uuid.replace(/-/g, '').toLowerCase()
}
