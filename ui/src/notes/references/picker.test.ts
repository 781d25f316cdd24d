import { describe, expect, it } from 'vitest'
import { NOTE_KIND } from '../../model/categories'
import type { CategoryRecord, TodoRecord } from '../../model/records'
import { noteCandidates, recordCandidates, todoCandidates, type CandidateSources } from './candidates'
import { activeKind, ANY, mentionTrigger, NO_FILTERS, NONE, pickerResults, type Candidate, type Filters } from './picker'
import { candidate } from './testing'

const note = (id: string, title: string, extra: Partial<Candidate> = {}) => candidate('note', id, title, extra)
const todo = (id: string, title: string, extra: Partial<Candidate> = {}) => note(id, title, { kind: 'todo', ...extra })
const ids = (list: Candidate[]) => list.map((c) => c.id)

describe('mention trigger', () => {
  it.each([
    ['@', ''],
    ['会议的@周报', '周报'],
    ['会议的＠周报', '周报'],
    ['（@周', '周'],
    ['hello @wor', 'wor'],
    ['a@b', null],
    ['mail me: x9@', null],
    ['path/@x', null],
    ['a-@x', null],
    ['@周报 ', null],
    ['@周报，', null],
    ['@a.b', null],
    [`@${'字'.repeat(32)}`, '字'.repeat(32)],
    [`@${'字'.repeat(33)}`, null],
  ])('%s → %s', (before, query) => {
    expect(mentionTrigger(before)?.query ?? null).toBe(query)
  })

  it('reports where the sign stands in UTF-16 units', () => {
    expect(mentionTrigger('😀的@x')).toEqual({ from: 3, query: 'x' })
  })
})

const ALL_TODOS = ['t-l1-open', 't-l1-done', 't-none']
const ALL_NOTES = ['n-g1-timeline', 'n-plain']

describe('picker results', () => {
  it('hides archived items for an empty query and puts them after live ones of the same tier for a query', () => {
    const list = [
      note('old-live', '周报 一', { updatedAt: '2020-01-01T00:00:00' }),
      note('archived', '周报 二', { archived: true, updatedAt: '2026-12-01T00:00:00', openedAt: 99 }),
      note('live', '周报 三', { updatedAt: '2026-06-01T00:00:00' }),
    ]
    expect(ids(pickerResults(list, { query: '' }).note)).toEqual(['live', 'old-live'])
    expect(ids(pickerResults(list, { query: '周报' }).note)).toEqual(['live', 'old-live', 'archived'])
  })

  it('ranks a title starting with the query before one containing it, whatever the dates', () => {
    const list = [
      note('contains-recent', '本周 周报', { updatedAt: '2026-12-01T00:00:00', openedAt: 1000 }),
      note('group-match', '别的', { group: '周报分组', openedAt: 2000 }),
      note('prefix-old', '周报 汇总', { updatedAt: '2001-01-01T00:00:00' }),
      note('prefix-archived', 'Ｗ周报'.slice(1), { archived: true }),
      note('none', '日记'),
    ]
    expect(ids(pickerResults(list, { query: ' 周报 ' }).note)).toEqual(['prefix-old', 'prefix-archived', 'group-match', 'contains-recent'])
  })

  it('matches in NFC and lower case, orders by last opening then by change, and leaves out the source', () => {
    const list = [
      todo('t1', 'Café plan', { updatedAt: '2026-03-01T00:00:00' }),
      todo('t2', 'CAFÉ list', { updatedAt: '2026-05-01T00:00:00' }),
      todo('t3', 'café opened', { openedAt: 5, updatedAt: '2020-01-01T00:00:00' }),
      todo('self', 'café self'),
    ]
    const results = pickerResults(list, { query: 'cafe\u0301', source: { kind: 'todo', id: 'self' } })
    expect(ids(results.todo)).toEqual(['t3', 't2', 't1'])
  })

  it('keeps each kind to the page size, the first tier filling it before the second', () => {
    const list = [
      ...Array.from({ length: 12 }, (_, i) => note(`c${i}`, `x 周报 ${i}`)),
      ...Array.from({ length: 12 }, (_, i) => note(`p${i}`, `周报 ${i}`)),
    ]
    const page = pickerResults(list, { query: '周报' }).note
    expect(page).toHaveLength(10)
    expect(page.every((c) => c.id.startsWith('p'))).toBe(true)
    expect(ids(pickerResults(list, { query: '周报', pageSize: 20 }).note).slice(10, 14)).toEqual(['p10', 'p11', 'c0', 'c1'])
  })

  it.each([
    ['a list', { list: 'l1' }, ['t-l1-open', 't-l1-done'], ALL_NOTES],
    ['no list', { list: NONE }, ['t-none'], ALL_NOTES],
    ['done ones', { status: 'done' }, ['t-l1-done'], ALL_NOTES],
    ['open ones of a list', { list: 'l1', status: 'open' }, ['t-l1-open'], ALL_NOTES],
    ['a group', { group: 'g1' }, ALL_TODOS, ['n-g1-timeline']],
    ['no group', { group: NONE }, ALL_TODOS, ['n-plain']],
    ['timeline notes', { type: 'timeline' }, ALL_TODOS, ['n-g1-timeline']],
    ['plain notes', { type: 'plain' }, ALL_TODOS, ['n-plain']],
    ['anything', { list: ANY }, ALL_TODOS, ALL_NOTES],
  ] as const)('association filters: %s, each kind by its own', (_, filter, todos, notes) => {
    const list = [
      todo('t-l1-open', 'x', { collectionId: 'l1', updatedAt: '2026-01-05T00:00:00' }),
      todo('t-l1-done', 'x', { collectionId: 'l1', isDone: true, updatedAt: '2026-01-04T00:00:00' }),
      todo('t-none', 'x', { updatedAt: '2026-01-03T00:00:00' }),
      note('n-g1-timeline', 'x', { collectionId: 'g1', timeline: true, updatedAt: '2026-01-02T00:00:00' }),
      note('n-plain', 'x'),
    ]
    const results = pickerResults(list, { query: '', filters: { ...NO_FILTERS, ...filter } as Filters })
    expect([ids(results.todo), ids(results.note)]).toEqual([todos, notes])
  })

  it.each([
    ['mention prefers to-dos', 'mention', { kind: 'note', id: 'n' }, [todo('a', 'x'), note('b', 'x')], 'todo'],
    ['search from a to-do prefers notes', 'search', { kind: 'todo', id: 't' }, [todo('a', 'x'), note('b', 'x')], 'note'],
    ['an empty preferred tab gives way', 'mention', null, [note('b', 'x')], 'note'],
    ['both empty keep the preferred one', 'search', { kind: 'todo', id: 't' }, [], 'note'],
  ] as const)('tab: %s', (_, mode, source, list, kind) => {
    expect(activeKind(mode, pickerResults(list as readonly Candidate[], { query: 'x' }), source)).toBe(kind)
  })
})

