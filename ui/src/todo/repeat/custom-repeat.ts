// The custom repeat dialog's working rule object: its start, its validity with the reason shown when it
// is not valid, the next dates, the past dates a series lacks, and the holiday notes.
import { addDays, dayKey, dayKeyOfDate, parseDayKey } from '../../model/dates'
import {
  CUSTOM_PREFIX,
  customRuleProduces,
  describeCustomRule,
  nextCustomOccurrence,
  parseCustomRule,
  startingCustomRule,
  type CustomRule,
  type HolidayLookup,
} from '../../stores/app/rules/repeat'

// The rule object as the dialog edits it: the fields of the stored JSON, each possibly missing.
export type RuleDraft = Record<string, unknown> & {
  range?: 'dates'
  start: string
  end?: string
  frequency?: string
  scope?: string
  year?: number
  months?: number[]
  mode?: string
  weekdays?: number[]
  dates?: number[]
  lastDay?: boolean
  skipHolidays?: boolean
  rollForwardToWorkday?: boolean
  weekInterval?: number
  startTime?: string
  backfillUntil?: string
}

export const PREVIEW_TEXTS = {
  noWeekday: '请至少选择一个星期',
  badRange: '请选择有效的起止日期及重复方式',
  badMonths: '请选择月份及出现日期',
  noneLeft: '所选范围已无后续日期。',
} as const

const CLOCK = /^([01]\d|2[0-3]):[0-5]\d$/

export const lastDayOfMonthOf = (day: string) => {
  const date = parseDayKey(day)!
  return dayKeyOfDate(new Date(date.getFullYear(), date.getMonth() + 1, 0))
}

export const ruleText = (draft: RuleDraft) => `${CUSTOM_PREFIX}${JSON.stringify(draft)}`
export const parsedDraft = (draft: RuleDraft): CustomRule | null => parseCustomRule(ruleText(draft))

// The dialog's starting object: the given custom rule, else a date range from today to the month's end
// on statutory workdays, starting at the record's date and time.
export function initialDraft(modelValue: unknown, startAt: unknown, now: Date): RuleDraft {
  if (typeof modelValue === 'string' && parseCustomRule(modelValue)) return JSON.parse(modelValue.slice(CUSTOM_PREFIX.length)) as RuleDraft
  const today = dayKeyOfDate(now)
  const draft = { ...startingCustomRule(now), range: 'dates', end: lastDayOfMonthOf(today), frequency: 'statutory-workdays' } as RuleDraft
  const day = dayKey(startAt)
  if (day) {
    draft.start = day
    const time = typeof startAt === 'string' ? startAt.slice(11, 16) : ''
    if (CLOCK.test(time)) draft.startTime = time
  }
  return draft
}

export const isDateRange = (draft: RuleDraft) => draft.range === 'dates'
export const isWeekdayBased = (draft: RuleDraft) => (isDateRange(draft) ? draft.frequency === 'selected-weekdays' : draft.mode === 'weekdays')
// Rolling forward to a workday applies to month rules and to date ranges on chosen weekdays.
export const rollingApplies = (draft: RuleDraft) => !isDateRange(draft) || draft.frequency === 'selected-weekdays'

export function previewProblem(draft: RuleDraft): string | null {
  if (parsedDraft(draft)) return null
  if (isWeekdayBased(draft) && !(draft.weekdays ?? []).length) return PREVIEW_TEXTS.noWeekday
  return isDateRange(draft) ? PREVIEW_TEXTS.badRange : PREVIEW_TEXTS.badMonths
}

// Up to four occurrences from today on (today included), none after the end date.
export function nextDates(rule: CustomRule, today: string, until: string | null, holidays: HolidayLookup, count = 4): string[] {
  const found: string[] = []
  let day = nextCustomOccurrence(rule, today, { inclusive: true, holidays })
  while (day && found.length < count && (!until || day <= until)) {
    found.push(day)
    day = nextCustomOccurrence(rule, day, { holidays })
  }
  return found
}

// The rule's days from its start up to yesterday that the series does not have yet.
export function missingPastDates(rule: CustomRule, today: string, until: string | null, taken: readonly string[], holidays: HolidayLookup): string[] {
  const have = new Set(taken)
  const days: string[] = []
  const last = until && until < today ? until : addDays(today, -1)
  for (let day = rule.start; day && day <= last; day = addDays(day, 1)) if (customRuleProduces(rule, day, holidays) && !have.has(day)) days.push(day)
  return days
}

export function ruleYears(draft: RuleDraft, currentYear: number): number[] {
  if (isDateRange(draft)) {
    const from = Number(String(draft.start).slice(0, 4))
    const to = Number(String(draft.end ?? draft.start).slice(0, 4))
    return Number.isInteger(from) && Number.isInteger(to) && to >= from ? Array.from({ length: to - from + 1 }, (_, i) => from + i) : []
  }
  return [draft.scope === 'this-year' && typeof draft.year === 'number' ? draft.year : currentYear]
}

// The note under the holiday filters, or empty when holidays play no part.
export function holidayNote(draft: RuleDraft, covered: readonly number[], currentYear: number): string {
  const statutoryRange = isDateRange(draft) && draft.frequency === 'statutory-workdays'
  if (!draft.skipHolidays && !statutoryRange) return ''
  const missing = ruleYears(draft, currentYear).some((year) => !covered.includes(year))
  if ((missing || (!isDateRange(draft) && draft.scope === 'yearly')) && covered.length)
    return `班休数据目前覆盖${covered[0]}—${covered[covered.length - 1]}年；未收录年份暂按周一至周五计算。`
  if (missing || (!isDateRange(draft) && draft.scope === 'yearly')) return '班休数据目前未收录；未收录年份暂按周一至周五计算。'
  return '按全国统一放假调休安排，包含周末补班。'
}

export const describeDraft = (draft: RuleDraft) => {
  const rule = parsedDraft(draft)
  return rule ? describeCustomRule(rule) : ''
}

// Adds or removes a number from a sorted list without repeats.
export function toggled(list: readonly number[] | undefined, value: number): number[] {
  const set = new Set(list ?? [])
  if (set.has(value)) set.delete(value)
  else set.add(value)
  return [...set].sort((a, b) => a - b)
}
