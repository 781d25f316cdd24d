import { describe, expect, it } from 'vitest'
import { expandExternalCalendarWithWarnings, parseExternalCalendarIcs } from './ics-reader'
import { loadIcsReader } from './load-ics-reader'

const calendar = (...events: string[]) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//t//t', ...events, 'END:VCALENDAR'].join('\r\n')
const event = (...lines: string[]) => ['BEGIN:VEVENT', ...lines, 'END:VEVENT'].join('\r\n')
const read = (text: string, first: string, last: string) => {
  const parsed = parseExternalCalendarIcs(text)
  const expanded = expandExternalCalendarWithWarnings(parsed, first, last)
  return { series: parsed.events.length, parseWarnings: parsed.warningCount, ...expanded }
}

describe('parseExternalCalendarIcs, whole text', () => {
  it.each([
    ['two calendars', `${calendar()}\r\n${calendar()}`, '无法读取日历格式，请检查 ICS 内容'],
    ['no calendar', 'hello', '内容不是有效的 iCalendar 日历'],
    ['broken syntax', 'BEGIN:VCALENDAR\nBEGIN:VEVENT\nEND:VCALENDAR', '无法读取日历格式，请检查 ICS 内容'],
    ['too long', `BEGIN:VCALENDAR\n${'X:'.padEnd(2097152, 'a')}\nEND:VCALENDAR`, '日历内容过大，最多支持 2 MB'],
    ['too many bytes', `BEGIN:VCALENDAR\nX:${'日'.repeat(700000)}\nEND:VCALENDAR`, '日历内容过大，最多支持 2 MB'],
    ['5001 events', calendar(...Array.from({ length: 5001 }, (_, i) => event(`UID:${i}`, 'DTSTART;VALUE=DATE:20240101'))), '单个日历最多支持读取 5000 项日程记录'],
  ])('%s', (_name, text, message) => {
    expect(() => parseExternalCalendarIcs(text)).toThrow(message)
  })

  it('takes a byte-order mark, lower-case first and last lines and CR LF', () => {
    const text = `\ufeffbegin:vcalendar\r\n${event('UID:a', 'DTSTART;VALUE=DATE:20240105')}\r\nend:vcalendar\r\n`
    expect(parseExternalCalendarIcs(text)).toMatchObject({ warningCount: 0, events: [{ master: { uid: 'a' } }] })
  })

  it('loads on demand', async () => {
    const reader = await loadIcsReader()
    expect(reader.parseExternalCalendarIcs).toBe(parseExternalCalendarIcs)
  })
})