describe('candidates from the panel data', () => {
  const category = (id: string, extra: Partial<CategoryRecord> = {}) =>
    ({ id, title: id, kind: NOTE_KIND, content: '', updatedAt: '2026-01-02T00:00:00', isArchived: false, deletedAt: null, ...extra }) as CategoryRecord
  const task = (id: string, extra: Partial<TodoRecord> = {}) =>
    ({ id, title: id, isDone: false, createdAt: '2026-01-01T00:00:00', updatedAt: null, deletedAt: null, listId: null, ...extra }) as unknown as TodoRecord
  const sources = (extra: Partial<CandidateSources>): CandidateSources => ({ notes: [], todos: [], groups: [], placements: [], lists: [], recent: [], ...extra })

  it('describes notes with their group, kind of content, lock, archive and last opening, without deleted ones', () => {
    const timeline = 'zq-timeline-v1:{"version":1,"entries":[]}'
    const list = noteCandidates(
      sources({
        notes: [category('n1', { content: timeline, privacyLocked: true }), category('n2', { isArchived: true }), category('gone', { deletedAt: '2026-01-03' }), category('list', { kind: 1 })],
        groups: [{ id: 'g1', name: '工作' }],
        placements: [{ id: 'n1', groupId: 'g1' }],
        recent: [{ id: 'n2', at: 42 }],
      }),
    )
    expect(list.map((c) => [c.id, c.group, c.collectionId, c.timeline, c.locked, c.archived, c.openedAt])).toEqual([
      ['n1', '工作', 'g1', true, true, false, null],
      ['n2', '', null, false, false, true, 42],
    ])
  })

  it('describes to-dos with their list (not the default one) and state, and falls back to the creation time', () => {
    const list = todoCandidates(
      sources({
        todos: [task('t1', { listId: 'l1', isDone: true }), task('t2', { listId: '__default__' }), task('t3', { listId: 'missing', updatedAt: '2026-05-05T00:00:00' }), task('gone', { deletedAt: 'x' })],
        lists: [{ id: 'l1', name: '家务' }],
      }),
    )
    expect(list.map((c) => [c.id, c.group, c.collectionId, c.updatedAt])).toEqual([
      ['t1', '家务 · 已完成', 'l1', '2026-01-01T00:00:00'],
      ['t2', '未完成', null, '2026-01-01T00:00:00'],
      ['t3', '未完成', null, '2026-05-05T00:00:00'],
    ])
  })

  it('lists the records of a timeline note, newest first, with a title or "未命名记录" and a search text only where one is kept apart', () => {
    const entries = [
      { id: 'r1', text: '正文', title: '标题', createdAt: '2026-02-01T08:00:00' },
      { id: 'r2', text: '', createdAt: '2026-02-02T08:00:00' },
      { id: 'bad id', text: 'x', createdAt: '2026-02-03T08:00:00' },
    ]
    const list = recordCandidates(category('n1', { content: `zq-timeline-v1:${JSON.stringify({ version: 1, entries })}` }))
    expect(list.map((c) => [c.entryId, c.title, c.searchText])).toEqual([
      ['r2', '未命名记录', undefined],
      ['r1', '标题', '标题\n正文'],
    ])
  })
})
