import { describe, expect, it, vi } from 'vitest'
import type { CategoryRecord, TodoRecord } from '../../../model/records'
import { serializeRichNote } from '../../../model/rich-note/document'
import { serializeTimeline, type TimelineRecord } from '../../../model/rich-note/timeline'
import { stepRecord, todoRecord } from '../test-records'
import { archiveRows, matchingNotes, matchingTodos, remarkText, searchRange, tagNameIndex, todoKeywordHit, type TagNames, type TodoSearch } from './search-filters'
import { orderNoteResults, orderTodoResults } from './search-order'
import { atListEnd, exportFileName, keepSelected, nextLoadedCount, shownCount } from './search-paging'
import { markSegments, previewWindow, reminderLabels, shortenAround } from './search-preview'
import { parseTime } from '../../../model/dates'
import { createNoteTextCache, extractNoteTexts, noteSummary } from './search-text'

const note = (id: string, fields: Partial<CategoryRecord> = {}): CategoryRecord =>
  ({ id, kind: 0, title: id, sortOrder: 1, content: '', createdAt: '2026-03-01T08:00:00', updatedAt: '2026-03-01T08:00:00', isArchived: false, archivedAt: null, archivedFromIndex: null, deletedAt: null, tagIds: [], railPinOrder: 0, ...fields }) as CategoryRecord
const record = (id: string, text: string, archivedAt?: string): TimelineRecord => ({ id, text, createdAt: '2026-03-01T08:00:00', ...(archivedAt ? { archivedAt } : {}) })
const timeline = (...entries: TimelineRecord[]) => serializeTimeline({ version: 1, entries })
const rich = (text: string) => serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })
const tags = tagNameIndex([
  { id: 't1', name: 'Work' },
  { id: 't2', name: '家' },
])
const ids = (rows: { id: string }[]) => rows.map((r) => r.id)

describe('the archive list', () => {
  const active = [
    note('log', { title: '日志', content: timeline(record('a', '旧的会议', '2026-03-05T10:00:00'), record('b', '今天的会议')) }),
    note('log2', { title: '流水', content: timeline(record('c', '采购', '2026-03-06T10:00:00')) }),
    note('lockedlog', { title: '锁住', privacyLocked: true, content: timeline(record('d', '会议', '2026-03-07T10:00:00')) }),
    note('plain', { title: '普通', content: rich('会议') }),
  ]
  const archived = [
    note('x1', { title: '周报', content: rich('季度总结'), isArchived: true, archivedAt: '2026-03-04T00:00:00', tagIds: ['t1'] }),
    note('x2', { title: 'secret', content: rich('会议'), isArchived: true, archivedAt: '2026-03-03T00:00:00', privacyLocked: true }),
    note('x3', { title: '归档日志', isArchived: true, archivedAt: '2026-03-02T00:00:00', content: timeline(record('e', '活跃记录'), record('f', '存档记录', '2026-03-01T00:00:00')) }),
  ]
  const rows = (query: string) => archiveRows(active, archived, query, tags, createNoteTextCache()).map((r) => `${r.recordArchive ? 'r:' : ''}${r.note.id}`)

  it.each([
    ['', ['r:log2', 'r:log', 'x1', 'x2', 'x3']],
    ['会议', ['r:log']],
    ['今天', []],
    ['季度', ['x1']],
    ['work', ['x1']],
    ['周报', ['x1']],
    ['secret', []],
    ['存档', ['x3']],
    ['活跃', []],
    ['流水', ['r:log2']],
  ])('query %j gives %j', (query, expected) => {
    expect(rows(query)).toEqual(expected)
  })
})

