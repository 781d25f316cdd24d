import { describe, expect, it } from 'vitest'
import { addDays } from '../../model/dates'
import { laneSlots, layoutBands, type BandItem } from './range-bands'

interface Item extends BandItem {
  timed: boolean
}
const item = (key: string, dueDate: string, dueEndDate: string | null, extra: Partial<Item> = {}): Item => ({ key, isDone: false, dueDate, dueEndDate, timed: false, ...extra })

// Days from `first` at grid indices 0.., each listing the items that cover it (as the day lists do).
function week(first: string, count: number, items: Item[], skip: (day: string) => boolean = () => false) {
  const days = []
  let index = 0
  for (let i = 0; i < count; i++) {
    const day = addDays(first, i)
    if (skip(day)) continue
    days.push({ day, index: index++, items: items.filter((it) => it.dueDate!.slice(0, 10) <= day && day <= (it.dueEndDate ?? it.dueDate)!.slice(0, 10)) })
  }
  return days
}
const layout = (days: ReturnType<typeof week>, columns = 7) => layoutBands(days, columns, (it: Item) => it.timed)
const spans = (result: ReturnType<typeof layout>) => result.segments.map((s) => [s.id, s.row, s.column, s.span, s.lane, s.continuesBefore, s.continuesAfter])

describe('range bands', () => {
  it('ends a timed range at midnight of the 5th on the 4th, and covers both days of 22:00 to 01:00', () => {
    const midnight = item('m', '2026-03-02T09:00:00', '2026-03-05T00:00:00', { timed: true })
    const night = item('n', '2026-03-02T22:00:00', '2026-03-03T01:00:00', { timed: true })
    const short = item('s', '2026-03-02T22:00:00', '2026-03-03T00:00:00', { timed: true })
    const result = layout(week('2026-03-02', 7, [midnight, night, short]))
    expect(spans(result)).toEqual([
      ['m@2026-03-02', 0, 0, 3, 0, false, false],
      ['n@2026-03-02', 0, 0, 2, 1, false, false],
    ])
    // Past its band's end the item leaves the list without a band; one day long it stays an entry.
    expect(result.hidden.has('2026-03-05|m')).toBe(true)
    expect(result.hidden.has('2026-03-03|s')).toBe(true)
    expect(result.hidden.has('2026-03-02|s')).toBe(false)
  })

  it('splits a band at a hidden weekday and at the end of a row', () => {
    const long = item('l', '2026-03-04T00:00:00', '2026-03-10T00:00:00')
    const noSaturday = layout(week('2026-03-02', 14, [long], (day) => new Date(`${day}T12:00`).getDay() === 6), 6)
    expect(spans(noSaturday)).toEqual([
      ['l@2026-03-04', 0, 2, 3, 0, false, true],
      ['l@2026-03-08', 0, 5, 1, 0, true, true],
      ['l@2026-03-09', 1, 0, 2, 0, true, false],
    ])
  })

  it('keeps continuing bands in their lane order, ahead of bands that start in the row', () => {
    const a = item('a', '2026-03-02T00:00:00', '2026-03-05T00:00:00')
    const e = item('e', '2026-03-04T00:00:00', '2026-03-10T00:00:00')
    const b = item('b', '2026-03-07T00:00:00', '2026-03-09T00:00:00')
    const c = item('c', '2026-03-09T00:00:00', '2026-03-11T00:00:00')
    // The comparator puts c first; in the first row b fits under a, above e.
    const order = ['c', 'a', 'e', 'b']
    const result = layoutBands(week('2026-03-02', 14, [a, b, c, e]), 7, () => false, (x: Item, y: Item) => order.indexOf(x.key) - order.indexOf(y.key))
    const lane = (id: string) => result.segments.find((s) => s.id === id)!.lane
    expect([lane('a@2026-03-02'), lane('e@2026-03-04'), lane('b@2026-03-07')]).toEqual([0, 1, 0])
    expect([lane('b@2026-03-09'), lane('e@2026-03-09'), lane('c@2026-03-09')]).toEqual([0, 1, 2])
    const slots = laneSlots(result, 14, 7)
    expect(slots[8]!.map((slot) => slot && [slot.segment.id, slot.offset])).toEqual([null, ['e@2026-03-09', 1], ['c@2026-03-09', 1]])
    expect(slots[3]!.map((slot) => slot?.segment.id ?? null)).toEqual(['a@2026-03-02', 'e@2026-03-04'])
  })

  it('draws no band for a done item and leaves it in the lists', () => {
    const done = item('d', '2026-03-02T00:00:00', '2026-03-04T00:00:00', { isDone: true })
    const result = layout(week('2026-03-02', 7, [done]))
    expect(result.segments).toEqual([])
    expect(result.hidden.size).toBe(0)
  })
})
