import { describe, expect, it, vi } from 'vitest'
import type { CategoryRecord } from '../../model/records'
import { serializeRichNote } from '../../model/rich-note/document'
import { parseTimeline, richNotePlainText, serializeTimeline, timelineEntryTitle } from '../../model/rich-note/timeline'
import type { NoteLibraryData } from '../../stores/app/rules/note-library'
import { matchingNotes } from '../../stores/app/rules/search-filters'
import { createNoteTextCache, extractNoteTexts, noteSummary } from '../../stores/app/rules/search-text'
import {
  cardBody,
  copyTitle,
  deleteQuestion,
  dropPlace,
  exportFileName,
  gridColumns,
  noteMenu,
  noteSearchText,
  noteTabsSwitch,
  pageLines,
  pageSections,
  placeMenu,
  privacyView,
  selectionScope,
} from './rules'

const note = (id: string, title: string, content = '', extra: Partial<CategoryRecord> = {}) => ({ id, kind: 0, title, content, sortOrder: 0, ...extra }) as CategoryRecord

const DATA: NoteLibraryData = {
  version: 1,
  groups: [
    { id: 'g1', name: '项目', sortOrder: 2, createdAt: '', updatedAt: '' },
    { id: 'g2', name: '周末计划', sortOrder: 0, createdAt: '', updatedAt: '' },
  ],
  notes: [
    { id: 'a', groupId: 'g1', sortOrder: 1 },
    { id: 'b', groupId: null, sortOrder: 1 },
    { id: 'c', groupId: 'g2', sortOrder: 0 },
    { id: 'd', groupId: null, sortOrder: 3 },
    { id: 'z', groupId: null, sortOrder: 4 },
  ],
}
const NOTES = [note('a', '项目周报', '进度'), note('b', '购物', '买牛奶'), note('c', '爬山', '带上项目资料'), note('d', '密码', '项目机密', { privacyProtected: true, privacyLocked: true })]

const shape = (sections: ReturnType<typeof pageSections>) => sections.map((s) => [s.title, s.cards.map((c) => (c.kind === 'note' ? `${c.id}${c.groupName ? '@' + c.groupName : ''}` : `#${c.id}:${c.noteCount}`))])

describe('the cards of a page', () => {
  it.each([
    ['the root', null, '', [['分组', ['#g2:1', '#g1:1']], ['未分组便签', ['b', 'd']]]],
    ['a group', 'g1', '', [['', ['a']]]],
    // Groups by name, then ungrouped notes, then notes inside groups (in group order) with their group's name; a locked
    // note's content is not searched, an archived one (z is not active) never shows.
    ['a root search', null, ' 项目 ', [['分组', ['#g1:1']], ['便签', ['c@周末计划', 'a@项目']]]],
    ['a group search', 'g2', '资料', [['', ['c']]]],
    ['a search finding nothing', null, '没有', []],
  ])('of %s', (_name, groupId, query, expected) => {
    expect(shape(pageSections({ data: DATA, groupId, notes: NOTES, query }))).toEqual(expected)
  })

  it('matches a search text literally, also one that reads as a pattern', () => {
    const notes = [note('a', 'a.*(b'), note('b', 'ab')]
    const data: NoteLibraryData = { version: 1, groups: [], notes: [{ id: 'a', groupId: null, sortOrder: 0 }, { id: 'b', groupId: null, sortOrder: 1 }] }
    expect(shape(pageSections({ data, groupId: null, notes, query: '.*(' }))).toEqual([['便签', ['a']]])
  })

  it('finds a locked note by its title only', () => {
    expect(shape(pageSections({ data: DATA, groupId: null, notes: NOTES, query: '密码' }))).toEqual([['便签', ['d']]])
    expect(shape(pageSections({ data: DATA, groupId: null, notes: NOTES, query: '机密' }))).toEqual([])
  })
})

describe('what a card says', () => {
  const now = new Date(2026, 2, 10, 18, 0)
  const none = privacyView(undefined)
  const rich = (content: unknown[]) => serializeRichNote({ type: 'doc', content } as never)
  const picture = { type: 'noteImage', attrs: { attachmentId: '0123456789abcdef0123456789abcdef' } }
  const timeline = serializeTimeline({
    version: 1,
    entries: [
      { id: 'r0', text: '已归档', createdAt: '2026-03-10T07:00:00', archivedAt: '2026-03-10T08:00:00' },
      { id: 'r1', text: '今天的记录', createdAt: '2026-03-10T09:05:00' },
      { id: 'r2', text: '上周的记录', createdAt: '2026-03-03T14:30:00' },
      { id: 'r3', text: '第三条', createdAt: '2026-03-01T14:30:00' },
    ],
  })
  it.each([
    ['text', note('n', 't', 'line one\n  line two'), 'preview', { kind: 'summary', text: 'line one line two' }],
    ['only pictures', note('n', 't', rich([{ type: 'paragraph', content: [picture] }])), 'preview', { kind: 'summary', text: '[图片]' }],
    ['nothing', note('n', 't', ''), 'list', { kind: 'summary', text: '空白便签' }],
    ['the titles view', note('n', 't', 'text'), 'titles', { kind: 'none' }],
    ['a locked note', note('n', 't', 'text', { privacyLocked: true }), 'preview', { kind: 'none' }],
    ['an empty timeline', note('n', 't', serializeTimeline({ version: 1, entries: [] })), 'preview', { kind: 'empty-timeline' }],
    [
      'a timeline',
      note('n', 't', timeline),
      'preview',
      {
        kind: 'entries',
        entries: [
          { time: '09:05', hint: '2026-03-10 09:05', text: '今天的记录' },
          { time: '3.3', hint: '2026-03-03 14:30', text: '上周的记录' },
        ],
      },
    ],
  ])('for %s', (_name, shown, view, expected) => {
    expect(cardBody(shown, view as never, none, now)).toEqual(expected)
  })
})

