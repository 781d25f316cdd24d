// Repeat rules: the named rules, custom rules with their date ranges and patterns, working days, the
// search for the next occurrence and the way an occurrence day lands on a schedule.
import { addDays, dayKey, dayKeyOfDate, localTimeText, parseDayKey, parseTime, startOfWeek, todayKey } from '../../../model/dates'
import { moveScheduleToDay, normaliseSchedule, type Schedule } from '../../../model/schedule'

export type HolidayMark = 'work' | 'off'

// Official holiday data: "work" marks a make-up working day, "off" a day off.
export interface HolidayLookup {
  mark(day: string): HolidayMark | null | undefined
  // The years the data covers, ascending.
  years?: readonly number[]
}

export const emptyHolidayLookup: HolidayLookup = { mark: () => null, years: [] }

export function holidayLookupFrom(marks: Record<string, HolidayMark>, years?: readonly number[]): HolidayLookup {
  const covered = years ?? [...new Set(Object.keys(marks).map((day) => Number(day.slice(0, 4))))]
  return { mark: (day) => marks[day] ?? null, years: [...covered].sort((a, b) => a - b) }
}

export const holidayYearsOf = (lookup: HolidayLookup): number[] => [...(lookup.years ?? [])]

export const CUSTOM_PREFIX = 'custom:'
export const NAMED_RULES = ['daily', 'weekdays', 'statutory-workdays', 'weekly', 'monthly', 'after-week'] as const
export type NamedRule = (typeof NAMED_RULES)[number]

export const REPEAT_OPTIONS = [
  { value: null, label: '不重复', description: '当前待办不再生成下一条' },
  { value: 'daily', label: '每天', description: '每天按安排日期生成下一条' },
  { value: 'weekdays', label: '每周工作日', description: '周一至周五重复，不随节假日调休' },
  { value: 'statutory-workdays', label: '法定工作日', description: '跳过法定休假，包含调休补班；未收录年份按周一至周五' },
  { value: 'weekly', label: '每周', description: '每周在相同的星期几重复' },
  { value: 'monthly', label: '每月', description: '每月在相同日期重复' },
  { value: 'custom', label: '自定义', description: '指定日期范围，或按月份、星期和月日期重复' },
  { value: 'after-week', label: '完成后7天（原设置）', description: '' },
] as const

export const CUSTOM_SEARCH_DAYS = 2928
export const ROLL_BACK_DAYS = 366

export type RangeFrequency = 'daily' | 'weekdays' | 'statutory-workdays' | 'selected-weekdays'

export interface CustomRule {
  range?: 'dates'
  start: string
  end?: string
  frequency?: RangeFrequency
  scope: 'this-year' | 'yearly'
  year: number
  months: number[]
  mode: 'weekdays' | 'dates'
  weekdays: number[]
  dates: number[]
  lastDay: boolean
  skipHolidays: boolean
  rollForwardToWorkday: boolean
  weekInterval: number
  startTime?: string
  backfillUntil?: string
}

const FREQUENCIES: readonly string[] = ['daily', 'weekdays', 'statutory-workdays', 'selected-weekdays']
const CLOCK = /^([01]\d|2[0-3]):[0-5]\d$/

function integers(value: unknown, low: number, high: number): number[] {
  if (!Array.isArray(value)) return []
  const kept = value.filter((n): n is number => Number.isInteger(n) && n >= low && n <= high)
  return [...new Set(kept)].sort((a, b) => a - b)
}

