// Day arithmetic of the pickers: bounds, the month grid, short labels and typed times.
import { addDays, dayKeyOfDate, parseDayKey, startOfWeek, weekStartFrom } from '../model/dates'

export interface Bounds {
  minDate?: string | null
  maxDate?: string | null
}

export const selectable = (day: string, bounds: Bounds) => !!day && (!bounds.minDate || day >= bounds.minDate) && (!bounds.maxDate || day <= bounds.maxDate)

export const monthKey = (day: string) => day.slice(0, 7)

export function shiftMonth(month: string, by: number): string {
  const [year, m] = month.split('-').map(Number) as [number, number]
  const date = new Date(year, m - 1 + by, 1)
  return dayKeyOfDate(date).slice(0, 7)
}

export const lastDayOfMonth = (month: string) => addDays(`${shiftMonth(month, 1)}-01`, -1)

// Whether any day of the month is selectable.
export const monthReachable = (month: string, bounds: Bounds) =>
  (!bounds.maxDate || `${month}-01` <= bounds.maxDate) && (!bounds.minDate || lastDayOfMonth(month) >= bounds.minDate)

// The month first shown: that of the date, else the end, else today, moved into the bounds.
export function initialMonth(date: string, endDate: string, today: string, bounds: Bounds): string {
  let day = parseDayKey(date) ? date : parseDayKey(endDate) ? endDate : today
  if (bounds.minDate && day < bounds.minDate) day = bounds.minDate
  if (bounds.maxDate && day > bounds.maxDate) day = bounds.maxDate
  return monthKey(day)
}

// The days of the month's grid: whole weeks from the week start, 42 days unless trimmed.
export function monthGrid(month: string, weekStart: unknown, trim: boolean): string[] {
  const first = startOfWeek(parseDayKey(`${month}-01`)!, weekStartFrom(weekStart))
  const start = dayKeyOfDate(first)
  const last = lastDayOfMonth(month)
  const days: string[] = []
  for (let day = start; days.length < 42; day = addDays(day, 1)) {
    if (trim && days.length % 7 === 0 && day > last) break
    days.push(day)
  }
  return days
}

// "3.5"-style label pieces: MM.DD, with the year when it is not the current one.
export function rangeLabel(start: string, end: string, today: string): string {
  const withYear = start.slice(0, 4) !== end.slice(0, 4) || start.slice(0, 4) !== today.slice(0, 4)
  const form = (day: string) => (withYear ? day.replaceAll('-', '.') : `${day.slice(5, 7)}.${day.slice(8, 10)}`)
  return `${form(start)}—${form(end)}`
}

export const dayLabel = (day: string) => `${Number(day.slice(5, 7))}月${Number(day.slice(8, 10))}日`

const pad = (n: number) => String(n).padStart(2, '0')

// A pasted time: "H:MM", "H：MM" or "HMM" with the hour up to 23 and minutes up to 59.
export function parsePastedTime(text: string): string | null {
  const match = /^\s*(\d{1,2})[:：]?(\d{2})\s*$/.exec(text)
  if (!match) return null
  const [hours, minutes] = [Number(match[1]), Number(match[2])]
  return hours <= 23 && minutes <= 59 ? `${pad(hours)}:${pad(minutes)}` : null
}

// Digits only, clamped into 0..high.
export function clampedTimePart(text: string, high: number): string {
  const digits = text.replace(/\D/g, '').slice(0, 2)
  if (digits === '') return ''
  return String(Math.min(high, Number(digits)))
}

export const validTime = (time: string) => /^([01]\d|2[0-3]):[0-5]\d$/.test(time)
export const joinTime = (hours: string, minutes: string) => (hours === '' || minutes === '' ? '' : `${pad(Number(hours))}:${pad(Number(minutes))}`)
