import { afterEach, describe, expect, it, vi } from 'vitest'
import { serializeRichNote, type RichNode } from './document'
import {
  emptyTimelineText,
  firstTimelineEntryTitle,
  isTimelineNote,
  newTimelineEntry,
  parseTimeline,
  serializeTimeline,
  timelineEntryBodyText,
  timelineEntryDocument,
  timelineEntryDocumentWithTitle,
  timelineEntrySearchText,
  timelineEntryTitle,
  timelinePlainText,
  timelineText,
  type TimelineRecord,
} from './timeline'

const T = 'zq-timeline-v1:'
const timeline = (entries: unknown[], version: unknown = 1) => `${T}${JSON.stringify({ version, entries })}`
const rec = (id: string, createdAt: string, extra: Record<string, unknown> = {}) => ({ id, text: `t-${id}`, createdAt, ...extra })
const para = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
const text = (t: string): RichNode => ({ type: 'text', text: t })
const rich = (...content: RichNode[]) => serializeRichNote({ type: 'doc', content })
const ref = (label: string, from: number, extra: Record<string, unknown> = {}) => ({ noteId: 'n1', kind: null, entryId: null, label, followTitle: false, from, to: from + label.length, ...extra })

afterEach(() => {
  vi.useRealTimers()
})

describe('finding a timeline', () => {
  const plain = timeline([rec('a', '2026-01-01T00:00:00.000')])
  const half = Math.floor(plain.length / 2)
  const cases: [name: string, input: unknown, expected: string | null][] = [
    ['the timeline form itself', plain, plain],
    ['behind a byte-order mark', `\uFEFF${plain}`, plain],
    ['inside a rich document', rich(para(text(plain))), plain],
    ['split over several paragraphs of a rich document', rich(para(text(plain.slice(0, half))), para(text(plain.slice(half)))), plain],
    ['a rich document holding a timeline of version 2', rich(para(text(timeline([], 2)))), null],
    ['a rich document holding broken JSON after the prefix', rich(para(text(`${T}{`))), null],
    ['the prefix split inside its own letters over paragraphs, behind blank lines', rich(para(text('  ')), para(text(plain.slice(0, 5))), para(text(plain.slice(5)))), plain],
    ['a rich document whose text only later holds the prefix', rich(para(text('记录：')), para(text(plain))), null],
    ['a rich document of ordinary text', rich(para(text('今天的计划'))), null],
    ['plain text', 'hello', null],
    ['the prefix in another case', plain.toUpperCase(), null],
    ['no text', null, null],
  ]
  it.each(cases)('%s', (_name, input, expected) => {
    expect(timelineText(input)).toBe(expected)
    expect(isTimelineNote(input)).toBe(expected !== null)
  })
})

describe('parsing a timeline', () => {
  it.each([
    ['version 2', timeline([rec('a', '2026')], 2)],
    ['entries that are no list', `${T}{"version":1,"entries":{}}`],
    ['broken JSON', `${T}{"version":1,`],
    ['no timeline at all', 'plain'],
  ])('reads %s as an empty timeline', (_name, input) => {
    expect(parseTimeline(input)).toEqual({ version: 1, entries: [] })
  })

  it('orders newest first, equal times by the larger id first', () => {
    const parsed = parseTimeline(timeline([rec('a', '2026-01-01'), rec('c', '2026-01-02'), rec('b', '2026-01-01'), rec('z', '2025-12-31')]))
    expect(parsed.entries.map((e) => e.id)).toEqual(['c', 'b', 'a', 'z'])
  })

  it('drops bad records and bad fields one by one, keeping the others', () => {
    const todo = 'occ:series_1:2026-03-04'
    const entries = [
      null,
      'text',
      { id: '  ', text: 'x', createdAt: '2026' },
      { id: 'x', text: 'no time' },
      {
        id: 7,
        text: 12,
        createdAt: '2026-02-01T08:00:00.000',
        title: '   ',
        titleReferences: [ref('x', 0)],
        linkedTodoId: 'bad id!',
        richContent: 'plain, not rich',
        richContentMode: 'body',
        updatedAt: '',
        reminderFired: false,
        unknown: 1,
      },
      {
        id: 'k',
        text: '见周报',
        createdAt: '2026-01-01T08:00:00.000',
        title: '标题',
        linkedTodoId: todo,
        richContent: rich(para(text('附'))),
        richContentMode: 'other',
        remindAt: '2026-01-02T09:00:00',
        reminderFired: true,
        advancedReminders: [
          { id: 'r1', todoId: 'k', remindAt: '2026-01-02T08:00:00', status: 'scheduled', kind: 'advance' },
          { id: 'r2', todoId: 'other', remindAt: '2026-01-02T08:00:00', status: 'scheduled', kind: 'advance' },
          { id: 'r3', todoId: 'k', remindAt: 'never', status: 'scheduled', kind: 'advance' },
          { id: 'r4', todoId: 'k', remindAt: '2026-01-02T08:00:00', status: 'lost', kind: 'advance' },
        ],
        noteReferences: [ref('周报', 1), ref('别的', 0)],
      },
    ]
    const parsed = parseTimeline(timeline(entries))
    expect(JSON.stringify(parsed.entries)).toBe(
      JSON.stringify([
        { id: '7', text: '12', createdAt: '2026-02-01T08:00:00.000' },
        {
          id: 'k',
          text: '见周报',
          createdAt: '2026-01-01T08:00:00.000',
          title: '标题',
          linkedTodoId: todo,
          richContent: rich(para(text('附'))),
          remindAt: '2026-01-02T09:00:00',
          reminderFired: true,
          advancedReminders: [{ id: 'r1', todoId: 'k', remindAt: '2026-01-02T08:00:00', status: 'scheduled', kind: 'advance' }],
          noteReferences: [ref('周报', 1)],
        },
      ]),
    )
  })

  it('keeps at most eight advance reminders', () => {
    const reminders = Array.from({ length: 10 }, (_, i) => ({ id: `r${i}`, todoId: 'a', remindAt: '2026-01-01T08:00:00', status: 'fired', kind: 'custom' }))
    expect(parseTimeline(timeline([rec('a', '2026', { advancedReminders: reminders })])).entries[0]!.advancedReminders).toHaveLength(8)
  })

  it('writes the prefix and compact JSON after the same sort', () => {
    const written = serializeTimeline({ version: 1, entries: [rec('a', '2026-01-01'), rec('b', '2026-01-02')] })
    expect(written).toBe(`${T}{"version":1,"entries":[{"id":"b","text":"t-b","createdAt":"2026-01-02"},{"id":"a","text":"t-a","createdAt":"2026-01-01"}]}`)
    expect(emptyTimelineText()).toBe(`${T}{"version":1,"entries":[]}`)
    expect(serializeTimeline(parseTimeline(written))).toBe(written)
  })
})

