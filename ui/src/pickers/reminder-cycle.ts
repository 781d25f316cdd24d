// The reminder picker's rules: the day shortcuts and their reasons, the advanced cycle's checks, its
// summary and the moments it gives (through the store's occurrence rules).
import { addDays, parseDayKey } from '../model/dates'
import { nextCalendarMoment, quietShift, type CalendarRule, type QuietHours } from '../stores/app/rules/reminders'

export const MAX_CYCLE_TIMES = 6
export const SHORTCUT_TIME = '08:30'

export interface ReminderShortcut {
  label: string
  moment: string | null
  disabled: boolean
  reason: string
}

const pad = (n: number) => String(n).padStart(2, '0')
export const momentOf = (day: string, time: string) => `${day}T${time}:00`
export const localMoment = (date: Date) =>
  `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`
const parseMoment = (moment: string) => {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(moment)
  return match ? new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), Number(match[4]), Number(match[5])) : null
}

// "当天", "提前 1 天", "提前 2 天" at 08:30, relative to the schedule's (or the record's) day.
export function reminderShortcuts(scheduleDay: string | null, now: Date, timeline = false): ReminderShortcut[] {
  const dayName = timeline ? '记录日期' : '安排日期'
  return [0, 1, 2].map((before) => {
    const label = before ? `提前 ${before} 天` : '当天'
    if (!scheduleDay || !parseDayKey(scheduleDay)) return { label, moment: null, disabled: true, reason: `请先设置有效的${dayName}` }
    const moment = momentOf(addDays(scheduleDay, -before), SHORTCUT_TIME)
    const passed = parseMoment(moment)!.getTime() <= now.getTime()
    const when = before ? `前 ${before} 天` : '当天'
    return { label, moment, disabled: passed, reason: passed ? `${dayName}${when}的 ${SHORTCUT_TIME} 已过，无法选择。` : '' }
  })
}

export type CycleFrequency = 'none' | 'daily' | 'weekly' | 'monthly' | 'interval'

export interface CycleDraft {
  frequency: CycleFrequency
  times: string[]
  weekdays: number[]
  monthDay: number | 'last'
  limitMonths: boolean
  months: number[]
  intervalUnit: 'days' | 'minutes'
  intervalDays: number
  intervalHours: number
  intervalMinutes: number
  stop: 'count' | 'done'
  count: number
}

export const emptyCycle = (time = '09:00'): CycleDraft => ({
  frequency: 'none',
  times: [time],
  weekdays: [],
  monthDay: 1,
  limitMonths: false,
  months: [],
  intervalUnit: 'days',
  intervalDays: 3,
  intervalHours: 0,
  intervalMinutes: 30,
  stop: 'count',
  count: 3,
})

// The first whole hour not yet used, from 18:00 round to 17:00; null at six times.
export function nextCycleTime(times: readonly string[]): string | null {
  if (times.length >= MAX_CYCLE_TIMES) return null
  for (let i = 0; i < 24; i++) {
    const time = `${pad((18 + i) % 24)}:00`
    if (!times.includes(time)) return time
  }
  return null
}

const CLOCK = /^([01]\d|2[0-3]):[0-5]\d$/
const MONTH_LENGTH = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

export function calendarRuleOf(draft: CycleDraft): CalendarRule | null {
  if (draft.frequency !== 'daily' && draft.frequency !== 'weekly' && draft.frequency !== 'monthly') return null
  const times = [...draft.times].sort()
  return {
    times,
    frequency: draft.frequency,
    weekdays: draft.frequency === 'weekly' ? [...draft.weekdays].sort() : [],
    months: draft.frequency === 'monthly' && draft.limitMonths ? [...draft.months].sort((a, b) => a - b) : [],
    monthDay: draft.frequency === 'monthly' ? draft.monthDay : 1,
  }
}

