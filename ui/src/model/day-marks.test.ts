import { describe, expect, it } from 'vitest'
import { SearchSunLongitude } from 'astronomy-engine'
import { Lunar } from 'lunar-javascript'
import { dayHeadingText, dayMarkOf, dayPickerLabel, festivalOf, type OfficialDays } from './day-marks'
import { QINGMING_DAYS, WINTER_SOLSTICE_DAYS } from './solar-terms'

const official = (marks: Record<string, 'off' | 'work'>): OfficialDays => ({ mark: (day) => marks[day] })

describe('festivals and day marks', () => {
  it.each([
    ['2025-01-29', '春节', '春节', '2025-01-29 农历正月初一 春节'],
    ['2025-01-28', '除夕', '除夕', '2025-01-28 农历腊月廿九 除夕'],
    ['2023-03-22', null, '闰二月', '2023-03-22 农历闰二月初一'],
    ['2023-03-23', null, '初二', '2023-03-23 农历闰二月初二'],
    ['1900-01-30', null, '', '1900-01-30'],
    ['1900-01-31', '春节', '春节', '1900-01-31 农历正月初一 春节'],
    ['1899-12-25', '圣诞节', '圣诞节', '1899-12-25 圣诞节'],
    ['2050-05-08', '母亲节', '母亲节', '2050-05-08 母亲节'],
    ['2025-10-01', '国庆节', '国庆节', '2025-10-01 农历八月初十 国庆节'],
    ['2025-10-06', '中秋节', '中秋节', '2025-10-06 农历八月十五 中秋节'],
    ['2025-04-04', '清明节', '清明节', '2025-04-04 农历三月初七 清明节'],
    ['2025-12-21', '冬至', '冬至', '2025-12-21 农历冬月初二 冬至'],
    ['2025-11-27', '感恩节', '感恩节', '2025-11-27 农历十月初八 感恩节'],
    ['2025-6-15', null, '', '2025-6-15'],
    ['2025-02-30', null, '', '2025-02-30'],
  ])('%s: festival %s, cell %s', (key, festival, cellText, hint) => {
    expect(dayMarkOf(key)).toMatchObject({ festival, cellText, hint, flag: '' })
  })

  it('gives no lunar festival inside a leap month (2023 闰二月初二 is no 龙抬头)', () => {
    expect(festivalOf('2023-02-21')).toBe('龙抬头')
    expect(dayMarkOf('2023-02-21').lunarCaption).toBe('农历二月初二')
    expect(festivalOf('2023-03-23')).toBeNull()
  })

  it('shows the official flags, and new data empties the cache', () => {
    const before = official({ '2025-01-26': 'work' })
    expect(dayMarkOf('2025-01-26', before)).toMatchObject({ flag: '班', official: 'work', hint: '2025-01-26 农历腊月廿七 补班' })
    expect(dayHeadingText('2025-01-29', official({ '2025-01-29': 'off' }))).toBe('春节 休')
    const marks: Record<string, 'off' | 'work'> = {}
    const live = official(marks)
    expect(dayMarkOf('2025-02-03', live, 1).flag).toBe('')
    marks['2025-02-03'] = 'off'
    expect(dayMarkOf('2025-02-03', live, 1).flag).toBe('')
    expect(dayMarkOf('2025-02-03', live, 2)).toMatchObject({ flag: '休', headingMeta: '初六 休' })
  })

  it('labels a picked day', () => {
    expect(dayPickerLabel('')).toBe('请选择日期')
    expect(dayPickerLabel('2025-01-29', official({ '2025-01-29': 'off' }))).toBe('2025-01-29 春节 放假')
    expect(dayPickerLabel('2025-03-03')).toBe('2025-03-03 二月初四')
  })
})

describe('solar terms', () => {
  const pad = (n: number) => String(n).padStart(2, '0')
  // The oracle's table of a lunar year holds the 清明 of that Gregorian year and, as DONG_ZHI, its 冬至.
  const oracle = (year: number, name: string) => Lunar.fromYmd(year, 6, 1).getJieQiTable()[name]!.toYmd()

  it('falls on the oracle day in China Standard Time for every year 1900-2049', () => {
    const wrong: string[] = []
    for (let year = 1900; year <= 2049; year++) {
      const qingming = `${year}-04-${pad(QINGMING_DAYS[year - 1900]!)}`
      const solstice = `${year}-12-${pad(WINTER_SOLSTICE_DAYS[year - 1900]!)}`
      if (qingming !== oracle(year, '清明')) wrong.push(`清明 ${qingming} != ${oracle(year, '清明')}`)
      if (solstice !== oracle(year, 'DONG_ZHI')) wrong.push(`冬至 ${solstice} != ${oracle(year, 'DONG_ZHI')}`)
      if (festivalOf(qingming) !== '清明节' && year > 1900) wrong.push(`no 清明节 on ${qingming}`)
      if (festivalOf(solstice) !== '冬至') wrong.push(`no 冬至 on ${solstice}`)
    }
    expect(wrong).toEqual([])
  })

  it('lists the terms that fall within 15 minutes of midnight in China', () => {
    const close: string[] = []
    for (let year = 1900; year <= 2049; year++) {
      for (const [name, longitude, from] of [['清明', 15, Date.UTC(year, 2, 28)], ['冬至', 270, Date.UTC(year, 11, 15)]] as const) {
        const moment = SearchSunLongitude(longitude, new Date(from), 20)!.date.getTime() + 8 * 3600_000
        const minutes = (((moment / 60_000) % 1440) + 1440) % 1440
        if (minutes < 15 || minutes > 1425) close.push(`${name} ${new Date(moment).toISOString().slice(0, 16).replace('T', ' ')}`)
      }
    }
    expect(close).toEqual(NEAR_MIDNIGHT)
  })
})

// Close calls where the day hangs on minutes; the generated table and the oracle agree on each.
const NEAR_MIDNIGHT = ['清明 1943-04-06 00:11', '冬至 1951-12-23 00:00', '清明 1976-04-04 23:46', '冬至 2021-12-21 23:59']
