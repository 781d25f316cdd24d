// The calendar window's geometry: the stored placement it may reuse and the height its month grid
// needs for today's month.
import { weekStartFrom } from './dates'

export interface CalendarBounds {
  x: number
  y: number
  width: number
  height: number
}

// The stored placement, only when it could describe a real window.
export function readCalendarBounds(text: string | null): CalendarBounds | null {
  if (text === null) return null
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return null
  }
  if (!value || typeof value !== 'object') return null
  const { x, y, width, height } = value as Record<string, unknown>
  const integers = [x, y, width, height].every((n) => Number.isSafeInteger(n))
  if (!integers) return null
  const [ix, iy, iw, ih] = [x, y, width, height] as number[]
  const sized = (n: number) => n >= 1 && n <= 19999
  if (!sized(iw!) || !sized(ih!) || Math.abs(ix!) >= 100000 || Math.abs(iy!) >= 100000) return null
  return { x: ix!, y: iy!, width: iw!, height: ih! }
}

// Weeks of the month grid: whole weeks from the week start on or before the 1st to the last day.
export function monthGridRows(today: Date, weekStartsOn: unknown = 1): number {
  const first = new Date(today.getFullYear(), today.getMonth(), 1)
  const days = new Date(today.getFullYear(), today.getMonth() + 1, 0).getDate()
  const lead = (first.getDay() - weekStartFrom(weekStartsOn) + 7) % 7
  return Math.ceil((lead + days) / 7)
}

export function calendarDefaultHeight(today: Date, weekStartsOn: unknown = 1, fontSize: unknown = 13): number {
  const size = typeof fontSize === 'number' && Number.isFinite(fontSize) ? fontSize : 13
  const extra = Math.max(0, (17 * size) / 13 + 2 - 20)
  return Math.ceil(116 + monthGridRows(today, weekStartsOn) * (84 + 3 * extra))
}
