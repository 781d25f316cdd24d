// The completion time the dialog makes of a chosen day and time, and what is wrong with it.
import { dayKeyOfDate, parseTime } from '../../model/dates'

export const COMPLETION_TEXTS = {
  invalid: '请选择有效的完成日期和时间',
  future: '完成时间不能晚于现在，请调整日期或时间',
} as const

const pad = (n: number) => String(n).padStart(2, '0')
export const timeOfDate = (date: Date) => `${pad(date.getHours())}:${pad(date.getMinutes())}`

// The previous completion time itself when the day and minute are unchanged (its seconds survive).
export function completionTimeValue(previous: string | null, date: string, time: string): string {
  const before = parseTime(previous)
  if (before && dayKeyOfDate(before) === date && timeOfDate(before) === time) return previous!
  return `${date}T${time}:00`
}

export function completionTimeError(value: string, now: Date): string {
  const time = parseTime(value)
  if (!time || !/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(value)) return COMPLETION_TEXTS.invalid
  return time.getTime() > now.getTime() ? COMPLETION_TEXTS.future : ''
}