// The rule of a "custom:" text, or null when the text does not describe a valid rule.
export function parseCustomRule(text: unknown): CustomRule | null {
  if (typeof text !== 'string' || !text.startsWith(CUSTOM_PREFIX)) return null
  let raw: unknown
  try {
    raw = JSON.parse(text.slice(CUSTOM_PREFIX.length))
  } catch {
    return null
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null
  const r = raw as Record<string, unknown>
  const start = typeof r.start === 'string' && parseDayKey(r.start) ? r.start : null
  if (!start) return null
  const skipHolidays = r.skipHolidays === true
  const weekdays = integers(r.weekdays, 0, 6)
  const extras: Pick<CustomRule, 'startTime' | 'backfillUntil'> = {}
  if (typeof r.startTime === 'string' && CLOCK.test(r.startTime)) extras.startTime = r.startTime
  if (typeof r.backfillUntil === 'string' && parseDayKey(r.backfillUntil)) extras.backfillUntil = r.backfillUntil
  const interval = (allowed: boolean): number | null => {
    if (!allowed || r.weekInterval === undefined || r.weekInterval === null) return 1
    return Number.isInteger(r.weekInterval) && (r.weekInterval as number) >= 1 && (r.weekInterval as number) <= 52 ? (r.weekInterval as number) : null
  }

  if (r.range !== undefined && r.range !== null) {
    if (r.range !== 'dates') return null
    const end = typeof r.end === 'string' && parseDayKey(r.end) ? r.end : null
    if (!end || end < start) return null
    if (typeof r.frequency !== 'string' || !FREQUENCIES.includes(r.frequency)) return null
    const frequency = r.frequency as RangeFrequency
    const selected = frequency === 'selected-weekdays'
    if (selected && weekdays.length === 0) return null
    const weekInterval = interval(selected)
    if (weekInterval === null) return null
    return {
      range: 'dates',
      start,
      end,
      frequency,
      scope: 'yearly',
      year: Number(start.slice(0, 4)),
      months: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12],
      mode: 'weekdays',
      weekdays,
      dates: [],
      lastDay: false,
      skipHolidays,
      rollForwardToWorkday: skipHolidays && selected && r.rollForwardToWorkday === true,
      weekInterval,
      ...extras,
    }
  }

  if (r.scope !== 'this-year' && r.scope !== 'yearly') return null
  const year = Number.isInteger(r.year) && (r.year as number) >= 1970 && (r.year as number) <= 9999 ? (r.year as number) : null
  if (r.scope === 'this-year' && year === null) return null
  const months = integers(r.months, 1, 12)
  if (months.length === 0) return null
  if (r.mode !== 'weekdays' && r.mode !== 'dates') return null
  const dates = integers(r.dates, 1, 31)
  const lastDay = r.lastDay === true
  if (r.mode === 'weekdays' && weekdays.length === 0) return null
  if (r.mode === 'dates' && dates.length === 0 && !lastDay) return null
  const weekInterval = interval(r.mode === 'weekdays')
  if (weekInterval === null) return null
  return {
    start,
    scope: r.scope,
    year: year ?? Number(start.slice(0, 4)),
    months,
    mode: r.mode,
    weekdays,
    dates,
    lastDay,
    skipHolidays,
    rollForwardToWorkday: skipHolidays && r.rollForwardToWorkday === true,
    weekInterval,
    ...extras,
  }
}

export function isCustomRuleText(rule: unknown): rule is string {
  return typeof rule === 'string' && rule.startsWith(CUSTOM_PREFIX)
}

export function isValidRepeatRule(rule: unknown): rule is string {
  if (typeof rule !== 'string') return false
  if ((NAMED_RULES as readonly string[]).includes(rule)) return true
  return parseCustomRule(rule) !== null
}

export function repeatRuleLabel(rule: unknown): string {
  if (isCustomRuleText(rule) && parseCustomRule(rule)) return '自定义'
  const option = REPEAT_OPTIONS.find((entry) => entry.value !== null && entry.value !== 'custom' && entry.value === rule)
  return option?.label ?? '不重复'
}

export function startingCustomRule(today: Date = new Date()): Record<string, unknown> {
  return {
    scope: 'this-year',
    year: today.getFullYear(),
    months: [today.getMonth() + 1],
    mode: 'weekdays',
    weekdays: [],
    dates: [1],
    lastDay: false,
    skipHolidays: false,
    start: dayKeyOfDate(today),
  }
}

const weekdayOf = (day: string) => parseDayKey(day)!.getDay()

export function isWorkingDay(day: string, holidays: HolidayLookup = emptyHolidayLookup): boolean {
  const mark = holidays.mark(day)
  if (mark === 'work') return true
  if (mark === 'off') return false
  const weekday = weekdayOf(day)
  return weekday >= 1 && weekday <= 5
}

function isLastDayOfMonth(day: string): boolean {
  return addDays(day, 1).slice(8, 10) === '01'
}