describe('the search page filters', () => {
  it.each([
    ['', '2026-03-05', { from: '2026-03-05', to: '2026-03-05' }],
    ['2026/03/05', '', { from: '2026-03-05', to: '2026-03-05' }],
    ['2026-03-09', '2026-03-02', { from: '2026-03-02', to: '2026-03-09' }],
    ['', '', null],
    ['nonsense', '', null],
  ])('range %j..%j is %j', (start, end, expected) => {
    expect(searchRange(start, end)).toEqual(expected)
  })

  const todos = [
    todoRecord('day', { title: '写报告', dueDate: '2026-03-05' }),
    todoRecord('span', { title: '出差', dueDate: '2026-03-01', dueEndDate: '2026-03-04', priority: 2, tagIds: ['t2'] }),
    todoRecord('undated', { title: '写代码' }),
    todoRecord('done', { title: '报告 a.*(b', isDone: true, dueDate: '2026-03-06', notes: rich('附件在邮件里') }),
    todoRecord('steps', { title: '搬家', steps: [stepRecord('s1', { title: '打包书', notes: '纸箱' })], tagIds: ['t1'] }),
    todoRecord('gone', { title: '写报告', deletedAt: '2026-03-02T00:00:00' }),
  ]
  const todoSearch = (fields: Partial<Parameters<typeof matchingTodos>[1]>) =>
    ids(matchingTodos(todos, { query: '', range: null, tagIds: [], priorities: [], status: 'all', ...fields }, tags)).sort()

  it.each([
    ['only an end date finds that day', { range: searchRange('', '2026-03-05') }, ['day']],
    ['a reversed range is swapped; a span overlaps', { range: searchRange('2026-03-04', '2026-03-03') }, ['span']],
    ['undated to-dos fail a range', { range: searchRange('2026-01-01', '2026-12-31') }, ['day', 'done', 'span']],
    ['keyword in titles, deleted never', { query: ' 写 ' }, ['day', 'undated']],
    ['keyword in rich notes', { query: '邮件' }, ['done']],
    ['keyword in a step title or notes', { query: '纸箱' }, ['steps']],
    ['keyword in a tag name', { query: 'WORK' }, ['steps']],
    ['a pattern is taken literally', { query: '.*(' }, ['done']],
    ['status open', { status: 'open', query: '报告' }, ['day']],
    ['status completed', { status: 'completed' }, ['done']],
    ['priorities', { priorities: [2] }, ['span']],
    ['any of the tags', { tagIds: ['t1', 't2'] }, ['span', 'steps']],
  ])('%s', (_name, fields, expected) => {
    expect(todoSearch(fields)).toEqual(expected)
  })

  const notes = [
    note('a', { title: '会议纪要', updatedAt: '2026-03-05T23:59:00' }),
    note('b', { content: rich('正文里的会议'), updatedAt: '2026-03-04T10:00:00', tagIds: ['t1'] }),
    note('c', { content: rich('会议'), isArchived: true, archivedAt: '2026-03-06T00:00:00', updatedAt: '2026-03-08T10:00:00' }),
    note('d', { content: timeline(record('r', '会议记录'), record('r2', '旧会议', '2026-03-01T00:00:00')), updatedAt: '2026-03-07T10:00:00' }),
    note('locked', { content: rich('会议'), privacyLocked: true, updatedAt: '2026-03-09T10:00:00' }),
    note('deleted', { content: rich('会议'), deletedAt: '2026-03-09T00:00:00' }),
    note('other', { content: rich('(.*) 别的') }),
  ]
  const noteSearch = (fields: Partial<Parameters<typeof matchingNotes>[1]>) =>
    ids(orderNoteResults(matchingNotes([{ ...note('todo'), kind: 1 } as CategoryRecord, ...notes], { query: '', range: null, tagIds: [], ...fields }, createNoteTextCache())))

  it.each([
    ['active before archived, newest first, locked and deleted never', { query: '会议' }, ['d', 'a', 'b', 'c']],
    ['local day of the last change', { query: '会议', range: searchRange('2026-03-05', '') }, ['a']],
    ['selected tags', { tagIds: ['t1'] }, ['b']],
    ['literal pattern', { query: '.*(' }, []],
    ['literal pattern found', { query: '(.*)' }, ['other']],
  ])('notes: %s', (_name, fields, expected) => {
    expect(noteSearch(fields)).toEqual(expected)
  })
})

