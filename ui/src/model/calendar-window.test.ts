import { describe, expect, it } from 'vitest'
import { calendarDefaultHeight, readCalendarBounds } from './calendar-window'

describe('calendar window geometry', () => {
  const bounds: [string, unknown, unknown][] = [
    ['a valid record', { x: -1200, y: 80, width: 900, height: 640 }, { x: -1200, y: 80, width: 900, height: 640 }],
    ['the largest size', { x: 0, y: 0, width: 19999, height: 19999 }, { x: 0, y: 0, width: 19999, height: 19999 }],
    ['a width of 20000', { x: 0, y: 0, width: 20000, height: 640 }, null],
    ['a height of 0', { x: 0, y: 0, width: 900, height: 0 }, null],
    ['x of 99999', { x: 99999, y: -99999, width: 900, height: 640 }, { x: 99999, y: -99999, width: 900, height: 640 }],
    ['x of 100000', { x: 100000, y: 0, width: 900, height: 640 }, null],
    ['y of -100000', { x: 0, y: -100000, width: 900, height: 640 }, null],
    ['a non-integer', { x: 0.5, y: 0, width: 900, height: 640 }, null],
    ['a number as text', { x: '10', y: 0, width: 900, height: 640 }, null],
    ['a missing member', { x: 0, y: 0, width: 900 }, null],
    ['an unsafe integer', { x: 0, y: 0, width: 2 ** 53, height: 640 }, null],
    ['a list', [0, 0, 900, 640], null],
  ]
  it.each(bounds)('takes %s as %j', (_name, stored, expected) => {
    expect(readCalendarBounds(JSON.stringify(stored))).toEqual(expected)
  })

  it.each([[null], ['{not json'], ['null']])('takes %j as no bounds', (text) => {
    expect(readCalendarBounds(text)).toBeNull()
  })

  // June 2024 starts on a Saturday; February 2021 on a Monday and has exactly four weeks.
  const heights: [string, Date, unknown, unknown, number][] = [
    ['June 2024 from Monday', new Date(2024, 5, 15), 1, 13, 116 + 5 * 84],
    ['June 2024 from Sunday', new Date(2024, 5, 15), 0, 13, 116 + 6 * 84],
    ['June 2024 with "0" as week start', new Date(2024, 5, 30), '0', 13, 116 + 6 * 84],
    ['February 2021 from Monday', new Date(2021, 1, 1), 1, 13, 116 + 4 * 84],
    ['February 2021 from Sunday', new Date(2021, 1, 28), 0, 13, 116 + 5 * 84],
    ['a font of 16', new Date(2024, 5, 15), 1, 16, Math.ceil(116 + 5 * (84 + 3 * ((17 * 16) / 13 + 2 - 20)))],
    ['a font of 26', new Date(2024, 5, 15), 1, 26, 116 + 5 * (84 + 3 * 16)],
    ['a font that is not a number', new Date(2024, 5, 15), 1, '20', 116 + 5 * 84],
  ]
  it.each(heights)('defaultHeight for %s', (_name, today, weekStartsOn, fontSize, expected) => {
    expect(calendarDefaultHeight(today, weekStartsOn, fontSize)).toBe(expected)
  })
})