describe('series and occurrences', () => {
  type Case = {
    name: string
    text: string
    range: [string, string]
    series: number
    warnings: number
    days: string[]
    titles?: string[]
    extra?: Record<string, unknown>
  }
  const cases: Case[] = [
    {
      name: 'the higher SEQUENCE wins wherever it stands',
      text: calendar(
        event('UID:s', 'SEQUENCE:2', 'SUMMARY:second', 'DTSTART;VALUE=DATE:20240110'),
        event('UID:s', 'SEQUENCE:1', 'SUMMARY:first', 'DTSTART;VALUE=DATE:20240111'),
      ),
      range: ['2024-01-01', '2024-01-31'],
      series: 1,
      warnings: 0,
      days: ['2024-01-10'],
      titles: ['second'],
    },
    {
      name: 'DTEND and DURATION together drop the whole UID with one warning',
      text: calendar(
        event('UID:d', 'DTSTART:20240110T100000Z', 'DTEND:20240110T110000Z', 'DURATION:PT1H'),
        event('UID:d', 'RECURRENCE-ID:20240111T100000Z', 'DTSTART:20240111T120000Z'),
        event('UID:ok', 'DTSTART;VALUE=DATE:20240112'),
      ),
      range: ['2024-01-01', '2024-01-31'],
      series: 1,
      warnings: 1,
      days: ['2024-01-12'],
    },
    {
      name: 'a weekly series with an EXDATE and a moved occurrence',
      text: calendar(
        event('UID:w', 'SUMMARY:周会', 'DTSTART;VALUE=DATE:20240101', 'RRULE:FREQ=WEEKLY;COUNT=4', 'EXDATE;VALUE=DATE:20240108'),
        event('UID:w', 'SUMMARY:改期', 'RECURRENCE-ID;VALUE=DATE:20240115', 'DTSTART;VALUE=DATE:20240117'),
      ),
      range: ['2024-01-01', '2024-01-31'],
      series: 1,
      warnings: 0,
      days: ['2024-01-01', '2024-01-17', '2024-01-22'],
      titles: ['周会', '改期', '周会'],
      extra: { repeatLabel: '每周，共4次' },
    },
    {
      name: 'a cancelled master hides its exceptions too',
      text: calendar(
        event('UID:c', 'STATUS:CANCELLED', 'DTSTART;VALUE=DATE:20240101', 'RRULE:FREQ=DAILY'),
        event('UID:c', 'RECURRENCE-ID;VALUE=DATE:20240102', 'DTSTART;VALUE=DATE:20240103'),
      ),
      range: ['2024-01-01', '2024-01-31'],
      series: 1,
      warnings: 0,
      days: [],
    },
    {
      name: 'a daily series begun sixty years before the range runs out of steps alone',
      text: calendar(
        event('UID:old', 'DTSTART;VALUE=DATE:19640101', 'RRULE:FREQ=DAILY'),
        event('UID:ok', 'DTSTART;VALUE=DATE:20240105'),
      ),
      range: ['2024-01-01', '2024-01-31'],
      series: 2,
      warnings: 1,
      days: ['2024-01-05'],
    },
    {
      name: 'an all-day event ends the day before its end date',
      text: calendar(event('UID:a', 'DTSTART;VALUE=DATE:20240131', 'DTEND;VALUE=DATE:20240201')),
      range: ['2024-01-01', '2024-02-29'],
      series: 1,
      warnings: 0,
      days: ['2024-01-31'],
      extra: { endDay: '2024-01-31', allDay: true },
    },
    {
      name: 'a timed event to local midnight ends on its own day',
      text: calendar(event('UID:t', 'DTSTART:20240110T230000', 'DTEND:20240111T000000')),
      range: ['2024-01-01', '2024-01-31'],
      series: 1,
      warnings: 0,
      days: ['2024-01-10'],
      extra: { endDay: '2024-01-10', allDay: false },
    },
    {
      name: 'a platform zone resolves; an unknown zone fails only its events',
      text: calendar(
        event('UID:sh', 'DTSTART;TZID=Asia/Shanghai:20240110T090000', 'DURATION:PT1H'),
        event('UID:bad', 'DTSTART;TZID=Nowhere/Else:20240110T090000'),
      ),
      range: ['2024-01-01', '2024-01-31'],
      series: 1,
      warnings: 1,
      days: [new Date('2024-01-10T01:00:00Z').toLocaleDateString('sv-SE')],
      extra: { startsAt: '2024-01-10T01:00:00.000Z', endsAt: '2024-01-10T02:00:00.000Z' },
    },
    {
      name: 'the last Monday of each month, with its reminders',
      text: calendar(
        event(
          'UID:m', 'SUMMARY:月会', 'DTSTART;VALUE=DATE:20240129', 'RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=-1', 'PRIORITY:1',
          'BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER:-PT15M', 'END:VALARM',
          'BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER;RELATED=END:P1DT2H', 'REPEAT:2', 'DURATION:PT5M', 'END:VALARM',
          'BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER:PT0S', 'END:VALARM',
        ),
      ),
      range: ['2024-01-01', '2024-03-31'],
      series: 1,
      warnings: 0,
      days: ['2024-01-29', '2024-02-26', '2024-03-25'],
      extra: {
        repeatLabel: '每月，最后一个（周一）',
        priority: 3,
        reminderLabels: ['开始前15分钟', '结束后1天2小时；每隔5分钟再提醒，共2次', '开始时'],
      },
    },
    {
      name: 'an unsupported rule and a ranged exception are warnings',
      text: calendar(
        event('UID:h', 'DTSTART:20240101T100000Z', 'RRULE:FREQ=DAILY;BYHOUR=9'),
        event('UID:r', 'DTSTART:20240101T100000Z', 'RRULE:FREQ=DAILY'),
        event('UID:r', 'RECURRENCE-ID;RANGE=THISANDFUTURE:20240102T100000Z', 'DTSTART:20240102T120000Z'),
        event('UID:x', 'DTSTART:20240101T100000Z', 'EXRULE:FREQ=DAILY'),
      ),
      range: ['2024-01-01', '2024-01-31'],
      series: 0,
      warnings: 3,
      days: [],
    },
  ]

  it.each(cases)('$name', ({ text, range, series, warnings, days, titles, extra }) => {
    const result = read(text, ...range)
    expect(result.series).toBe(series)
    expect(result.parseWarnings + result.warningCount).toBe(warnings)
    expect(result.occurrences.map((o) => o.startDay)).toEqual(days)
    if (titles) expect(result.occurrences.map((o) => o.title)).toEqual(titles)
    if (extra) expect(result.occurrences[0]).toMatchObject(extra)
  })

  it.each([
    ['2024-01-01', '2025-01-01', true],
    ['2024-01-01', '2025-01-02', false],
    ['2024-02-30', '2024-03-01', false],
    ['2024-03-02', '2024-03-01', false],
    ['2024-1-1', '2024-01-02', false],
  ])('a range from %s to %s is taken: %s', (first, last, ok) => {
    const parsed = parseExternalCalendarIcs(calendar())
    if (ok) expect(expandExternalCalendarWithWarnings(parsed, first, last).occurrences).toEqual([])
    else expect(() => expandExternalCalendarWithWarnings(parsed, first, last)).toThrow('日历读取日期范围无效')
  })

  it('turns HTML descriptions into text and keeps links', () => {
    const html = '<p>议程</p><script>x()</script><a href="https://h/x">会议链接</a><br>a&amp;b&nbsp;&#x4e2d;&bogus;<hr>-----'
    const text = calendar(event('UID:h', 'DTSTART;VALUE=DATE:20240101', `DESCRIPTION;FMTTYPE=text/html:${html}`, 'ORGANIZER;CN=王:mailto:w@h', 'LOCATION:  '))
    const [occurrence] = read(text, '2024-01-01', '2024-01-01').occurrences
    expect(occurrence!.description).toBe('议程\n会议链接 (https://h/x)\na&b\u00a0中&bogus;')
    expect(occurrence!.organizer).toBe('王')
    expect(occurrence).not.toHaveProperty('location')
    expect(JSON.parse(occurrence!.id)).toEqual(['h', '2024-01-01'])
  })
})
