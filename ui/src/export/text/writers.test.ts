import ICAL from 'ical.js'
import { describe, expect, it } from 'vitest'
import { serializeTimeline, type TimelineRecord } from '../../model/rich-note/timeline'
import { stepRecord, todoRecord } from '../../stores/app/test-records'
import { EMPTY_NOTES_TEXT, EMPTY_TODOS_TEXT, exportExtension, writeNotesText, writeTodosText, type ExportNoteRecord } from './writers'

const entry = (id: string, createdAt: string, text: string): TimelineRecord => ({ id, text, createdAt })
const timeline = (...entries: TimelineRecord[]) => serializeTimeline({ version: 1, entries })
const note = (fields: ExportNoteRecord = {}): ExportNoteRecord => ({ title: '周记', content: '正文', isArchived: false, createdAt: '2026-03-01T08:00:00', updatedAt: '2026-03-02T09:00:00', archivedAt: null, ...fields })
const threeEntries = note({
  content: timeline(entry('c', '2026-03-03T10:00:00', '第三'), entry('b', '2026-03-02T10:00:00', '第二'), entry('a', '2026-03-01T10:00:00', '第一')),
})
const csvRows = (csv: string) => csv.slice(1).split('\r\n').slice(1, -1)

describe('the extension of a format', () => {
  it.each([
    ['html', 'html'], ['pdf', 'pdf'], ['docx', 'docx'], ['csv', 'csv'], ['xls', 'xls'], ['ics', 'ics'], ['text', 'txt'], ['md', 'txt'], ['', 'txt'],
  ])('%s -> %s', (format, extension) => expect(exportExtension(format)).toBe(extension))
})

describe('CSV', () => {
  it.each([
    [
      'a to-do with everything',
      () => writeTodosText([todoRecord('t', {
        title: '写周报', isDone: true, dueDate: '2026-01-05', priority: 3, tagIds: ['g1', 'gone', 'blank'], notes: '第一行\n"引用"',
        remindAt: '2026-01-05T09:30:00', completedAt: '2026-01-06T18:00:05', steps: [stepRecord('s1', { title: '提纲', isDone: true }), stepRecord('s2', { title: '成文' })],
      })], 'csv', { g1: '工作', blank: '' }),
      '\ufeff标题,状态,安排日期,提醒,优先级,标签,详情,子任务,创建时间,完成时间\r\n' +
        '写周报,已完成,2026-01-05,"=""2026-01-05 09:30:00""",高,工作、gone,"第一行\n""引用""",[完成]提纲；[未完成]成文,"=""2026-03-01 08:00:00""","=""2026-01-06 18:00:05"""\r\n',
    ],
    [
      'formula-like titles and a title that looks like a date',
      () => writeTodosText([todoRecord('a', { title: '=1+1' }), todoRecord('b', { title: '  -x' }), todoRecord('c', { title: '2026-01-05' }), todoRecord('d', { title: '@a,b', createdAt: 'nonsense' })], 'csv'),
      '\ufeff标题,状态,安排日期,提醒,优先级,标签,详情,子任务,创建时间,完成时间\r\n' +
        "'=1+1,未完成,,,无,,,,\"=\"\"2026-03-01 08:00:00\"\"\",\r\n" +
        "'  -x,未完成,,,无,,,,\"=\"\"2026-03-01 08:00:00\"\"\",\r\n" +
        '2026-01-05,未完成,,,无,,,,"=""2026-03-01 08:00:00""",\r\n' +
        `"'@a,b",未完成,,,无,,,,时间未知,\r\n`,
    ],
    [
      'a plain note and an archived one',
      () => writeNotesText([note(), note({ title: '旧', content: '+1', isArchived: true, archivedAt: '2026-03-04' })], 'csv'),
      '\ufeff标题,状态,记录时间,正文,创建时间,更新时间,归档时间\r\n' +
        '周记,未归档,,正文,"=""2026-03-01 08:00:00""","=""2026-03-02 09:00:00""",\r\n' +
        `旧,已归档,,'+1,"=""2026-03-01 08:00:00""","=""2026-03-02 09:00:00""","=""2026-03-04"""\r\n`,
    ],
    [
      'a timeline note with three entries, newest first',
      () => writeNotesText([threeEntries], 'csv'),
      '\ufeff标题,状态,记录时间,正文,创建时间,更新时间,归档时间\r\n' +
        '周记,未归档,"=""2026-03-03 10:00:00""",第三,"=""2026-03-01 08:00:00""","=""2026-03-02 09:00:00""",\r\n' +
        ',,"=""2026-03-02 10:00:00""",第二,,,\r\n' +
        ',,"=""2026-03-01 10:00:00""",第一,,,\r\n',
    ],
    [
      'a timeline note without entries',
      () => writeNotesText([note({ content: timeline() })], 'csv'),
      '\ufeff标题,状态,记录时间,正文,创建时间,更新时间,归档时间\r\n周记,未归档,,,"=""2026-03-01 08:00:00""","=""2026-03-02 09:00:00""",\r\n',
    ],
    ['no to-dos', () => writeTodosText([], 'csv'), '\ufeff标题,状态,安排日期,提醒,优先级,标签,详情,子任务,创建时间,完成时间\r\n'],
  ])('%s', (_name, write, expected) => expect(write()).toBe(expected))

  it('gives one row per timeline entry', () => expect(csvRows(writeNotesText([threeEntries], 'csv'))).toHaveLength(3))
})

