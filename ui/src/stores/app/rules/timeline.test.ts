import { describe, expect, it } from 'vitest'
import { archiveEntries, archiveTimerDelay, canonicalTimeline, clampTimer, latestSlot, normaliseArchiveRule, ruleDue, type TimelineDocument } from './timeline'

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min)

describe('run slots', () => {
  it.each([
    ['daily before the time is yesterday', { frequency: 'daily', time: '00:10' }, local(2026, 3, 5, 0, 5), local(2026, 3, 4, 0, 10)],
    ['daily after the time is today', { frequency: 'daily', time: '00:10' }, local(2026, 3, 5, 9), local(2026, 3, 5, 0, 10)],
    ['weekly on Monday seen on Wednesday', { frequency: 'weekly', weekday: 1, time: '08:00' }, local(2026, 3, 4, 12), local(2026, 3, 2, 8)],
    ['monthly on day 31 in a month of 30 days', { frequency: 'monthly', monthDay: 31, time: '00:10' }, local(2026, 4, 30, 1), local(2026, 4, 30, 0, 10)],
    ['monthly before this month\'s day is last month\'s', { frequency: 'monthly', monthDay: 31, time: '00:10' }, local(2026, 4, 29), local(2026, 3, 31, 0, 10)],
    ['an invalid time runs at 00:10', { frequency: 'daily', time: '25:00' }, local(2026, 3, 5, 9), local(2026, 3, 5, 0, 10)],
  ])('%s', (_, fields, t, slot) => {
    expect(latestSlot(normaliseArchiveRule({ enabled: true, ...fields }), t)).toEqual(slot)
  })

  it('is due only when the slot comes after the last run', () => {
    const rule = normaliseArchiveRule({ enabled: true, frequency: 'weekly', weekday: 1, time: '08:00', lastRun: local(2026, 3, 1).toISOString() })
    expect(ruleDue(rule, local(2026, 3, 4, 12))).toBe(true)
    expect(ruleDue({ ...rule, lastRun: local(2026, 3, 2, 9).toISOString() }, local(2026, 3, 4, 12))).toBe(false)
    expect(ruleDue({ ...rule, enabled: false }, local(2026, 3, 4, 12))).toBe(false)
  })
})

describe('archiving entries', () => {
  const entry = (id: string, createdAt: string, extra: Record<string, unknown> = {}) => ({ id, text: id, createdAt, ...extra })

  it('keeps seven days under "custom", and leaves restored, edited and reminding entries alone', () => {
    const doc: TimelineDocument = {
      version: 1,
      entries: [
        entry('old', '2026-02-26T09:00:00'),
        entry('kept', '2026-02-27T09:00:00'),
        entry('restored', '2026-02-01T09:00:00', { archiveRestoredAt: '2026-03-01T00:00:00' }),
        entry('reminding', '2026-02-01T09:00:00', { remindAt: '2026-03-09T09:00:00', reminderFired: false }),
        entry('advanced', '2026-02-01T09:00:00', { advancedReminders: [{ status: 'scheduled' }] }),
        entry('editing', '2026-02-01T09:00:00'),
        entry('unparsable', 'gestern'),
      ],
    }
    const at = local(2026, 3, 5, 0, 10)
    expect(archiveEntries(doc, normaliseArchiveRule({ enabled: true }), at, 1, 'editing')).toBe(1)
    expect(doc.entries.filter((e) => e.archivedAt).map((e) => [e.id, e.archivedAt])).toEqual([['old', at.toISOString()]])
  })

  // Thursday 5 March 2026; the week starts on Monday 2 March.
  it.each([
    ['daily', ['a', 'b', 'c']],
    ['weekly', ['a', 'b']],
    ['monthly', ['a']],
  ])('mode %s archives the entries before its cut-off', (mode, archived) => {
    const doc: TimelineDocument = {
      version: 1,
      entries: [entry('a', '2026-02-27T09:00:00'), entry('b', '2026-03-01T12:00:00'), entry('c', '2026-03-04T23:00:00'), entry('today', '2026-03-05T00:01:00')],
    }
    archiveEntries(doc, normaliseArchiveRule({ enabled: true, mode }), local(2026, 3, 5, 9), 1, null)
    expect(doc.entries.filter((e) => e.archivedAt).map((e) => e.id)).toEqual(archived)
  })
})

describe('archiving timer', () => {
  it('clamps to 100 ms … 2147 million ms', () => {
    expect([clampTimer(0), clampTimer(5), clampTimer(3e9), clampTimer(1000)]).toEqual([100, 100, 2_147_000_000, 1000])
  })

  it('waits a minute for a due rule, else until the next slot', () => {
    const now = local(2026, 3, 5, 9)
    expect(archiveTimerDelay([normaliseArchiveRule({ enabled: true, time: '08:00' })], now)).toBe(60_000)
    const ran = normaliseArchiveRule({ enabled: true, time: '10:30', lastRun: local(2026, 3, 5, 0).toISOString() })
    expect(ran.lastRun && ruleDue(ran, now)).toBe(false)
    expect(archiveTimerDelay([{ ...ran, lastRun: local(2026, 3, 4, 11).toISOString() }], now)).toBe(90 * 60_000)
    expect(archiveTimerDelay([normaliseArchiveRule({ enabled: false })], now)).toBeNull()
  })
})

describe('the timeline a note holds', () => {
  const timeline = 'zq-timeline-v1:{"version":1,"entries":[{"id":"a","text":"x","createdAt":"2026-01-01"}]}'
  const rich = (...texts: string[]) =>
    `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: texts.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })) })}`
  // A note whose timeline went unseen would be saved over as a rich document.
  it.each([
    ['the timeline form', timeline, timeline],
    ['behind a byte-order mark', `\uFEFF${timeline}`, timeline],
    ['in the first paragraph of a rich document', rich(timeline), timeline],
    ['split over the paragraphs of a rich document', rich(timeline.slice(0, 30), timeline.slice(30)), timeline],
    ['a broken timeline inside a rich document', rich('zq-timeline-v1:{"version":'), null],
    ['a rich document of text', rich('text'), null],
  ])('%s', (_name, content, expected) => {
    expect(canonicalTimeline(content)).toBe(expected)
  })
})
