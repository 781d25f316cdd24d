// What the native Exchange calendar sync writes, read as the calendar reads it. The texts are made by the
// native client against its local stand-in (tests/fixtures/activesync/ics/, kept current by the native
// peer suite), so a change on either side shows up here.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { expandExternalCalendarWithWarnings, parseExternalCalendarIcs, type Occurrence } from './ics-reader'

const fixture = (name: string) => readFileSync(resolve(__dirname, '../../../tests/fixtures/activesync/ics', name), 'utf8')

function read(text: string) {
  const parsed = parseExternalCalendarIcs(text)
  const expanded = expandExternalCalendarWithWarnings(parsed, '2024-01-01', '2024-03-31')
  return { warnings: parsed.warningCount + expanded.warningCount, occurrences: expanded.occurrences }
}

// Each title's occurrences: the instant for timed ones, the day for all-day ones.
function byTitle(occurrences: Occurrence[]) {
  const out: Record<string, string[]> = {}
  for (const o of occurrences) (out[o.title] ??= []).push(o.allDay ? o.startDay : o.startsAt!)
  for (const list of Object.values(out)) list.sort()
  return out
}

describe('the Exchange calendar text', () => {
  it('reads every series, exception and zone without a warning', () => {
    const { warnings, occurrences } = read(fixture('series.ics'))
    expect(warnings).toBe(0)
    expect(byTitle(occurrences)).toEqual({
      // The deleted 7 February is gone; 14 February moved an hour later.
      周会: ['2024-01-31T01:30:00.000Z', '2024-02-14T02:30:00.000Z', '2024-02-21T01:30:00.000Z'],
      '客户拜访（改）': ['2024-02-01T06:00:00.000Z'],
      // The series' last Saturday is kept east of UTC.
      周六值班: ['2024-03-02', '2024-03-09', '2024-03-16'],
      // A title's line feed reads as a blank.
      'a,b;c\\d 第二行': ['2024-01-05T14:00:00.000Z', '2024-01-06T14:00:00.000Z', '2024-01-07T14:00:00.000Z'],
      月末复盘: ['2024-01-29T01:00:00.000Z', '2024-02-26T01:00:00.000Z', '2024-03-25T01:00:00.000Z'],
    })
    const moved = occurrences.find((o) => o.startsAt === '2024-02-14T02:30:00.000Z')!
    expect(moved.endsAt).toBe('2024-02-14T03:30:00.000Z')
    expect(moved.reminderLabels).toEqual(['开始前15分钟'])
    expect(occurrences.find((o) => o.title === '客户拜访（改）')!.location).toBe('上海')
    expect(occurrences.find((o) => o.title === '月末复盘')!.description).toBe('月度复盘'.repeat(100))
  })

  it('reads single events in UTC without zones', () => {
    const { warnings, occurrences } = read(fixture('single.ics'))
    expect(warnings).toBe(0)
    expect(byTitle(occurrences)).toEqual({ 客户拜访: ['2024-02-01T06:00:00.000Z'] })
  })

  // The reader ends a date series at a UTC date-time's own date, one day early east of UTC.
  it('would lose the last Saturday with the series end as a UTC time', () => {
    const text = fixture('series.ics').replace('UNTIL=20240316;', 'UNTIL=20240315T160000Z;')
    expect(byTitle(read(text).occurrences).周六值班).toEqual(['2024-03-02', '2024-03-09'])
  })
})