// The first failing check, or an empty text.
export function cycleIssue(draft: CycleDraft, moment: string, now: Date, momentChanged: boolean): string {
  const at = parseMoment(moment)
  if (!at) return '请选择有效的提醒时间'
  const calendar = draft.frequency === 'daily' || draft.frequency === 'weekly' || draft.frequency === 'monthly'
  if (calendar) {
    if (!draft.times.length || draft.times.some((t) => !CLOCK.test(t))) return '请选择有效的提醒时间'
    if (draft.frequency === 'weekly' && !draft.weekdays.length) return '请至少选择一个提醒星期'
    if (draft.frequency === 'monthly' && draft.limitMonths && !draft.months.length) return '请至少选择一个提醒月份'
    if (new Set(draft.times).size !== draft.times.length) return '提醒时间不能重复'
    if (draft.frequency === 'monthly' && draft.monthDay !== 'last') {
      const months = draft.limitMonths ? draft.months : [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
      if (!months.some((m) => MONTH_LENGTH[m - 1]! >= (draft.monthDay as number))) return '所选月份没有该日期，请调整日期或选择最后一天'
    }
  }
  if (!calendar && momentChanged && at.getTime() <= now.getTime()) return '请选择未来的提醒时间'
  if (draft.frequency === 'interval') {
    if (draft.intervalUnit === 'minutes') {
      const minutes = draft.intervalHours * 60 + draft.intervalMinutes
      if (!Number.isInteger(minutes) || minutes < 5 || minutes > 1440) return '循环间隔需为 5 分钟到 24 小时'
    } else if (!Number.isInteger(draft.intervalDays) || draft.intervalDays < 2 || draft.intervalDays > 365) return '请输入 2 到 365 天的循环间隔'
  }
  if (draft.frequency !== 'none' && draft.stop === 'count' && (!Number.isInteger(draft.count) || draft.count < 1 || draft.count > 20)) return '请输入 1 到 20 次的提醒次数'
  return ''
}

const WEEKDAY_NAMES = ['日', '一', '二', '三', '四', '五', '六']

export function cycleSummary(draft: CycleDraft, time: string): string {
  const times = [...draft.times].sort().join('、')
  let head = ''
  switch (draft.frequency) {
    case 'none':
      return ''
    case 'daily':
      head = `每天 ${times}`
      break
    case 'weekly':
      head = `每周${[...draft.weekdays].sort((a, b) => ((a + 6) % 7) - ((b + 6) % 7)).map((d) => `周${WEEKDAY_NAMES[d]}`).join('、')} ${times}`
      break
    case 'monthly':
      head = `${draft.limitMonths ? `每年 ${[...draft.months].sort((a, b) => a - b).join('、')} 月` : '每月'}${draft.monthDay === 'last' ? '最后一天 ' : ` ${draft.monthDay} 日 `}${times}`
      break
    case 'interval':
      if (draft.intervalUnit === 'days') head = draft.intervalDays === 1 ? `每天 ${time}` : `每隔 ${draft.intervalDays} 天 ${time}`
      else head = `每 ${draft.intervalHours ? `${draft.intervalHours} 小时` : ''}${draft.intervalMinutes ? `${draft.intervalMinutes} 分钟` : ''}`
  }
  return `${head} · ${draft.stop === 'done' ? '直到完成' : `首次后再提醒 ${draft.count} 次`}`
}

// The next reminder moments after now: the count, or five when unlimited.
export function upcomingMoments(draft: CycleDraft, moment: string, now: Date): string[] {
  const wanted = draft.stop === 'count' ? draft.count + 1 : 5
  const out: string[] = []
  const rule = calendarRuleOf(draft)
  if (rule) {
    let t = now.getTime()
    for (let i = 0; i < wanted; i++) {
      const next = nextCalendarMoment(rule, t)
      if (next === null) break
      out.push(localMoment(new Date(next)))
      t = next
    }
    return out
  }
  const start = parseMoment(moment)
  if (!start) return out
  const step = draft.frequency === 'interval' ? (draft.intervalUnit === 'days' ? draft.intervalDays * 1440 : draft.intervalHours * 60 + draft.intervalMinutes) : 0
  for (let i = 0, t = start.getTime(); out.length < (step ? wanted : 1); i++, t += step * 60_000) {
    if (t > now.getTime()) out.push(localMoment(new Date(t)))
    if (!step || i > 10_000) break
  }
  return out
}

// The note shown when the moment falls in the quiet hours.
export function quietNote(moment: string, quiet: QuietHours | null | undefined): string {
  const at = parseMoment(moment)
  if (!at || !quiet) return ''
  const shifted = quietShift(at.getTime(), quiet)
  if (shifted === at.getTime()) return ''
  const d = new Date(shifted)
  return `勿扰时段内，将顺延至 ${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())} 提醒。`
}