describe('the order of to-do results', () => {
  const rows = [
    todoRecord('done', { isDone: true, dueDate: '2026-03-01' }),
    todoRecord('undated-new', { createdAt: '2026-03-09T00:00:00' }),
    todoRecord('undated-old', { createdAt: '2026-03-02T00:00:00' }),
    todoRecord('late', { dueDate: '2026-03-08' }),
    todoRecord('soon', { dueDate: '2026-03-03' }),
  ]
  it('without a comparator: open first, by due date, undated last, newest created', () => {
    expect(ids(orderTodoResults(rows))).toEqual(['soon', 'late', 'undated-new', 'undated-old', 'done'])
  })
  it('with a comparator its ties go to the newest date key, then the newest created', () => {
    // Date keys: due dates, else creation: 03-09 (created), 03-08, 03-03, 03-02 (created), 03-01.
    expect(ids(orderTodoResults(rows, () => 0))).toEqual(['undated-new', 'late', 'soon', 'undated-old', 'done'])
  })
})

describe('previews and marks', () => {
  it.each([
    ['the match at 30 starts 12 characters before, cut', `${'甲'.repeat(30)}会议之后`, '会议', `…${'甲'.repeat(12)}会议之后`],
    ['an early match is not cut', '前面会议', '会议', '前面会议'],
    ['white space collapsed', ' a\n\n b ', 'b', 'a b'],
    ['no keyword', 'text', '', 'text'],
    ['code points are counted', `${'😀'.repeat(20)}key`, 'KEY', `…${'😀'.repeat(12)}key`],
  ])('%s', (_name, text, key, expected) => {
    expect(previewWindow(text, key)).toBe(expected)
  })

  it('marks every case-insensitive occurrence literally', () => {
    expect(markSegments('Ab.*(ab AB', 'ab')).toEqual([
      { text: 'Ab', hit: true },
      { text: '.*(', hit: false },
      { text: 'ab', hit: true },
      { text: ' ', hit: false },
      { text: 'AB', hit: true },
    ])
    expect(markSegments('x.*(y', '.*(')).toEqual([
      { text: 'x', hit: false },
      { text: '.*(', hit: true },
      { text: 'y', hit: false },
    ])
  })

  it.each([
    ['short titles stay', '短标题', '标', '短标题'],
    ['cut around the match', '一二三四五六七八九十一二三四五六七八九十关键一二三四五六七八九十', '关键', '…三四五六七八九十关键一二三四五六七八…'],
    ['a match at the start cuts only the end', `关键${'字'.repeat(30)}`, '关键', `关键${'字'.repeat(16)}…`],
  ])('titles: %s', (_name, title, key, expected) => {
    const shortened = shortenAround(title, key)
    expect(shortened).toBe(expected)
    expect(Array.from(shortened.replace(/…/g, '')).length).toBeLessThanOrEqual(18)
  })
})

describe('reminder labels of to-do results', () => {
  it('lists the scheduled reminders earliest first, skipping fired and dismissed ones', () => {
    const advanced = [
      { remindAt: '2026-03-05T08:00:00', status: 'scheduled' },
      { remindAt: '2026-03-01T08:00:00', status: 'fired' },
      { remindAt: '2026-03-02T07:30:00', status: 'scheduled' },
    ]
    expect(reminderLabels({ remindAt: '2026-03-03T09:05:00', reminderFired: false }, advanced, parseTime)).toEqual(['2026-03-02 07:30 提醒', '2026-03-03 09:05 提醒', '2026-03-05 08:00 提醒'])
    expect(reminderLabels({ remindAt: '2026-03-03T09:05:00', reminderFired: true }, [], parseTime)).toEqual([])
  })
})

