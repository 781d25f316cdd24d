import { describe, expect, it } from 'vitest'
import { serializeRichNote } from '../../model/rich-note/document'
import type { TimelineRecord } from '../../model/rich-note/timeline'
import { archiveEntries } from '../../stores/app/rules/timeline'
import { archiveScopeText, lastRunText, ruleFormValid, type RuleForm } from './archive-rule'
import { dayGroups, dayLabel, isDayCollapsed, setAllDays, timelineView, visibleRecords, UNKNOWN_DAY } from './days'
import { composerBlock, defaultReminder, draftText, editDetails, editError, todoDialogError, todoTitleFromText, usageWarns } from './records'

const NOW = new Date(2026, 2, 10, 10, 0, 0)
const TODAY = '2026-03-10'
const record = (id: string, createdAt: string, extra: Partial<TimelineRecord> = {}): TimelineRecord => ({ id, text: `记录${id}`, createdAt, ...extra })
const rich = (blocks: unknown[]) => serializeRichNote({ type: 'doc', content: blocks as never })
const para = (text: string, marks?: unknown[]) => ({ type: 'paragraph', content: [{ type: 'text', text, ...(marks ? { marks } : {}) }] })

describe('days of a timeline', () => {
  it.each([
    ['2026-03-09', '昨天 · 2026年3月9日'],
    ['2026-03-10', '今天 · 2026年3月10日'],
    ['2026-03-11', '明天 · 2026年3月11日'],
    ['2026-01-05', '2026年1月5日'],
    [UNKNOWN_DAY, '未知日期'],
  ])('labels %s as %s', (key, label) => expect(dayLabel(key, TODAY)).toBe(label))

  it('puts a record of 23:59 yesterday under yesterday and a bad stamp last, under the unknown day', () => {
    const records = [record('bad', 'not a time'), record('late', '2026-03-09T23:59:00'), record('old', '2026-03-01T08:00:00')]
    const groups = dayGroups(visibleRecords(records, { archiveOnly: false, noteArchived: false, order: 'desc' }), 'grouped', 'desc', true, TODAY)
    expect(groups.map((g) => [dayLabel(g.key, TODAY), g.records.map((r) => r.id)])).toEqual([
      ['今天 · 2026年3月10日', []],
      ['昨天 · 2026年3月9日', ['late']],
      ['2026年3月1日', ['old']],
      ['未知日期', ['bad']],
    ])
    const ascending = dayGroups(visibleRecords(records, { archiveOnly: false, noteArchived: false, order: 'asc' }), 'grouped', 'asc', true, TODAY)
    expect(ascending.map((g) => g.key)).toEqual(['2026-03-01', '2026-03-09', TODAY, UNKNOWN_DAY])
  })

  it.each([
    ['live', { archiveOnly: false, noteArchived: false }, ['live']],
    ['archive only', { archiveOnly: true, noteArchived: false }, ['gone']],
    ['archived note', { archiveOnly: false, noteArchived: true }, ['live', 'gone']],
  ])('shows the %s records', (_name, options, ids) => {
    const records = [record('gone', '2026-03-01T08:00:00', { archivedAt: '2026-03-05T00:00:00' }), record('live', '2026-03-02T08:00:00')]
    expect(visibleRecords(records, { ...options, order: 'desc' }).map((r) => r.id)).toEqual(ids)
  })

  it('only keeps an empty today in a live grouped note', () => {
    expect(dayGroups([], 'grouped', 'desc', true, TODAY)).toEqual([{ key: TODAY, records: [] }])
    expect(dayGroups([], 'grouped', 'desc', false, TODAY)).toEqual([])
    expect(dayGroups([record('a', '2026-03-01T08:00:00')], 'flat', 'desc', true, TODAY).map((g) => g.records.length)).toEqual([1])
  })

  it('starts at today with only today open, opens all on "expand all" and keeps the edited day open on "collapse all"', () => {
    const days = ['2026-03-05', '2026-03-06', '2026-03-07', '2026-03-08', '2026-03-09', TODAY]
    const view = timelineView({ order: 'asc' })
    expect(days.filter((d) => !isDayCollapsed(d, view, TODAY, true, null))).toEqual([TODAY])
    const all = setAllDays(view, false, days, null)
    expect(days.filter((d) => isDayCollapsed(d, all, TODAY, true, null))).toEqual([])
    const folded = setAllDays(all, true, days, '2026-03-07')
    expect(days.filter((d) => !isDayCollapsed(d, folded, TODAY, true, '2026-03-07'))).toEqual(['2026-03-07'])
  })

  it('caps the remembered day lists at their last 366 entries', () => {
    const keys = Array.from({ length: 400 }, (_, i) => `k${i}`)
    const view = timelineView({ collapsedDays: keys, expandedDays: keys })
    expect([view.collapsedDays.length, view.collapsedDays[0], view.expandedDays.length]).toEqual([366, 'k34', 366])
  })
})