describe('XLS', () => {
  const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html')
  const cellTexts = (row: Element) => [...row.children].map((cell) => [cell.tagName.toLowerCase(), cell.getAttribute('rowspan'), cell.textContent])

  it('writes the exact head, one col per column twice sized, and text cells', () => {
    const html = writeTodosText([todoRecord('t', { title: '<b>&"', remindAt: '2026-01-05T09:30:00' })], 'xls')
    expect(html.startsWith(
      '<!doctype html><html xmlns:x="urn:schemas-microsoft-com:office:excel"><head><meta charset="utf-8"><title>Quorvelle待办导出</title>' +
        '<style>body{font-family:Arial,"Microsoft YaHei",sans-serif}table{border-collapse:collapse;table-layout:fixed}' +
        'th,td{border:1px solid #ddd;padding:6px 8px;vertical-align:top;white-space:pre-wrap;overflow-wrap:anywhere;word-wrap:break-word;mso-number-format:"\\@"}th{background:#f6efe5}</style></head>',
    )).toBe(true)
    expect(html).toContain('<td x:str>&lt;b&gt;&amp;&quot;</td>')
    const doc = parse(html)
    expect([...doc.querySelectorAll('col')].map((col) => [col.getAttribute('width'), col.getAttribute('style')])).toEqual(
      [240, 120, 184, 184, 120, 120, 340, 340, 184, 184].map((w) => [String(w), `width:${w}px`]),
    )
    expect([...doc.querySelectorAll('thead th')].map((th) => th.textContent)).toEqual(['标题', '状态', '安排日期', '提醒', '优先级', '标签', '详情', '子任务', '创建时间', '完成时间'])
    const cells = [...doc.querySelectorAll('tbody td')]
    expect(cells).toHaveLength(10)
    expect(cells.every((cell) => cell.hasAttribute('x:str'))).toBe(true)
    expect(cells[0]!.textContent).toBe('<b>&"')
    expect(cells[3]!.textContent).toBe('2026-01-05 09:30:00')
    expect(doc.querySelector('style')!.textContent).toContain('mso-number-format:"\\@"')
  })

  it('guards formula-like cells as CSV does, since other spreadsheets read them despite x:str', () => {
    const html = writeTodosText([todoRecord('a', { title: '=1+1', notes: ' @SUM(A1)' })], 'xls')
    expect(html).toContain("<td x:str>'=1+1</td>")
    expect(html).toContain("<td x:str>' @SUM(A1)</td>")
  })

  it('merges the note columns of a three-entry timeline over its rows and leaves the covered cells out', () => {
    const doc = parse(writeNotesText([threeEntries, note({ title: '单条' })], 'xls'))
    expect(doc.querySelector('title')!.textContent).toBe('Quorvelle便签导出')
    expect([...doc.querySelectorAll('col')].map((col) => col.getAttribute('width'))).toEqual(['240', '120', '184', '340', '184', '184', '184'])
    const rows = [...doc.querySelectorAll('tbody tr')]
    expect(rows.map(cellTexts)).toEqual([
      [['td', '3', '周记'], ['td', '3', '未归档'], ['td', null, '2026-03-03 10:00:00'], ['td', null, '第三'], ['td', '3', '2026-03-01 08:00:00'], ['td', '3', '2026-03-02 09:00:00'], ['td', '3', '']],
      [['td', null, '2026-03-02 10:00:00'], ['td', null, '第二']],
      [['td', null, '2026-03-01 10:00:00'], ['td', null, '第一']],
      [['td', null, '单条'], ['td', null, '未归档'], ['td', null, ''], ['td', null, '正文'], ['td', null, '2026-03-01 08:00:00'], ['td', null, '2026-03-02 09:00:00'], ['td', null, '']],
    ])
  })
})