describe('paging and selection', () => {
  it.each([
    [898, 100, 1000, true],
    [898.5, 100, 1000, true],
    [897.5, 100, 1000, false],
    [0, 100, 100, true],
  ])('scrolled to %d showing %d of %d: at the end %s', (top, client, height, expected) => {
    expect(atListEnd(top, client, height)).toBe(expected)
  })
  it('loads 40 rows more, never past the total', () => {
    expect([shownCount(0, 100), nextLoadedCount(0, 100), nextLoadedCount(80, 100), shownCount(0, 7)]).toEqual([40, 80, 100, 7])
  })
  it('keeps only the selected ids still among the results', () => {
    expect(keepSelected(['a', 'b', 'c'], ['c', 'a', 'x'])).toEqual(['a', 'c'])
  })
  it('names an export file by tab and local time with milliseconds', () => {
    expect(exportFileName('note', new Date(2026, 0, 2, 3, 4, 5, 6), 'html')).toBe('quorvelle-note-20260102-030405-006.html')
    expect(exportFileName('todo', new Date(2026, 11, 31, 23, 59, 59, 999), 'csv')).toBe('quorvelle-todo-20261231-235959-999.csv')
  })
})

describe('the note text cache', () => {
  it('extracts a note once per content, not per query', () => {
    const extract = vi.fn(extractNoteTexts)
    const cache = createNoteTextCache(extract)
    const n = note('a', { content: rich('hello') })
    for (const query of ['h', 'he', 'hel']) matchingNotes([n], { query, range: null, tagIds: [] }, cache)
    expect(extract).toHaveBeenCalledTimes(1)
    n.content = rich('hello again')
    expect(matchingNotes([n], { query: 'again', range: null, tagIds: [] }, cache)).toEqual([n])
    expect(extract).toHaveBeenCalledTimes(2)
  })

  it('finds a renamed note by its new title without extracting its content again', () => {
    const extract = vi.fn(extractNoteTexts)
    const cache = createNoteTextCache(extract)
    const n = note('a', { title: 'Old', content: rich('body') })
    expect(matchingNotes([n], { query: 'old', range: null, tagIds: [] }, cache)).toEqual([n])
    n.title = 'New'
    expect(matchingNotes([n], { query: 'old', range: null, tagIds: [] }, cache)).toEqual([])
    expect(matchingNotes([n], { query: 'NEW', range: null, tagIds: [] }, cache)).toEqual([n])
    expect(extract).toHaveBeenCalledTimes(1)
  })

  it('prunes notes gone only once it holds many more than exist', () => {
    const cache = createNoteTextCache()
    for (let i = 0; i < 100; i++) cache.texts(note(`n${i}`))
    cache.prune(new Set(['n1']))
    expect(cache.size).toBe(1)
  })

  it.each([
    ['locked', note('a', { privacyLocked: true, content: rich('x') }), false, '已锁定'],
    ['empty timeline', note('a', { content: timeline() }), false, '还没有记录'],
    ['only images', note('a', { content: serializeRichNote({ type: 'doc', content: [{ type: 'noteImage', attrs: { attachmentId: 'a'.repeat(32) } }] }) }), false, '[图片]'],
    ['blank', note('a', { content: '' }), false, '空白便签'],
    ['text', note('a', { content: rich('  多个   空格 ') }), false, '多个 空格'],
    ['record archive: only its archived records', note('a', { content: timeline(record('1', '新'), record('2', '旧', '2026-03-01T00:00:00')) }), true, '旧'],
  ])('summary: %s', (_name, n, recordArchive, expected) => {
    expect(noteSummary(n, extractNoteTexts(n.content), recordArchive)).toBe(expected)
  })
})