describe('a new record', () => {
  it('gets a 32-digit id, the local time with milliseconds and a text cut to 2000 code points', () => {
    const entry = newTimelineEntry('𠀀'.repeat(2001), new Date(2026, 0, 2, 3, 4, 5, 6))
    expect(entry.id).toMatch(/^[0-9a-f]{32}$/)
    expect(entry.createdAt).toBe('2026-01-02T03:04:05.006')
    expect([...entry.text]).toHaveLength(2000)
    expect(Object.keys(entry)).toEqual(['id', 'text', 'createdAt'])
  })

  it('carries a reminder not yet fired', () => {
    const entry = newTimelineEntry('x', '2026-01-01T00:00:00.000', '2026-01-01T09:00:00')
    expect(entry).toMatchObject({ remindAt: '2026-01-01T09:00:00', reminderFired: false })
  })
})

describe('a record as a document and as text', () => {
  const attached = rich(para(text('附件块')))
  const cases: [name: string, record: TimelineRecord, document: RichNode, body: string, search: string, title: string][] = [
    [
      'plain lines with a reference inside one line',
      { id: 'a', createdAt: '2026', text: '第一行\n见周报吧', noteReferences: [ref('周报', 5)] },
      {
        type: 'doc',
        content: [
          para(text('第一行')),
          para(text('见'), { type: 'noteReference', attrs: { noteId: 'n1', kind: null, entryId: null, label: '周报', followTitle: false } }, text('吧')),
        ],
      },
      '第一行\n见周报吧',
      '第一行\n见周报吧',
      '第一行 见周报吧',
    ],
    [
      'rich content in body mode replaces the text',
      { id: 'a', createdAt: '2026', text: 'ignored', richContent: attached, richContentMode: 'body' },
      { type: 'doc', content: [para(text('附件块'))] },
      'ignored',
      'ignored',
      'ignored',
    ],
    [
      'a rich text followed by the attached block',
      { id: 'a', createdAt: '2026', text: rich(para(text('富文本'))), richContent: attached },
      { type: 'doc', content: [para(text('富文本')), para(text('附件块'))] },
      '富文本',
      '富文本\n附件块',
      '富文本',
    ],
    [
      'an empty text with the attached block',
      { id: 'a', createdAt: '2026', text: '', richContent: attached, title: '  题  目 ' },
      { type: 'doc', content: [{ type: 'paragraph' }, para(text('附件块'))] },
      '',
      '题  目\n附件块',
      '题 目',
    ],
  ]
  it.each(cases)('%s', (_name, record, document, body, search, title) => {
    expect(timelineEntryDocument(record)).toEqual(document)
    expect(timelineEntryBodyText(record)).toBe(body)
    expect(timelineEntrySearchText(record)).toBe(search)
    expect(timelineEntryTitle(record)).toBe(title)
  })

  it('puts the title first and leaves out an empty body', () => {
    const titled: TimelineRecord = { id: 'a', createdAt: '2026', text: '', title: '周报', titleReferences: [ref('周报', 0)] }
    expect(timelineEntryDocumentWithTitle(titled)).toEqual({
      type: 'doc',
      content: [para({ type: 'noteReference', attrs: { noteId: 'n1', kind: null, entryId: null, label: '周报', followTitle: false } })],
    })
    expect(timelineEntryDocumentWithTitle({ ...titled, text: '正文' }).content).toHaveLength(2)
  })

  it('gives the text of every record and the title of the newest', () => {
    const stored = timeline([rec('a', '2026-01-01', { text: '旧' }), rec('b', '2026-01-02', { text: '新\n第二行' })])
    expect(timelinePlainText(stored)).toBe('新\n第二行\n旧')
    expect(firstTimelineEntryTitle(stored)).toBe('新 第二行')
    expect(firstTimelineEntryTitle(emptyTimelineText())).toBe('')
  })
})
