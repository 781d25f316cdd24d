// The written files opened by an independent office suite: the .docx printed to PDF and read back,
// the CSV and the XLS table converted to CSV by the spreadsheet. Needs LibreOffice and poppler
// (scripts/deps.sh installs them); a machine without them skips, CI never does.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, describe, expect, it } from 'vitest'
import { serializeRichNote, type RichNode } from '../model/rich-note/document'
import { stepRecord, todoRecord } from '../stores/app/test-records'
import { buildNotesDocument } from './document'
import { writeTodosText } from './text/writers'
import { buildWordDocument, type PictureDecoder } from './word/word'

const has = (tool: string) => {
  try {
    execFileSync('which', [tool], { stdio: 'ignore' })
    return true
  } catch {
    return false
  }
}
const available = has('soffice') && has('pdftotext') && has('pdfimages')
if (!available && process.env.CI) throw new Error('LibreOffice and poppler-utils are missing: run scripts/deps.sh')

const folder = mkdtempSync(join(tmpdir(), 'qvl-office-'))
afterAll(() => rmSync(folder, { recursive: true, force: true }))
const converted = join(folder, 'converted')
// Writes into its own folder: a conversion onto the file it reads is silently not done.
const office = (args: string[]) =>
  execFileSync('soffice', [`-env:UserInstallation=file://${join(folder, 'profile')}`, '--headless', ...args, '--outdir', converted], { stdio: 'pipe', timeout: 120_000 })

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
const PICTURE = 'ef'.repeat(16)
// The natural size straight from the PNG header.
const headerSize: PictureDecoder = async (src) => {
  const bytes = Buffer.from(src.slice(src.indexOf(',') + 1), 'base64')
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), toPng: async () => new Uint8Array(bytes) }
}
const t = (text: string): RichNode => ({ type: 'text', text })
const p = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
const cell = (type: string, text: string): RichNode => ({ type, content: [p(t(text))] })
const item = (text: string): RichNode => ({ type: 'listItem', content: [p(t(text))] })

describe.skipIf(!available)('independent office readers', () => {
  it('prints every heading, paragraph, list mark, table cell and the picture of a Word export', async () => {
    const first = serializeRichNote({
      type: 'doc',
      content: [
        { type: 'heading', attrs: { level: 2 }, content: [t('第一节 计划')] },
        p(t('本周完成导出功能。')),
        { type: 'orderedList', content: [item('写测试'), item('修缺陷'), item('发版本')] },
        { type: 'bulletList', content: [item('圆点项')] },
        p({ type: 'noteImage', attrs: { attachmentId: PICTURE, width: 40 } }),
      ],
    })
    const second = serializeRichNote({
      type: 'doc',
      content: [{ type: 'table', content: [{ type: 'tableRow', content: [cell('tableHeader', '姓名'), cell('tableHeader', '进度')] }, { type: 'tableRow', content: [cell('tableCell', '小李'), cell('tableCell', '八成')] }] }],
    })
    const html = buildNotesDocument([{ title: '周计划', content: first }, { title: '进度表', content: second }], new Map([[PICTURE, PNG]]))
    writeFileSync(join(folder, 'notes.docx'), await buildWordDocument(html, { decode: headerSize }))
    office(['--convert-to', 'pdf', join(folder, 'notes.docx')])
    const text = execFileSync('pdftotext', ['-layout', join(converted, 'notes.pdf'), '-'], { encoding: 'utf8' })
    for (const shown of ['周计划', '进度表', '第一节 计划', '本周完成导出功能。', '1. 写测试', '2. 修缺陷', '3. 发版本', '• 圆点项', '姓名', '进度', '小李', '八成'])
      expect(text).toContain(shown)
    expect(text).not.toContain('便签目录')
    // Rows after the two header lines; a picture with transparency also lists its mask.
    const images = execFileSync('pdfimages', ['-list', join(converted, 'notes.pdf')], { encoding: 'utf8' }).trim().split('\n').slice(2)
    expect(images.map((line) => line.trim().split(/\s+/)[2])).toEqual(['image', 'smask'])
  }, 180_000)

  it('reads the CSV and the XLS table back as the same cells', () => {
    const todos = [
      todoRecord('a', { title: '=1+1', notes: '含,逗号\n和"引号"', remindAt: '2026-01-05T09:30:00', tagIds: ['g'], steps: [stepRecord('s', { title: '一步', isDone: true })] }),
      todoRecord('b', { title: '  -x', isDone: true, priority: 3, completedAt: '2026-01-06T18:00:05' }),
      todoRecord('c', { title: '2026-01-05', dueDate: '2026-01-07' }),
    ]
    const expected = [
      ['标题', '状态', '安排日期', '提醒', '优先级', '标签', '详情', '子任务', '创建时间', '完成时间'],
      ["'=1+1", '未完成', '', '2026-01-05 09:30:00', '无', '工作', '含,逗号\n和"引号"', '[完成]一步', '2026-03-01 08:00:00', ''],
      ["'  -x", '已完成', '', '', '高', '', '', '', '2026-03-01 08:00:00', '2026-01-06 18:00:05'],
      ['2026-01-05', '未完成', '2026-01-07', '', '无', '', '', '', '2026-03-01 08:00:00', ''],
    ]
    writeFileSync(join(folder, 'todos.csv'), writeTodosText(todos, 'csv', { g: '工作' }))
    writeFileSync(join(folder, 'todos.xls'), writeTodosText(todos, 'xls', { g: '工作' }))
    office(['--infilter=CSV:44,34,76,1,,0,false,false,,,,,true', '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true', join(folder, 'todos.csv')])
    const fromCsv = readFileSync(join(converted, 'todos.csv'), 'utf8')
    office(['--infilter=calc_HTML_WebQuery', '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true', join(folder, 'todos.xls')])
    const fromXls = readFileSync(join(converted, 'todos.csv'), 'utf8')
    expect(parseCsv(fromCsv)).toEqual(expected)
    // The HTML reader collapses white space in a cell, as HTML does.
    expect(parseCsv(fromXls)).toEqual(expected.map((row) => row.map((value) => value.replace(/\s+/g, ' ').trim())))
  }, 180_000)
})

// RFC 4180 rows: quoted cells with doubled quotes and line breaks inside.
function parseCsv(text: string): string[][] {
  const rows: string[][] = []
  let row: string[] = []
  let cell = ''
  let quoted = false
  const body = text.replace(/^\ufeff/, '')
  for (let i = 0; i < body.length; i++) {
    const c = body[i]!
    if (quoted) {
      if (c === '"' && body[i + 1] === '"') (cell += '"'), i++
      else if (c === '"') quoted = false
      else cell += c
    } else if (c === '"') quoted = true
    else if (c === ',') row.push(cell), (cell = '')
    else if (c === '\n' || c === '\r') {
      if (c === '\r' && body[i + 1] === '\n') i++
      row.push(cell), rows.push(row), (row = []), (cell = '')
    } else cell += c
  }
  if (cell !== '' || row.length) row.push(cell), rows.push(row)
  return rows
}
