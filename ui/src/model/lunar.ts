// Chinese lunar dates for 1900-2049 from the published year table, and back again.
// Each entry: bits 0-3 the leap month (0 none), bit (0x10000 >> m) a 30-day month m, bit 16 a 30-day leap month.
export const LUNAR_FIRST_YEAR = 1900
export const LUNAR_LAST_YEAR = 2049

// Checked day by day against an independent calendar library (lunar.test.ts). Six entries differ from
// the copy we started from, which had 1933 0x06E95, 1954 0x0A5D0, 1956 0x052D0, 1978 0x0B5A0,
// 1996 0x055C0 and 2033 0x04BD7 (a leap seventh month where the national standard has a leap eleventh).
export const LUNAR_YEAR_INFO: readonly number[] = [
  0x04BD8, 0x04AE0, 0x0A570, 0x054D5, 0x0D260, 0x0D950, 0x16554, 0x056A0, 0x09AD0, 0x055D2,
  0x04AE0, 0x0A5B6, 0x0A4D0, 0x0D250, 0x1D255, 0x0B540, 0x0D6A0, 0x0ADA2, 0x095B0, 0x14977,
  0x04970, 0x0A4B0, 0x0B4B5, 0x06A50, 0x06D40, 0x1AB54, 0x02B60, 0x09570, 0x052F2, 0x04970,
  0x06566, 0x0D4A0, 0x0EA50, 0x16A95, 0x05AD0, 0x02B60, 0x186E3, 0x092E0, 0x1C8D7, 0x0C950,
  0x0D4A0, 0x1D8A6, 0x0B550, 0x056A0, 0x1A5B4, 0x025D0, 0x092D0, 0x0D2B2, 0x0A950, 0x0B557,
  0x06CA0, 0x0B550, 0x15355, 0x04DA0, 0x0A5B0, 0x14573, 0x052B0, 0x0A9A8, 0x0E950, 0x06AA0,
  0x0AEA6, 0x0AB50, 0x04B60, 0x0AAE4, 0x0A570, 0x05260, 0x0F263, 0x0D950, 0x05B57, 0x056A0,
  0x096D0, 0x04DD5, 0x04AD0, 0x0A4D0, 0x0D4D4, 0x0D250, 0x0D558, 0x0B540, 0x0B6A0, 0x195A6,
  0x095B0, 0x049B0, 0x0A974, 0x0A4B0, 0x0B27A, 0x06A50, 0x06D40, 0x0AF46, 0x0AB60, 0x09570,
  0x04AF5, 0x04970, 0x064B0, 0x074A3, 0x0EA50, 0x06B58, 0x05AC0, 0x0AB60, 0x096D5, 0x092E0,
  0x0C960, 0x0D954, 0x0D4A0, 0x0DA50, 0x07552, 0x056A0, 0x0ABB7, 0x025D0, 0x092D0, 0x0CAB5,
  0x0A950, 0x0B4A0, 0x0BAA4, 0x0AD50, 0x055D9, 0x04BA0, 0x0A5B0, 0x15176, 0x052B0, 0x0A930,
  0x07954, 0x06AA0, 0x0AD50, 0x05B52, 0x04B60, 0x0A6E6, 0x0A4E0, 0x0D260, 0x0EA65, 0x0D530,
  0x05AA0, 0x076A3, 0x096D0, 0x04AFB, 0x04AD0, 0x0A4D0, 0x1D0B6, 0x0D250, 0x0D520, 0x0DD45,
  0x0B5A0, 0x056D0, 0x055B2, 0x049B0, 0x0A577, 0x0A4B0, 0x0AA50, 0x1B255, 0x06D20, 0x0ADA0,
]

const MONTH_NAMES = ['正', '二', '三', '四', '五', '六', '七', '八', '九', '十', '冬', '腊']
const DAY_TENS = ['初', '十', '廿', '三']
const DAY_UNITS = ['一', '二', '三', '四', '五', '六', '七', '八', '九', '十']
// 31 January 1900, lunar 1900-01-01.
const EPOCH = Date.UTC(1900, 0, 31)
const DAY_MS = 86_400_000
const KEY = /^(\d{4})-(\d{2})-(\d{2})$/