describe('the to-do search with kept texts', () => {
  // The search as it read every record afresh, to compare with.
  const freshHit = (todo: TodoRecord, key: string, names: TagNames) => {
    if (String(todo.title ?? '').toLowerCase().includes(key)) return 'title'
    if ((todo.steps ?? []).some((s) => String(s.title ?? '').toLowerCase().includes(key))) return 'step'
    if (remarkText(todo.notes).includes(key) || (todo.steps ?? []).some((s) => remarkText(s.notes).includes(key))) return 'notes'
    if ((todo.tagIds ?? []).some((id) => (names.get(id) ?? '').includes(key))) return 'tag'
    return null
  }
  const freshSearch = (todos: readonly TodoRecord[], search: TodoSearch, names: TagNames) => {
    const key = search.query.trim().toLowerCase()
    return todos.filter((t) => !t.deletedAt && (!key || freshHit(t, key, names) !== null))
  }

  const words = ['会议', '报告', 'Alpha', 'BETA', '采购单', 'ÄRGER', 'ǅemal', '客户', 'x\u0000y', '预算 Q3']
  const pick = (n: number) => words[n % words.length]!
  const generatedTags = tagNameIndex(words.slice(0, 5).map((name, i) => ({ id: `t${i}`, name })))
  function generated(count: number): TodoRecord[] {
    let seed = 11
    const next = () => (seed = (seed * 48271) % 2147483647)
    return Array.from({ length: count }, (_, i) =>
      todoRecord(`g${i}`, {
        title: `${pick(next())}${i % 3 ? pick(next()).toUpperCase() : ''} ${i}`,
        notes: i % 4 === 0 ? rich(`备注${pick(next())}`) : i % 4 === 1 ? `Plain ${pick(next())}` : '',
        steps: i % 5 === 0 ? [stepRecord(`g${i}-s`, { title: pick(next()), notes: i % 10 === 0 ? rich(pick(next())) : '' })] : [],
        tagIds: i % 6 === 0 ? [`t${next() % 5}`] : [],
        deletedAt: i % 37 === 0 ? '2026-03-02T00:00:00' : null,
      }),
    )
  }
  const queries = ['会议', 'alpha', 'ALPHA', 'beta', '采购', 'ärger', 'ǆ', '备注客户', 'plain', '\u0000', 'x\u0000y', 'q3', ' 预算 ', '不存在', 'y']
  const search = (query: string): TodoSearch => ({ query, range: null, tagIds: [], priorities: [], status: 'all' })

  it('finds the same to-dos in the same order, and the same hit, as reading each record afresh', () => {
    const todos = generated(400)
    for (const query of queries) {
      const key = query.trim().toLowerCase()
      expect(ids(orderTodoResults(matchingTodos(todos, search(query), generatedTags))), query).toEqual(ids(orderTodoResults(freshSearch(todos, search(query), generatedTags))))
      expect(todos.map((t) => todoKeywordHit(t, key, generatedTags)), query).toEqual(todos.map((t) => freshHit(t, key, generatedTags)))
    }
  })

  it('sees an edit made in place to a title, a remark, a step or the tags, and a renamed tag', () => {
    const todos = generated(60)
    for (const query of queries) matchingTodos(todos, search(query), generatedTags)
    const [a, b, c, d] = [todos[1]!, todos[2]!, todos[5]!, todos[7]!]
    a.title = '新标题 Zeta'
    b.notes = rich('改过的 Zeta 备注')
    c.steps[0]!.title = '步骤 zeta'
    d.tagIds = ['t9']
    d.steps.push(stepRecord('pushed', { title: 'eta step' }))
    const renamed = tagNameIndex([{ id: 't9', name: 'ZETA 标签' }])
    for (const names of [generatedTags, renamed]) {
      expect(ids(matchingTodos(todos, search('zeta'), names))).toEqual(ids(freshSearch(todos, search('zeta'), names)))
      expect(ids(matchingTodos(todos, search('eta'), names))).toEqual(ids(freshSearch(todos, search('eta'), names)))
    }
    expect(ids(matchingTodos(todos, search('zeta'), renamed))).toEqual(['g1', 'g2', 'g5', 'g7'])
  })
})