function weekOffset(rule: CustomRule, day: string): number {
  const a = startOfWeek(parseDayKey(rule.start)!, 1)
  const b = startOfWeek(parseDayKey(day)!, 1)
  return Math.round((Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) - Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) / (7 * 86_400_000))
}

// Whether day D fits the rule's pattern, before working days are considered.
export function customRuleMatches(rule: CustomRule, day: string, holidays: HolidayLookup = emptyHolidayLookup): boolean {
  if (rule.weekInterval > 1) {
    const weeks = weekOffset(rule, day)
    if (weeks < 0 || weeks % rule.weekInterval !== 0) return false
  }
  const weekday = weekdayOf(day)
  if (rule.range === 'dates') {
    if (day < rule.start || day > rule.end!) return false
    switch (rule.frequency) {
      case 'statutory-workdays':
        return isWorkingDay(day, holidays)
      case 'weekdays':
        return weekday >= 1 && weekday <= 5
      case 'selected-weekdays':
        return rule.weekdays.includes(weekday)
      default:
        return true
    }
  }
  if (day < rule.start) return false
  if (rule.scope === 'this-year' && Number(day.slice(0, 4)) !== rule.year) return false
  if (!rule.months.includes(Number(day.slice(5, 7)))) return false
  if (rule.mode === 'weekdays') return rule.weekdays.includes(weekday)
  return rule.dates.includes(Number(day.slice(8, 10))) || (rule.lastDay && isLastDayOfMonth(day))
}

function withinBounds(rule: CustomRule, day: string): boolean {
  if (day < rule.start) return false
  if (rule.end && day > rule.end) return false
  if (rule.range !== 'dates' && rule.scope === 'this-year' && Number(day.slice(0, 4)) !== rule.year) return false
  return true
}

export function customRuleProduces(rule: CustomRule, day: string, holidays: HolidayLookup = emptyHolidayLookup): boolean {
  if (!rule.rollForwardToWorkday) return customRuleMatches(rule, day, holidays) && (!rule.skipHolidays || isWorkingDay(day, holidays))
  if (!isWorkingDay(day, holidays)) return false
  if (customRuleMatches(rule, day, holidays)) return true
  let before = day
  for (let i = 0; i < ROLL_BACK_DAYS; i++) {
    before = addDays(before, -1)
    if (before < rule.start || isWorkingDay(before, holidays)) return false
    if (withinBounds(rule, before) && customRuleMatches(rule, before, holidays)) return true
  }
  return false
}

function pastRule(rule: CustomRule, day: string): boolean {
  if (rule.end && day > rule.end) return true
  return rule.range !== 'dates' && rule.scope === 'this-year' && Number(day.slice(0, 4)) > rule.year
}

export function nextCustomOccurrence(
  rule: CustomRule,
  day: string,
  options: { inclusive?: boolean; holidays?: HolidayLookup } = {},
): string | null {
  let current = options.inclusive ? day : addDays(day, 1)
  if (!current) return null
  if (rule.start > current) current = rule.start
  for (let i = 0; i < CUSTOM_SEARCH_DAYS; i++) {
    if (pastRule(rule, current)) return null
    if (customRuleProduces(rule, current, options.holidays)) return current
    current = addDays(current, 1)
  }
  return null
}

function nextMonthly(day: string): string {
  const date = parseDayKey(day)!
  const wanted = date.getDate()
  const lastOfNext = new Date(date.getFullYear(), date.getMonth() + 2, 0)
  const target = new Date(date.getFullYear(), date.getMonth() + 1, Math.min(wanted, lastOfNext.getDate()))
  return dayKeyOfDate(target)
}

// The occurrence after day D, or null; a valid `until` day bounds the series.
export function nextOccurrence(rule: unknown, day: string, until?: unknown, holidays: HolidayLookup = emptyHolidayLookup): string | null {
  if (!parseDayKey(day) || typeof rule !== 'string') return null
  let next: string | null = null
  switch (rule) {
    case 'daily':
      next = addDays(day, 1)
      break
    case 'weekdays':
      next = addDays(day, 1)
      while (weekdayOf(next) === 0 || weekdayOf(next) === 6) next = addDays(next, 1)
      break
    case 'statutory-workdays': {
      let candidate = addDays(day, 1)
      for (let i = 0; i < ROLL_BACK_DAYS && !isWorkingDay(candidate, holidays); i++) candidate = addDays(candidate, 1)
      next = isWorkingDay(candidate, holidays) ? candidate : null
      break
    }
    case 'weekly':
    case 'after-week':
      next = addDays(day, 7)
      break
    case 'monthly':
      next = nextMonthly(day)
      break
    default: {
      const custom = parseCustomRule(rule)
      next = custom ? nextCustomOccurrence(custom, day, { holidays }) : null
    }
  }
  if (next && typeof until === 'string' && parseDayKey(until) && next > until) return null
  return next
}

