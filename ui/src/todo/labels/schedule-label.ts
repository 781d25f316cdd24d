// The text of a to-do's schedule label: its lines in the detailed and the list-summary form, and its
// tooltip. Plain values in, text out.
import { dayKey, parseTime } from '../../model/dates'

export interface ScheduleLabelInput {
  dueDate: unknown
  dueEndDate?: unknown
  scheduleHasTime?: boolean
  overdue?: boolean
  today: string
  listSummary?: boolean
  quadrant?: boolean
}

interface Moment {
  day: string
  time: string
}

const pad = (n: number) => String(n).padStart(2, '0')

function momentOf(value: unknown): Moment | null {
  const day = dayKey(value)
  if (!day) return null
  const time = typeof value === 'string' && value.length > 10 ? parseTime(value) : null
  return { day, time: time ? `${time.getHours()}:${pad(time.getMinutes())}` : '0:00' }
}

const monthDay = (day: string) => `${Number(day.slice(5, 7))}.${Number(day.slice(8, 10))}`
const dotted = (day: string) => day.replaceAll('-', '.')

// Start and end moments with the end never before the start; the end is absent when none was given.
function span(input: ScheduleLabelInput): { start: Moment; end: Moment | null } | null {
  const start = momentOf(input.dueDate)
  if (!start) return null
  const end = momentOf(input.dueEndDate)
  if (!end) return { start, end: null }
  const minutes = (m: Moment) => Number(m.time.split(':')[0]) * 60 + Number(m.time.split(':')[1])
  const later = (a: Moment, b: Moment) => a.day > b.day || (a.day === b.day && input.scheduleHasTime === true && minutes(a) > minutes(b))
  return later(start, end) ? { start: end, end: start } : { start, end }
}

function detailedLines(input: ScheduleLabelInput): string[] {
  const s = span(input)
  if (!s) return []
  const { start, end } = s
  const dayName = (day: string) => (day === input.today ? '今天' : monthDay(day))
  if (!input.scheduleHasTime) {
    if (!end || end.day === start.day) return [dayName(start.day)]
    return [`${monthDay(start.day)}-${monthDay(end.day)}`]
  }
  if (!end) return [`${dayName(start.day)} ${start.time}`]
  if (end.day === start.day) return [dayName(start.day), `${start.time} - ${end.time}`]
  return [`${monthDay(start.day)} ${start.time}`, `- ${monthDay(end.day)} ${end.time}`]
}

export function scheduleLines(input: ScheduleLabelInput): string[] {
  if (!input.listSummary) return detailedLines(input)
  const s = span(input)
  if (!s) return []
  const { start, end } = s
  const timed = input.scheduleHasTime === true
  const multiDay = !!end && end.day !== start.day
  if (multiDay) return timed && !input.quadrant ? detailedLines(input) : [`${monthDay(start.day)}-${monthDay(end!.day)}`]
  if (start.day === input.today) {
    if (!timed) return ['今天']
    return [end ? `${start.time}-${end.time}` : start.time]
  }
  if (start.day < input.today && !timed) return [monthDay(start.day)]
  return detailedLines(input)
}

export function scheduleTooltip(input: ScheduleLabelInput): string {
  const s = span(input)
  if (input.scheduleHasTime) {
    if (!s) return '待安排'
    const { start, end } = s
    const tail = end ? ` - ${end.day === start.day ? end.time : `${dotted(end.day)} ${end.time}`}` : ''
    return `${dotted(start.day)} ${start.time}${tail}`
  }
  if (!s) return '未安排日期'
  const { start, end } = s
  const text = !end || end.day === start.day ? dotted(start.day) : `${dotted(start.day)} - ${dotted(end.day)}`
  return input.overdue ? `${text}，已过期` : text
}

export const isCrossDay = (lines: readonly string[]) => lines.some((line) => line.startsWith('- '))