export interface LunarDate {
  year: number
  month: number
  day: number
  leap: boolean
  monthName: string
  dayName: string
  cellText: string
  caption: string
}

const info = (year: number) => LUNAR_YEAR_INFO[year - LUNAR_FIRST_YEAR]!
export const leapMonthOf = (year: number): number => info(year) & 0xf
const leapLength = (year: number) => (leapMonthOf(year) ? (info(year) & 0x10000 ? 30 : 29) : 0)
export const lunarMonthLength = (year: number, month: number): number => (info(year) & (0x10000 >> month) ? 30 : 29)

const yearLengths: number[] = []
for (let year = LUNAR_FIRST_YEAR; year <= LUNAR_LAST_YEAR; year++) {
  let days = 348 + leapLength(year)
  for (let bit = 0x8000; bit > 0x8; bit >>= 1) if (info(year) & bit) days++
  yearLengths.push(days)
}
export const lunarYearLength = (year: number): number => yearLengths[year - LUNAR_FIRST_YEAR]!

export function lunarDayName(day: number): string {
  if (day === 10) return '初十'
  if (day === 20) return '二十'
  if (day === 30) return '三十'
  return DAY_TENS[Math.floor(day / 10)]! + DAY_UNITS[(day % 10) - 1]!
}

function lunarRecord(year: number, month: number, day: number, leap: boolean): LunarDate {
  const monthName = (leap ? '闰' : '') + MONTH_NAMES[month - 1]!
  const dayName = lunarDayName(day)
  return { year, month, day, leap, monthName, dayName, cellText: day === 1 ? `${monthName}月` : dayName, caption: `农历${monthName}月${dayName}` }
}

// The year, month and day of a day key when it names a real date, else null.
export function dayKeyParts(key: unknown): [number, number, number] | null {
  if (typeof key !== 'string') return null
  const match = KEY.exec(key)
  if (!match) return null
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])]
  const date = new Date(Date.UTC(year, month - 1, day))
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null
  return [year, month, day]
}

export function lunarDateOf(key: unknown): LunarDate | null {
  const parts = dayKeyParts(key)
  if (!parts || parts[0] < LUNAR_FIRST_YEAR || parts[0] > LUNAR_LAST_YEAR) return null
  let rest = Math.round((Date.UTC(parts[0], parts[1] - 1, parts[2]) - EPOCH) / DAY_MS)
  if (rest < 0) return null
  let year = LUNAR_FIRST_YEAR
  while (rest >= lunarYearLength(year)) {
    rest -= lunarYearLength(year)
    if (++year > LUNAR_LAST_YEAR) return null
  }
  const leapMonth = leapMonthOf(year)
  for (let month = 1; month <= 12; month++) {
    const length = lunarMonthLength(year, month)
    if (rest < length) return lunarRecord(year, month, rest + 1, false)
    rest -= length
    if (month === leapMonth) {
      if (rest < leapLength(year)) return lunarRecord(year, month, rest + 1, true)
      rest -= leapLength(year)
    }
  }
  return null
}

const pad = (n: number) => String(n).padStart(2, '0')

export function solarKeyOfLunar(year: number, month: number, day: number, leap = false): string | null {
  if (!Number.isInteger(year) || year < LUNAR_FIRST_YEAR || year > LUNAR_LAST_YEAR) return null
  if (!Number.isInteger(month) || month < 1 || month > 12) return null
  if (leap && leapMonthOf(year) !== month) return null
  const length = leap ? leapLength(year) : lunarMonthLength(year, month)
  if (!Number.isInteger(day) || day < 1 || day > length) return null
  let offset = 0
  for (let y = LUNAR_FIRST_YEAR; y < year; y++) offset += lunarYearLength(y)
  for (let m = 1; m < month; m++) offset += lunarMonthLength(year, m) + (m === leapMonthOf(year) ? leapLength(year) : 0)
  if (leap) offset += lunarMonthLength(year, month)
  const date = new Date(EPOCH + (offset + day - 1) * DAY_MS)
  return `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`
}