const WEEKDAY_NAMES = ['日', '一', '二', '三', '四', '五', '六']
const slashed = (day: string) => day.replaceAll('-', '/')

function weekdayPart(rule: CustomRule): string {
  if (rule.weekInterval <= 1) return `每周${rule.weekdays.map((d) => WEEKDAY_NAMES[d]).join('、')}`
  return `每${rule.weekInterval}周的${rule.weekdays.map((d) => `周${WEEKDAY_NAMES[d]}`).join('、')}`
}

function startWeekPart(rule: CustomRule, weekdayForm: boolean): string {
  return weekdayForm && rule.weekInterval > 1 ? `，以${slashed(rule.start)}所在周起算` : ''
}

function holidayPart(rule: CustomRule): string {
  if (!rule.skipHolidays) return ''
  return rule.rollForwardToWorkday ? '，休息日顺延至下一工作日' : '，跳过法定休息日'
}

export function describeCustomRule(rule: CustomRule | string): string {
  const parsed = typeof rule === 'string' ? parseCustomRule(rule) : rule
  if (!parsed) return ''
  if (parsed.range === 'dates') {
    const frequency = {
      'statutory-workdays': '每个法定工作日',
      weekdays: '周一至周五',
      'selected-weekdays': weekdayPart(parsed),
      daily: '每天',
    }[parsed.frequency!]
    const holidays = parsed.frequency === 'statutory-workdays' ? '' : holidayPart(parsed)
    return `${slashed(parsed.start)} - ${slashed(parsed.end!)}，${frequency}${holidays}${startWeekPart(parsed, parsed.frequency === 'selected-weekdays')}`
  }
  const years = parsed.scope === 'this-year' ? `仅${parsed.year}年` : '每年'
  const months = parsed.months.length === 12 ? '全年' : `${parsed.months.join('、')}月`
  const days =
    parsed.mode === 'weekdays'
      ? weekdayPart(parsed)
      : `每月${[...parsed.dates.map((d) => `${d}号`), ...(parsed.lastDay ? ['最后一天'] : [])].join('、')}`
  return `${years}，${months}，${days}${holidayPart(parsed)}${startWeekPart(parsed, parsed.mode === 'weekdays')}`
}

// The schedule of a to-do put on occurrence day D.
export function scheduleOnOccurrenceDay(
  schedule: { dueDate: unknown; dueEndDate: unknown; scheduleHasTime?: unknown },
  rule: unknown,
  day: string,
): Schedule {
  const timed = schedule.scheduleHasTime === true
  const moved = moveScheduleToDay(schedule.dueDate ?? `${day}T00:00:00`, schedule.dueEndDate, timed, day)
  const custom = isCustomRuleText(rule) ? parseCustomRule(rule) : null
  if (!custom?.startTime) return moved
  const start = parseTime(`${day}T${custom.startTime}:00`)!
  const movedStart = parseTime(moved.dueDate) ?? parseTime(`${day}T00:00:00`)!
  const shift = start.getTime() - movedStart.getTime()
  const movedEnd = parseTime(moved.dueEndDate)
  const end = movedEnd ? localTimeText(new Date(movedEnd.getTime() + shift)).slice(0, 16) : null
  const timedSchedule = normaliseSchedule(`${day}T${custom.startTime}`, end, true)
  return timedSchedule.dueDate ? timedSchedule : normaliseSchedule(`${day}T${custom.startTime}`, null, true)
}

export function occurrenceDayOf(record: { repeatOccurrenceDate?: unknown; dueDate?: unknown }): string {
  return dayKey(record.repeatOccurrenceDate) || dayKey(record.dueDate)
}

