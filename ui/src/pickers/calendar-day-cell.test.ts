import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { ref } from 'vue'
import CalendarDayCell from './CalendarDayCell.vue'
import { OFFICIAL_DAYS_KEY } from './picker-context'
import type { OfficialDays } from '../model/day-marks'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

const marks: Record<string, 'off' | 'work'> = { '2025-01-26': 'work', '2025-01-29': 'off' }
const official = ref<OfficialDays | null>({ mark: (day) => marks[day] })
const cell = (dayKey: string, props: Record<string, unknown> = {}) => {
  wrapper = mount(CalendarDayCell, { props: { dayKey, solar: Number(dayKey.slice(8, 10)) || 1, ...props }, global: { provide: { [OFFICIAL_DAYS_KEY as symbol]: official } } })
  const button = wrapper.get('button')
  return { text: button.text(), classes: button.classes(), label: button.attributes('aria-label'), lunar: wrapper.find('.calendar-day-cell__lunar') }
}

describe('CalendarDayCell', () => {
  it.each([
    ['2025-01-29', '29春节休', ['festival', 'rest'], '2025-01-29 农历正月初一 春节 放假'],
    ['2025-01-28', '28除夕', ['festival'], '2025-01-28 农历腊月廿九 除夕'],
    ['2023-03-22', '22闰二月', [], '2023-03-22 农历闰二月初一'],
    ['2025-01-26', '26廿七班', ['work'], '2025-01-26 农历腊月廿七 补班'],
    ['1899-12-30', '30', [], '1899-12-30'],
    ['1900-01-30', '30', [], '1900-01-30'],
  ])('%s shows %s', (key, text, classes, label) => {
    const shown = cell(key)
    expect(shown.text.replace(/\s/g, '')).toBe(text)
    for (const name of classes) expect(shown.classes).toContain(name)
    expect(shown.label).toBe(label)
  })

  it('marks long festival names and the selection states', () => {
    const shown = cell('2025-05-04', { rangeStart: true, inRange: false, outside: true, today: true })
    expect(shown.lunar.classes()).toContain('long')
    expect(shown.classes).toEqual(expect.arrayContaining(['selected', 'range-start', 'outside', 'today', 'festival']))
  })

  it('a malformed key shows only its number', () => {
    const shown = cell('2025-13-01', { solar: 1 })
    expect(shown.text).toBe('1')
    expect(shown.label).toBe('2025-13-01')
  })
})
