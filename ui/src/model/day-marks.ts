// What a calendar day shows besides its number: the festival, else the lunar date, and the official
// day-off or make-up working-day flag.
import { dayKeyParts, lunarDateOf } from './lunar'
import { QINGMING_DAYS, SOLAR_TERM_FIRST_YEAR, SOLAR_TERM_LAST_YEAR, WINTER_SOLSTICE_DAYS } from './solar-terms'

export type OfficialDay = 'off' | 'work'

// The official calendar as the store hands it over (its holiday lookup).
export interface OfficialDays {
  mark(day: string): OfficialDay | null | undefined
}

export interface DayMark {
  key: string
  lunarText: string
  lunarCaption: string
  festival: string | null
  official: OfficialDay | null
  cellText: string
  flag: '' | '休' | '班'
  hint: string
  headingMeta: string
}

const SOLAR_FESTIVALS: Record<string, string> = {
  '01-01': '元旦', '02-14': '情人节', '03-08': '妇女节', '03-12': '植树节', '04-01': '愚人节', '05-01': '劳动节',
  '05-04': '五四青年节', '05-12': '护士节', '06-01': '儿童节', '07-01': '建党节', '08-01': '建军节',
  '09-03': '抗战胜利日', '09-10': '教师节', '10-01': '国庆节', '10-31': '万圣节', '12-24': '平安夜', '12-25': '圣诞节',
}

const LUNAR_FESTIVALS: Record<string, string> = {
  '1-1': '春节', '1-15': '元宵节', '2-2': '龙抬头', '5-5': '端午节', '7-7': '七夕节', '7-15': '中元节',
  '8-15': '中秋节', '9-9': '重阳节', '10-1': '寒衣节', '10-15': '下元节', '12-8': '腊八节', '12-23': '小年',
}

const pad = (n: number) => String(n).padStart(2, '0')

function nextDayKey(year: number, month: number, day: number): string {
  const next = new Date(Date.UTC(year, month - 1, day + 1))
  return `${next.getUTCFullYear()}-${pad(next.getUTCMonth() + 1)}-${pad(next.getUTCDate())}`
}

// The nth given weekday (0 Sunday) of a month.
function nthWeekday(year: number, month: number, weekday: number, n: number): number {
  const first = new Date(Date.UTC(year, month - 1, 1)).getUTCDay()
  return 1 + ((weekday - first + 7) % 7) + (n - 1) * 7
}

function weekdayFestival(year: number, month: number, day: number): string | null {
  if (month === 5 && day === nthWeekday(year, 5, 0, 2)) return '母亲节'
  if (month === 6 && day === nthWeekday(year, 6, 0, 3)) return '父亲节'
  if (month === 11 && day === nthWeekday(year, 11, 4, 4)) return '感恩节'
  return null
}

const termDay = (days: readonly number[], year: number) =>
  year >= SOLAR_TERM_FIRST_YEAR && year <= SOLAR_TERM_LAST_YEAR ? days[year - SOLAR_TERM_FIRST_YEAR]! : 0

export function festivalOf(key: unknown): string | null {
  const parts = dayKeyParts(key)
  if (!parts) return null
  const [year, month, day] = parts
  const solar = SOLAR_FESTIVALS[`${pad(month)}-${pad(day)}`]
  if (solar) return solar
  const lunar = lunarDateOf(key)
  if (lunar) {
    if (month === 4 && day === termDay(QINGMING_DAYS, year)) return '清明节'
    if (month === 12 && day === termDay(WINTER_SOLSTICE_DAYS, year)) return '冬至'
    const tomorrow = lunarDateOf(nextDayKey(year, month, day))
    if (tomorrow && tomorrow.month === 1 && tomorrow.day === 1 && !tomorrow.leap) return '除夕'
    if (!lunar.leap) {
      const named = LUNAR_FESTIVALS[`${lunar.month}-${lunar.day}`]
      if (named) return named
    }
  }
  return weekdayFestival(year, month, day)
}

const joined = (parts: readonly (string | null | undefined)[]) => parts.filter(Boolean).join(' ')

function describe(key: string, official: OfficialDays | null): DayMark {
  const lunar = dayKeyParts(key) ? lunarDateOf(key) : null
  const festival = festivalOf(key)
  const raw = dayKeyParts(key) ? official?.mark(key) : null
  const status: OfficialDay | null = raw === 'off' || raw === 'work' ? raw : null
  const lunarText = lunar?.cellText ?? ''
  const flag = status === 'off' ? '休' : status === 'work' ? '班' : ''
  return {
    key,
    lunarText,
    lunarCaption: lunar?.caption ?? '',
    festival,
    official: status,
    cellText: festival ?? lunarText,
    flag,
    hint: joined([key, lunar?.caption, festival, status === 'off' ? '放假' : status === 'work' ? '补班' : '']),
    headingMeta: joined([festival ?? lunarText, flag]),
  }
}

// Marks are kept per day; new official data (another lookup, or a new revision of it) empties the cache.
const cache = new Map<string, DayMark>()
let cachedFor: { official: OfficialDays | null; revision: number } = { official: null, revision: 0 }

export function dayMarkOf(key: string, official: OfficialDays | null = null, revision = 0): DayMark {
  if (cachedFor.official !== official || cachedFor.revision !== revision) {
    cache.clear()
    cachedFor = { official, revision }
  }
  let mark = cache.get(key)
  if (!mark) {
    mark = describe(key, official)
    cache.set(key, mark)
  }
  return mark
}

export const dayHeadingText = (key: string, official: OfficialDays | null = null, revision = 0): string =>
  dayMarkOf(key, official, revision).headingMeta

export function dayPickerLabel(key: string, official: OfficialDays | null = null, revision = 0): string {
  if (!key) return '请选择日期'
  const mark = dayMarkOf(key, official, revision)
  const status = mark.official === 'off' ? '放假' : mark.official === 'work' ? '补班' : ''
  return joined([key, mark.festival ?? mark.lunarCaption.replace(/^农历/, ''), status])
}