describe('the library and the search page read one extraction', () => {
  const rich = (content: unknown[]) => serializeRichNote({ type: 'doc', content } as never)
  const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] })
  const picture = { type: 'noteImage', attrs: { attachmentId: 'f'.repeat(32) } }
  const records = serializeTimeline({
    version: 1,
    entries: [
      { id: 'r1', title: '  标题  行 ', text: rich([para('Rich Body')]), createdAt: '2026-03-10T09:00:00' },
      { id: 'r2', text: '', richContent: rich([para('Attached Words')]), createdAt: '2026-03-09T09:00:00' },
      { id: 'r3', text: 'Archived One', createdAt: '2026-03-08T09:00:00', archivedAt: '2026-03-09T00:00:00' },
    ],
  })
  const CONTENTS: [string, string][] = [
    ['plain text', 'Line ONE\n  line two'],
    ['rich text', rich([para('  Mixed   Case '), para('second')])],
    ['only a picture', rich([{ type: 'paragraph', content: [picture] }])],
    ['text and a picture', rich([{ type: 'paragraph', content: [{ type: 'text', text: 'Caption' }, picture] }])],
    ['nothing', ''],
    ['a timeline', records],
  ]

  it.each(CONTENTS)('searches and sums up %s as before and as the search page does', (_name, content) => {
    const n = note('x', 'Title', content)
    const data: NoteLibraryData = { version: 1, groups: [], notes: [{ id: 'x', groupId: null, sortOrder: 0 }] }
    // The text searched is the note's readable text as it was always read, lower-cased.
    expect(noteSearchText(n, createNoteTextCache())).toBe(richNotePlainText(content).toLowerCase())
    for (const query of ['one', 'mixed', 'caption', 'rich body', 'attached words', 'archived one', '标题']) {
      const inLibrary = pageSections({ data, groupId: null, notes: [n], query, texts: createNoteTextCache() }).length > 0
      const onSearchPage = matchingNotes([n], { query, range: null, tagIds: [] }, createNoteTextCache()).length > 0
      expect([query, inLibrary]).toEqual([query, onSearchPage])
    }
    const body = cardBody(n, 'preview', privacyView(undefined), new Date(2026, 2, 10), createNoteTextCache())
    if (body.kind === 'summary') expect(body.text).toBe(noteSummary(n, extractNoteTexts(content)))
    else expect(body).toEqual({ kind: 'entries', entries: parseTimeline(content).entries.filter((e) => !e.archivedAt).slice(0, 2).map((e) => expect.objectContaining({ text: timelineEntryTitle(e) })) })
  })

  it('extracts a note once for every query and every card', () => {
    const extract = vi.fn(extractNoteTexts)
    const texts = createNoteTextCache(extract)
    for (const query of ['', '项', '项目', '资料', '牛奶']) pageSections({ data: DATA, groupId: null, notes: NOTES, query, texts })
    for (const view of ['preview', 'list'] as const) for (const n of NOTES) cardBody(n, view, privacyView(undefined), new Date(), texts)
    // The locked note's content is never read.
    expect(extract.mock.calls.map(([content]) => content).sort()).toEqual(['买牛奶', '带上项目资料', '进度'])
  })
})

describe('dropping a card', () => {
  const box = { left: 100, top: 200, width: 200, height: 100 }
  it.each([
    ['a note on a group card at 22 %', 'note', 'group', 144, 250, 'inside'],
    ['a note on a group card at 78 %', 'note', 'group', 256, 210, 'inside'],
    ['a note on a group card at 20 %', 'note', 'group', 140, 250, null],
    ['a note on a group card at 90 %', 'note', 'group', 280, 250, null],
    ['a group on a note card', 'group', 'note', 200, 250, null],
    ['a note in the upper 20 % of a note', 'note', 'note', 290, 210, 'before'],
    ['a note in the lower 20 % of a note', 'note', 'note', 110, 290, 'after'],
    ['a note in the left half of the middle', 'note', 'note', 150, 250, 'before'],
    ['a note in the right half of the middle', 'note', 'note', 250, 250, 'after'],
    ['a group on a group', 'group', 'group', 250, 250, 'after'],
  ])('%s', (_name, moving, target, x, y, place) => {
    expect(dropPlace(moving as 'note', target as 'note', box, x as number, y as number)).toBe(place)
  })
})

