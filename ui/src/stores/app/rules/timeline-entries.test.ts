import { describe, expect, it } from 'vitest'
import { localTimeText } from '../../../model/dates'
import { buildTimelineEntry, editTimelineEntry, type NewEntryInput } from './timeline-entries'
import type { TimelineEntry } from './timeline'

const NOW = new Date(2026, 2, 5, 10, 0, 0)
let counter = 0
const makeId = () => `r${++counter}`
const build = (input: Partial<NewEntryInput>) => buildTimelineEntry({ text: '', ...input }, 'e1', NOW, makeId)

describe('new entries', () => {
  it.each([
    ['CRLF becomes LF and trailing space goes', { text: 'a\r\nb  \n' }, { text: 'a\nb' }],
    ['text is cut to 2000 characters', { text: '字'.repeat(2100) }, { text: '字'.repeat(2000) }],
    ['a title alone is enough, trimmed and cut to 100', { title: { title: `  ${'t'.repeat(120)} ` } }, { text: '', title: 't'.repeat(100) }],
    ['rich content alone is enough and gets the body mode', { title: { richContent: 'zq-rich-note-v1:{}' } }, { richContent: 'zq-rich-note-v1:{}', richContentMode: 'body' }],
    ['the given time is trimmed and kept', { text: 'x', time: ' 2026-03-01T08:00:00 ' }, { createdAt: '2026-03-01T08:00:00' }],
    ['without a time the entry is dated now', { text: 'x' }, { createdAt: localTimeText(NOW) }],
    ['remind true reminds at the entry time', { text: 'x', time: '2026-03-06T09:00:00', remind: true }, { remindAt: '2026-03-06T09:00:00', reminderFired: false }],
    ['a remind time is taken as given', { text: 'x', remind: '2026-03-07T09:00:00' }, { remindAt: '2026-03-07T09:00:00', reminderFired: false }],
  ] as const)('%s', (_, input, expected) => {
    expect(build(input as Partial<NewEntryInput>)).toMatchObject(expected)
  })

  it.each([
    ['no text, title or rich content', { text: '  \n ' }],
    ['rich content that is not a rich document', { title: { richContent: 'plain' } }],
    ['an entry time that does not parse', { text: 'x', time: 'soon' }],
    ['a reminder time that does not parse', { text: 'x', remind: 'later' }],
  ] as const)('refuses %s', (_, input) => {
    expect(build(input as Partial<NewEntryInput>)).toBeNull()
  })

  it('keeps note references that read their label in the text, and title references on the trimmed title', () => {
    const entry = build({
      text: '见 便签A 和 B',
      noteReferences: [
        { from: 2, to: 5, label: '便签A', noteId: 'n1' },
        { from: 8, to: 9, label: 'X', noteId: 'n2' },
      ],
      title: { title: '  关于 甲', titleReferences: [{ from: 5, to: 6, label: '甲', noteId: 'n3' }] },
    })!
    expect(entry.noteReferences).toEqual([{ from: 2, to: 5, label: '便签A', noteId: 'n1' }])
    expect(entry.titleReferences).toEqual([{ from: 3, to: 4, label: '甲', noteId: 'n3' }])
  })

  it('keeps up to eight advanced reminders for the entry, scheduled ones only in the future, and only with a reminder', () => {
    const future = (h: number) => ({ kind: 'custom', status: 'scheduled', remindAt: localTimeText(new Date(2026, 2, 5, 10 + h)) })
    const reminders = [{ ...future(-1) }, ...Array.from({ length: 10 }, (_, i) => future(i + 1)), { status: 'fired', remindAt: '2026-03-01T00:00:00' }]
    const entry = build({ text: 'x', remind: true, advancedReminders: reminders })!
    expect(entry.advancedReminders).toHaveLength(8)
    expect(entry.advancedReminders!.every((r) => r.todoId === 'e1' && typeof r.id === 'string')).toBe(true)
    expect(entry.advancedReminders![0]!.remindAt).toBe(future(1).remindAt)
    expect(build({ text: 'x', advancedReminders: reminders })!.advancedReminders).toBeUndefined()
  })
})

describe('editing entries', () => {
  const base = (): TimelineEntry => ({
    id: 'e1',
    text: 'old',
    createdAt: '2026-03-05T09:00:00',
    remindAt: '2026-03-06T12:00:00',
    reminderFired: true,
    advancedReminders: [
      { id: 'a', kind: 'advance', status: 'scheduled', offsetMinutes: 60, remindAt: '2026-03-06T11:00:00' },
      { id: 'f', kind: 'follow_up', status: 'scheduled', repeatIntervalMinutes: 30, remindAt: '2026-03-06T12:30:00' },
      { id: 'c', kind: 'custom', status: 'scheduled', remindAt: '2026-03-05T10:30:00' },
    ],
  })
  const edit = (details: Parameters<typeof editTimelineEntry>[1]) => editTimelineEntry(base(), details, NOW, makeId)
  const times = (entry: TimelineEntry | null) => Object.fromEntries((entry?.advancedReminders ?? []).map((r) => [r.id, r.remindAt]))

  it.each([
    ['a creation time that does not parse', { createdAt: 'yesterday' }],
    ['an emptied entry', { text: ' ', title: '' }],
    ['a reminder time that does not parse', { remind: true, remindAt: 'never' }],
  ] as const)('refuses %s', (_, details) => {
    expect(edit(details)).toBeNull()
  })

  it('an unchanged moment keeps the fired mark and the reminders', () => {
    const entry = edit({ text: 'new', remind: true, remindAt: '2026-03-06T12:00:00' })!
    expect(entry).toMatchObject({ text: 'new', reminderFired: true, updatedAt: localTimeText(NOW) })
    expect(times(entry)).toEqual({ a: '2026-03-06T11:00:00', f: '2026-03-06T12:30:00', c: '2026-03-05T10:30:00' })
  })

  it('a moved moment resets the fired mark and moves advance and follow-up reminders with it', () => {
    const entry = edit({ remind: true, remindAt: '2026-03-07T08:00:00' })!
    expect(entry.reminderFired).toBe(false)
    expect(times(entry)).toEqual({ a: '2026-03-07T07:00:00.000', f: '2026-03-07T08:30:00.000', c: '2026-03-05T10:30:00' })
  })

  it('drops scheduled reminders that a move puts in the past', () => {
    const entry = edit({ remind: true, remindAt: '2026-03-05T10:30:00' })!
    expect(Object.keys(times(entry)).sort()).toEqual(['c', 'f'])
  })

  it('given advanced reminders replace the old ones; reminding at the entry time without a remind time', () => {
    const entry = edit({ createdAt: '2026-03-08T09:00:00', remind: true, advancedReminders: [{ id: 'n', kind: 'custom', status: 'scheduled', remindAt: '2026-03-08T10:00:00' }] })!
    expect(entry.remindAt).toBe('2026-03-08T09:00:00')
    expect(times(entry)).toEqual({ n: '2026-03-08T10:00:00' })
  })

  it('without remind every reminder field goes', () => {
    const entry = edit({ remind: false })!
    expect(entry).not.toHaveProperty('remindAt')
    expect(entry).not.toHaveProperty('reminderFired')
    expect(entry).not.toHaveProperty('advancedReminders')
  })

  it('rich content stays only as a rich document, always in the body mode', () => {
    expect(edit({ richContent: 'zq-rich-note-v1:{"type":"doc"}', richContentMode: 'other' })).toMatchObject({ richContentMode: 'body' })
    expect(edit({ richContent: 'not rich' })).not.toHaveProperty('richContent')
  })
})