describe('plain text', () => {
  it.each([
    ['no to-dos', () => writeTodosText([], 'text'), EMPTY_TODOS_TEXT],
    ['no notes', () => writeNotesText([], 'text'), EMPTY_NOTES_TEXT],
    [
      'to-dos',
      () => writeTodosText([
        todoRecord('a', { title: '写周报', isDone: true, dueDate: '2026-01-05', remindAt: '2026-01-05T09:30:00', priority: 2, tagIds: ['g'], notes: '  要点  ', steps: [stepRecord('s', { title: '提纲', isDone: true })] }),
        todoRecord('b', { title: '散步' }),
      ], 'text', { g: '工作' }),
      'Quorvelle - 待办导出\r\n\r\n[已完成] 写周报\r\n安排日期：2026-01-05\r\n提醒：2026-01-05 09:30:00\r\n优先级：中\r\n标签：工作\r\n详情：要点\r\n子任务：\r\n  [完成] 提纲\r\n\r\n' +
        '[未完成] 散步\r\n安排日期：待安排\r\n优先级：无\r\n',
    ],
    [
      'notes, a timeline one among them',
      () => writeNotesText([note({ title: '', isArchived: true, updatedAt: '' }), note({ content: timeline(entry('b', '2026-03-02T10:00:00', '第二'), entry('a', '2026-03-01T10:00:00', '第一')) })], 'text'),
      'Quorvelle - 便签导出\r\n\r\n[已归档] 未命名便签\r\n更新时间：2026-03-01 08:00:00\r\n正文\r\n\r\n' +
        '[未归档] 周记\r\n更新时间：2026-03-02 09:00:00\r\n记录时间：2026-03-02 10:00:00\n第二\n\n记录时间：2026-03-01 10:00:00\n第一\r\n',
    ],
  ])('%s', (_name, write, expected) => expect(write()).toBe(expected))
})

describe('iCalendar', () => {
  const now = new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 678))
  const events = (text: string) => new ICAL.Component(ICAL.parse(text)).getAllSubcomponents('vevent')

  it('reads back as a calendar of the scheduled to-dos only', () => {
    const text = writeTodosText([
      todoRecord('two-days', { title: '出差', dueDate: '2026-01-07T00:00:00', dueEndDate: '2026-01-06T00:00:00', isDone: true }),
      todoRecord('undated', { title: '无日期' }),
      todoRecord('timed', { title: '会议', dueDate: '2026-01-05T09:30:00', dueEndDate: '2026-01-05T10:00:00', scheduleHasTime: true }),
      todoRecord('escaped', { title: 'a\\b;c,d', dueDate: '2026-01-08', notes: '第一行\r\n第二行', steps: [stepRecord('s1', { title: '一' }), stepRecord('s2', { title: '二', isDone: true })] }),
    ], 'ics', {}, now)
    expect(text.startsWith('BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvelle//Export//CN\r\nCALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nBEGIN:VEVENT\r\n')).toBe(true)
    expect(text.endsWith('END:VEVENT\r\nEND:VCALENDAR\r\n')).toBe(true)
    expect(text).toContain('\r\nDTSTAMP:20260102T030405Z\r\n')
    expect(text).toContain('SUMMARY:a\\\\b\\;c\\,d\r\n')
    const read = events(text)
    expect(read.map((event) => event.getFirstPropertyValue('summary'))).toEqual(['出差', '会议', 'a\\b;c,d'])
    const [trip, meeting, escaped] = read as [ICAL.Component, ICAL.Component, ICAL.Component]
    expect([String(trip.getFirstPropertyValue('dtstart')), String(trip.getFirstPropertyValue('dtend'))]).toEqual(['2026-01-06', '2026-01-08'])
    expect(trip.getFirstPropertyValue('status')).toBe('COMPLETED')
    expect([String(meeting.getFirstPropertyValue('dtstart')), String(meeting.getFirstPropertyValue('dtend'))]).toEqual(['2026-01-05T09:30:00', '2026-01-05T10:00:00'])
    expect(escaped.getFirstPropertyValue('description')).toBe('第一行\n第二行\n[未完成]一\n[完成]二')
    expect(String(escaped.getFirstPropertyValue('dtend'))).toBe('2026-01-09')
    expect(read.every((event) => /^\S+@\S+$/.test(String(event.getFirstPropertyValue('uid'))))).toBe(true)
    expect(String(read[0]!.getFirstPropertyValue('uid')).startsWith('two-days@')).toBe(true)
  })

  it('ends an all-day to-do across a month end on the first of the next month', () => {
    const text = writeTodosText([todoRecord('t', { dueDate: '2026-01-30', dueEndDate: '2026-01-31' })], 'ics', {}, now)
    expect(text).toContain('DTSTART;VALUE=DATE:20260130\r\nDTEND;VALUE=DATE:20260201\r\n')
  })
})
