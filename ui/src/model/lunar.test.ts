import { describe, expect, it } from 'vitest'
// The independent oracle; the page never loads it.
import { Lunar, Solar } from 'lunar-javascript'
import { lunarDateOf, solarKeyOfLunar } from './lunar'

const pad = (n: number) => String(n).padStart(2, '0')
function* days(from: string, to: string) {
  for (let t = Date.parse(`${from}T00:00:00Z`); t <= Date.parse(`${to}T00:00:00Z`); t += 86_400_000) {
    const d = new Date(t)
    yield [d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate()] as const
  }
}

describe('lunar dates', () => {
  it.each([
    ['2025-01-29', '正月', '农历正月初一', 1, 1, false],
    ['2023-03-22', '闰二月', '农历闰二月初一', 2, 1, true],
    ['2023-03-21', '三十', '农历二月三十', 2, 30, false],
    ['1900-01-31', '正月', '农历正月初一', 1, 1, false],
    ['2049-12-31', '初七', '农历腊月初七', 12, 7, false],
  ])('%s is %s', (key, cellText, caption, month, day, leap) => {
    expect(lunarDateOf(key)).toMatchObject({ cellText, caption, month, day, leap })
  })

  it.each(['1900-01-30', '1899-12-31', '2050-01-01', '2025-1-29', '2025-02-30', '', 'x', null, 20250129])('%s has no lunar date', (key) => {
    expect(lunarDateOf(key)).toBeNull()
  })

  it('agrees with the oracle on every day from 1900-01-31 to 2049-12-31, and converts back', () => {
    const wrong: string[] = []
    for (const [y, m, d] of days('1900-01-31', '2049-12-31')) {
      const key = `${y}-${pad(m)}-${pad(d)}`
      const oracle = Solar.fromYmd(y, m, d).getLunar()
      const mine = lunarDateOf(key)
      const expected = `${oracle.getYear()}/${Math.abs(oracle.getMonth())}/${oracle.getDay()}${oracle.getMonth() < 0 ? '闰' : ''}`
      const got = mine ? `${mine.year}/${mine.month}/${mine.day}${mine.leap ? '闰' : ''}` : 'none'
      if (got !== expected) wrong.push(`${key}: ${got} != ${expected}`)
      else if (solarKeyOfLunar(mine!.year, mine!.month, mine!.day, mine!.leap) !== key) wrong.push(`${key}: back ${solarKeyOfLunar(mine!.year, mine!.month, mine!.day, mine!.leap)}`)
    }
    expect(wrong.slice(0, 20)).toEqual([])
  })

  it('refuses a leap month the year does not have, and days past the month', () => {
    expect(solarKeyOfLunar(2023, 2, 1, true)).toBe('2023-03-22')
    expect(solarKeyOfLunar(2023, 3, 1, true)).toBeNull()
    expect(solarKeyOfLunar(2050, 1, 1)).toBeNull()
    expect(solarKeyOfLunar(2025, 1, 31)).toBeNull()
    expect(Lunar.fromYmd(2033, -11, 1).getSolar().toYmd()).toBe(solarKeyOfLunar(2033, 11, 1, true))
  })
})