describe('the composer and the edit card', () => {
  const long = 'a'.repeat(1999) + '😀😀'
  it.each([
    ['2001 code points', { content: long, remind: false, remindAt: null }, '记录正文最多 2000 字'],
    ['2000 code points', { content: 'a'.repeat(1999) + '😀', remind: false, remindAt: null }, ''],
    ['a past reminder', { content: 'hi', remind: true, remindAt: '2026-03-10T09:59' }, '请选择未来的提醒时间'],
    ['a future reminder', { content: 'hi', remind: true, remindAt: '2026-03-10T10:01' }, ''],
    ['blank text', { content: '   ', remind: false, remindAt: null }, null],
    ['formatting without text', { content: rich([{ type: 'horizontalRule' }]), remind: false, remindAt: null }, ''],
  ])('with %s answers %j', (_name, state, expected) => {
    expect(composerBlock({ ...state, readOnly: false }, NOW)).toBe(expected)
  })

  it.each([
    ['a past record time', '2026-03-10T09:00', '2026-03-10T10:06:00.000'],
    ['no record time', null, '2026-03-10T10:06:00.000'],
    ['a future record time', '2026-03-10T12:30', '2026-03-10T12:30:00.000'],
  ])('starts the reminder at %s → %s', (_name, time, expected) => {
    expect(defaultReminder(time, new Date(2026, 2, 10, 10, 0, 42))).toBe(expected)
  })

  it('reads plain paragraphs as lines and keeps formatting as rich content', () => {
    expect(draftText(rich([para('one'), para('two')]))).toEqual({ text: 'one\ntwo', formatted: false })
    expect(draftText(rich([para('bold', [{ type: 'bold' }])]))).toEqual({ text: 'bold', formatted: true })
  })

  it('leaves text, title and rich content alone when only the time changed, and keeps an unchanged reminder exactly', () => {
    const stored = record('r', '2026-03-09T08:15:27.123', { title: '标题', richContent: rich([para('x')]), remindAt: '2026-03-11T09:00:00.000', reminderFired: false })
    const original = 'ORIGINAL'
    const details = editDetails(stored, { content: original, time: '2026-03-09T09:30', remind: true, remindAt: '2026-03-11T09:00' }, original)
    expect(details).toEqual({ createdAt: '2026-03-09T09:30', remind: true, remindAt: '2026-03-11T09:00:00.000', advancedReminders: [] })
    const same = editDetails(stored, { content: original, time: '2026-03-09T08:15', remind: false, remindAt: null }, original)
    expect(same.createdAt).toBe('2026-03-09T08:15:27.123')
    expect(same.remindAt).toBeNull()
  })

  it('writes the body afresh when the content changed', () => {
    const stored = record('r', '2026-03-09T08:15:00', { title: '标题' })
    const content = rich([para('new', [{ type: 'italic' }])])
    expect(editDetails(stored, { content, time: stored.createdAt, remind: false, remindAt: null }, 'old')).toMatchObject({
      title: '',
      titleReferences: [],
      text: 'new',
      richContent: content,
      richContentMode: 'body',
      noteReferences: [],
    })
  })

  it('lets an unchanged past reminder through an edit but not a new past one', () => {
    const stored = record('r', '2026-03-09T08:15:00', { remindAt: '2026-03-09T09:00:00' })
    const form = { content: 'x', time: stored.createdAt, remind: true }
    expect(editError(stored, { ...form, remindAt: '2026-03-09T09:00:00' }, NOW)).toBe('')
    expect(editError(stored, { ...form, remindAt: '2026-03-09T09:30' }, NOW)).toBe('请选择未来的提醒时间')
  })
})

