// Reading a 2 MiB calendar of 5,000 events and expanding 366 days, against ical.js's own parse of the same
// text in the same run. Both ratios are printed.
// Run: npx vitest run --config bench/vitest.config.ts bench/ics-reader.bench.ts
import ICAL from 'ical.js'
import { it } from 'vitest'
import { expandExternalCalendarWithWarnings, parseExternalCalendarIcs } from '../src/external-calendars/ics-reader'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!

function calendarText(): string {
  const events: string[] = []
  for (let i = 0; i < 5000; i++) {
    const day = String((i % 28) + 1).padStart(2, '0')
    const rule = i % 10 === 0 ? 'RRULE:FREQ=WEEKLY;COUNT=20\r\n' : ''
    events.push(
      `BEGIN:VEVENT\r\nUID:event-${i}@bench\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Asia/Shanghai:202501${day}T090000\r\nDURATION:PT1H\r\n${rule}SUMMARY:会议 ${i}\r\nDESCRIPTION:${'说明文字'.repeat(10)}\r\nEND:VEVENT`,
    )
  }
  let text = `BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//bench\r\n${events.join('\r\n')}\r\nEND:VCALENDAR`
  // Pad to 2 MiB of UTF-8 with a comment property the reader ignores.
  const bytes = new TextEncoder().encode(text).length
  if (bytes < 2097152 - 64) text = text.replace('PRODID:-//bench//bench', `PRODID:-//bench//bench\r\nX-PAD:${'a'.repeat(2097152 - 64 - bytes)}`)
  return text
}

it('reads and expands a 2 MiB calendar', () => {
  const text = calendarText()
  const parse: number[] = []
  const read: number[] = []
  const expand: number[] = []
  for (let round = 0; round < 5; round++) {
    let at = performance.now()
    ICAL.parse(text)
    parse.push(performance.now() - at)
    at = performance.now()
    const parsed = parseExternalCalendarIcs(text)
    read.push(performance.now() - at)
    at = performance.now()
    expandExternalCalendarWithWarnings(parsed, '2025-01-01', '2026-01-01')
    expand.push(performance.now() - at)
  }
  const base = median(parse)
  console.log(
    `ICAL.parse ${base.toFixed(1)} ms; reader parse ${median(read).toFixed(1)} ms (${(median(read) / base).toFixed(2)}x); ` +
      `parse + expand 366 days ${(median(read) + median(expand)).toFixed(1)} ms (${((median(read) + median(expand)) / base).toFixed(2)}x)`,
  )
})