describe('a selection', () => {
  const data: NoteLibraryData = {
    version: 1,
    groups: [
      { id: 'g1', name: 'A', sortOrder: 0, createdAt: '', updatedAt: '' },
      { id: 'g2', name: 'B', sortOrder: 1, createdAt: '', updatedAt: '' },
    ],
    notes: ['1', '2', '3', '4', '5', '6', '7'].map((id, i) => ({ id, groupId: i < 3 ? 'g1' : i < 5 ? 'g2' : null, sortOrder: i })),
  }
  const active = new Set(['1', '2', '3', '4', '5', '6', '7'])
  it('counts each selected group as all its notes, a note inside a selected group once', () => {
    const scope = selectionScope(data, new Set(['group:g1', 'group:g2', 'note:6', 'note:1']), active)
    expect(scope).toEqual({ groupIds: ['g1', 'g2'], noteIds: ['1', '2', '3', '4', '5', '6'] })
    expect(deleteQuestion(scope.groupIds.length, scope.noteIds.length)).toBe('将删除 2 个分组。6 张便签将移到回收站。')
  })
  it.each([
    [0, 3, '3 张便签将移到回收站。'],
    [1, 0, '将删除 1 个分组。'],
  ])('asks about %i groups and %i notes', (g, n, text) => expect(deleteQuestion(g, n)).toBe(text))
})

describe('names and labels', () => {
  it.each([
    ['a<b>:c', 'a_b__c.html'],
    ['x"y/z\\w|q?r*s', 'x_y_z_w_q_r_s.html'],
    ['tab\there', 'tab_here.html'],
    ['', '便签.html'],
    [null, '便签库.html'],
  ])('an export of %j is named %j', (title, name) => expect(exportFileName(title, 'html')).toBe(name))

  it.each([
    ['会议记录', [], '会议记录 副本'],
    ['会议记录', ['会议记录 副本'], '会议记录 副本2'],
    ['字'.repeat(20), [], '字'.repeat(17) + ' 副本'],
    ['字'.repeat(20), ['字'.repeat(17) + ' 副本', ...[2, 3, 4, 5, 6, 7, 8, 9].map((n) => '字'.repeat(16) + ` 副本${n}`)], '字'.repeat(15) + ' 副本10'],
  ])('a copy of %j next to %j is titled %j', (title, taken, expected) => expect(copyTitle(title, taken)).toBe(expected))

  it.each([
    [['a', 'b'], [], '取消独立页签', false],
    [['a', 'b'], ['b'], '生成独立页签', true],
    [[], [], '生成独立页签', true],
  ])('the tab switch of %j with %j hidden reads %j', (ids, hidden, label, visible) => expect(noteTabsSwitch(ids, hidden)).toEqual({ label, visible }))

  it('keeps a menu inside the window with a 6 px margin', () => {
    expect(placeMenu(390, 590, 120, 200, 400, 600)).toEqual({ left: 274, top: 394 })
    expect(placeMenu(-5, 2, 120, 200, 400, 600)).toEqual({ left: 6, top: 6 })
  })

  it.each([
    ['all notes protected', { allNotes: true }, '请先将保护范围改为指定便签'],
    ['protection from its group', { inheritedGroupByNote: { n: 'g1' } }, '由分组保护，移出分组或取消分组隐私锁后可单独取消'],
  ])('disables removing the lock of a note with %s', (_name, status, hint) => {
    const entries = noteMenu(note('n', 't', '', { privacyProtected: true }), 'g1', privacyView(status), false)
    expect(entries.find((e) => e.id === 'remove')).toEqual({ id: 'remove', label: '取消隐私锁', disabled: true, hint })
    expect(entries.map((e) => e.id)).toEqual(['lock-note', 'remove', 'rename', 'ungroup', 'copy', 'move', 'archive', 'delete'])
  })
})

describe('the page as lines of cards', () => {
  const card = (id: string) => ({ kind: 'note', id, note: note(id, id), groupName: null }) as const
  const sections = [
    { key: 'groups', title: '分组', cards: [card('a'), card('b'), card('c')] },
    { key: 'notes', title: '', cards: [card('d'), card('e')] },
  ] as const
  const shape = (columns: number) => pageLines(sections.map((s) => ({ ...s, cards: [...s.cards] })), columns).map((l) => (l.kind === 'title' ? `# ${l.title}` : l.cards.map((c) => c.id).join('')))

  it.each([
    [2, ['# 分组', 'ab', 'c', 'de']],
    [3, ['# 分组', 'abc', 'de']],
    [0, ['# 分组', 'a', 'b', 'c', 'd', 'e']],
  ])('%i columns', (columns, expected) => {
    expect(shape(columns)).toEqual(expected)
  })

  it.each([
    [0, 1],
    [149, 1],
    [308, 2],
    [307, 1],
    [790, 5],
  ])('a grid %i px wide has %i columns of at least 150 px with 8 px gaps', (width, expected) => {
    expect(gridColumns(width, 150, 8)).toBe(expected)
  })
})