describe("a record's to-do", () => {
  it('titles the to-do with the first 100 characters of the trimmed text', () => {
    expect(todoTitleFromText(`  ${'字'.repeat(120)}  `)).toBe('字'.repeat(100))
  })
  it.each([
    [{ title: '字'.repeat(101), remarkText: '', listId: null }, '待办标题最多 100 个字'],
    [{ title: 'ok', remarkText: 'x'.repeat(5001), listId: null }, '详情备注最多 5000 个字'],
    [{ title: 'ok', remarkText: '', listId: 'gone' }, '所选清单已移除，请重新选择'],
    [{ title: 'ok', remarkText: '', listId: 'l1' }, ''],
  ])('checks %j', (input, expected) => expect(todoDialogError({ ...input, listIds: ['l1'] })).toBe(expected))
})

describe('the attachment warning', () => {
  it.each([
    [524288000, true],
    [524287999, false],
    [null, false],
  ])('at %s bytes warns: %s', (bytes, warns) => expect(usageWarns(bytes)).toBe(warns))
})

describe('the archive rule dialog', () => {
  const form = (extra: Partial<RuleForm> = {}): RuleForm => ({
    enabled: true,
    mode: 'custom',
    keep: 7,
    unit: 'days',
    frequency: 'daily',
    weekday: 1,
    monthDay: 1,
    date: '',
    time: '00:10',
    ...extra,
  })

  it('names exactly the last day the store\'s run archives', () => {
    for (const changes of [{}, { keep: 2, unit: 'weeks' as const }, { mode: 'weekly' as const }, { mode: 'monthly' as const }]) {
      const named = /归档 (\d{4})\/(\d{2})\/(\d{2})/.exec(archiveScopeText(form(changes), NOW, 1))!.slice(1).join('-')
      const next = new Date(`${named}T12:00:00`)
      next.setDate(next.getDate() + 1)
      const nextKey = `${next.getFullYear()}-${String(next.getMonth() + 1).padStart(2, '0')}-${String(next.getDate()).padStart(2, '0')}`
      const doc = { version: 1 as const, entries: [named, nextKey].map((day, i) => ({ id: `e${i}`, text: day, createdAt: `${day}T09:00:00` })) }
      archiveEntries(doc as never, { ...form(changes), keep: Number(form(changes).keep) } as never, NOW, 1, null)
      expect(doc.entries.map((e) => !!(e as { archivedAt?: string }).archivedAt), JSON.stringify(changes)).toEqual([true, false])
    }
  })

  it('names the last day a run archives: seven days ago for a rule keeping 7 days, today among them', () => {
    expect(archiveScopeText(form(), NOW, 1)).toBe('归档 2026/03/03 及以前的记录，今天与待提醒记录保留。')
    expect(archiveScopeText(form({ keep: 2, unit: 'weeks' }), NOW, 1)).toBe('归档 2026/02/24 及以前的记录，今天与待提醒记录保留。')
    expect(archiveScopeText(form({ mode: 'monthly' }), NOW, 1)).toBe('归档 2026/02/28 及以前的记录，今天与待提醒记录保留。')
  })

  it.each([
    ['keep 0', { keep: 0 }, false],
    ['keep 3651', { keep: 3651 }, false],
    ['keep 2.5', { keep: 2.5 }, false],
    ['keep empty', { keep: '' }, false],
    ['keep 3650', { keep: 3650 }, true],
    ['time 24:00', { time: '24:00' }, false],
    ['time 7:05', { time: '7:05' }, false],
    ['once without a date', { frequency: 'once' as const }, false],
    ['once with a date', { frequency: 'once' as const, date: '2026-04-01' }, true],
    ['disabled with a bad keep', { enabled: false, keep: 0 }, true],
    ['a bad keep outside the custom mode', { mode: 'daily' as const, keep: 0 }, true],
  ])('with %s may save: %s', (_name, extra, valid) => expect(ruleFormValid(form(extra))).toBe(valid))

  it('shows the last run or that none happened', () => {
    expect(lastRunText(undefined)).toBe('尚未执行')
    expect(lastRunText('2026-03-09T00:10:00')).toBe('最近执行 3月9日 00:10')
  })
})
