import { describe, expect, it, vi } from 'vitest'
import type { TodoRecord } from '../../model/records'
import { stepRecord, todoRecord } from '../../stores/app/test-records'
import { fakeRemarkSources, picture, pictureId, pngBlob, remarkWith } from '../../export/document/testing'
import { buildCopyHtml, copyPlainText, copyScheduleText, copyTodoToClipboard, type CopyClipboardEnv, type CopyRequest } from './copy-text'

const TODAY = '2026-03-10'
const tag = (id: string, name: string) => ({ id, name, color: '#3B82F6', sortOrder: 0 })
const snapshot = (todos: TodoRecord[], extra: Partial<CopyRequest['snapshot']> = {}): CopyRequest['snapshot'] => ({ tags: [], todos, settings: {}, ...extra })

// A clipboard that takes rich items, as Chromium's: it waits for the item's contents.
function richClipboard() {
  const written: Record<string, string> = {}
  class FakeItem {
    constructor(readonly parts: Record<string, Promise<Blob>>) {}
  }
  const env: CopyClipboardEnv = {
    ClipboardItem: FakeItem as unknown as typeof ClipboardItem,
    clipboard: {
      async write(items) {
        for (const [type, part] of Object.entries((items[0] as unknown as FakeItem).parts)) written[type] = await (await part).text()
      },
    },
  }
  return { env, written }
}
function plainClipboard() {
  const writeText = vi.fn(async (_text: string) => {})
  return { env: { clipboard: { writeText } } as CopyClipboardEnv, writeText }
}

async function copyRich(request: CopyRequest, sources = fakeRemarkSources()) {
  const { env, written } = richClipboard()
  const rich = await copyTodoToClipboard({ today: TODAY, ...request }, { env, sources })
  return { rich, html: written['text/html']!, text: written['text/plain']! }
}

describe('the schedule line of a copy', () => {
  it.each([
    ['no date', {}, '待安排'],
    ['today', { dueDate: '2026-03-10T00:00:00' }, '今天'],
    ['another day', { dueDate: '2026-03-12T00:00:00' }, '3月12日'],
    ['a range of days', { dueDate: '2026-03-09T00:00:00', dueEndDate: '2026-03-11T00:00:00' }, '3月9日—3月11日'],
    ['a time', { dueDate: '2026-03-12T09:05:00', scheduleHasTime: true }, '2026.03.12 9:05'],
    ['a time until later that day', { dueDate: '2026-03-12T09:05:00', dueEndDate: '2026-03-12T17:30:00', scheduleHasTime: true }, '2026.03.12 9:05 - 17:30'],
    ['a time until another day', { dueDate: '2026-03-12T09:05:00', dueEndDate: '2026-03-13T08:00:00', scheduleHasTime: true }, '2026.03.12 9:05 - 2026.03.13 8:00'],
  ])('%s', (_name, fields, text) => {
    expect(copyScheduleText({ dueDate: null, ...fields }, TODAY)).toBe(text)
  })
})

describe('copying a to-do', () => {
  it('writes a line for each field with a value and none for the empty ones', async () => {
    const todo = todoRecord('t', { title: '交周报' })
    const { rich, text } = await copyRich({ todo, snapshot: snapshot([todo]) })
    expect(rich).toBe(true)
    expect(text.split('\n')).toEqual(['交周报', '状态：未完成', '安排日期：待安排', '优先级：无', '重复：不重复', '进度：0%'])
  })

  it('names tags, list, reminder, repeat, completion and references', async () => {
    const todo = todoRecord('t', {
      title: '复盘',
      isDone: true,
      completedAt: '2026-03-09T18:00:00',
      priority: 3,
      tagIds: ['g1', 'g2'],
      listId: 'l1',
      remindAt: '2026-03-09T09:00:00',
      repeatRule: 'daily',
      repeatUntil: '2026-04-01',
      titleReferences: [{ noteId: 'n', label: '会议纪要', from: 0, to: 2 }],
    })
    const tags = [tag('g1', '工作'), tag('g2', '季度')]
    const { text } = await copyRich({ todo, snapshot: snapshot([todo], { tags, settings: { todoLists: [{ id: 'l1', name: '项目' }] } }) })
    expect(text.split('\n').slice(1)).toEqual([
      '状态：已完成',
      '安排日期：待安排',
      '优先级：高',
      '标签：工作、季度',
      '所属清单：项目',
      '提醒：2026-03-09 09:00:00',
      '重复：每天',
      '重复规则截止日期：2026-04-01',
      '进度：100%',
      '完成时间：2026-03-09 18:00:00',
      '关联：会议纪要',
    ])
  })

  it('copies a step with its whole subtree, headed by the to-do it belongs to', async () => {
    const steps = [stepRecord('a', { title: '准备' }), stepRecord('b', { title: '收集', parentStepId: 'a' }), stepRecord('c', { title: '细节', parentStepId: 'b' }), stepRecord('d', { title: '别的' })]
    const todo = todoRecord('t', { title: '发布', steps })
    const { html, text } = await copyRich({ todo, stepId: 'a', snapshot: snapshot([todo]) })
    expect(html.match(/<h\d>[^<]*<\/h\d>/g)).toEqual(['<h1>准备</h1>', '<h2>收集</h2>', '<h3>细节</h3>'])
    expect(text).toContain('父待办：发布')
    expect(text.match(/父待办/g)).toHaveLength(1)
    expect(text).not.toContain('别的')
  })

  it('fails for a step that is gone', async () => {
    const todo = todoRecord('t')
    await expect(copyTodoToClipboard({ todo, stepId: 'gone', snapshot: snapshot([todo]) }, { env: richClipboard().env, sources: fakeRemarkSources() })).rejects.toThrow('该子任务已不存在')
  })

  it('writes each step of a parent cycle once', async () => {
    const todo = todoRecord('t', { title: '环', steps: [stepRecord('a', { title: 'A', parentStepId: 'b' }), stepRecord('b', { title: 'B', parentStepId: 'a' })] })
    const { html } = await copyRich({ todo, snapshot: snapshot([todo]) })
    expect(html.match(/<h\d>[^<]*<\/h\d>/g)).toEqual(['<h1>环</h1>', '<h2>A</h2>', '<h3>B</h3>'])
  })

  it('escapes a hostile title and tag name in the HTML and keeps them as text', async () => {
    const title = '<img src=x onerror=alert(1)>'
    const todo = todoRecord('t', { title, tagIds: ['g'], notes: '<script>x</script>' })
    const tags = [tag('g', '"><b>标签')]
    const { html, text } = await copyRich({ todo, snapshot: snapshot([todo], { tags }) })
    expect(html).toContain('<h1>&lt;img src=x onerror=alert(1)&gt;</h1>')
    expect(html).toContain('<p><strong>标签：</strong>&quot;&gt;&lt;b&gt;标签</p>')
    expect(html).not.toMatch(/<img|<script|<b>/)
    expect(text.split('\n')).toContain(title)
    expect(text).toContain('<script>x</script>')
  })

  it('copies a remark picture as an image and as its file name in the text', async () => {
    const todo = todoRecord('t', { title: '看图', notes: '见下图' })
    const sources = fakeRemarkSources({ t: remarkWith('见下图', pictureId(1)) }, { t: [picture(1, '白板.png')] }, { [pictureId(1)]: pngBlob() })
    const stored = (await sources.loadRemark('t', null))!.replace('"alt":"alt-01"', '"alt":"白板.png"')
    const { html, text } = await copyRich({ todo, snapshot: snapshot([todo]) }, { ...sources, loadRemark: async () => stored })
    expect(html).toContain('<img src="data:image/png;base64,iVBORw==" alt="白板.png"')
    expect(text).toContain('见下图\n[白板.png]')
  })

  it('fails when a picture of the remark is gone', async () => {
    const todo = todoRecord('t', { title: '看图', notes: 'x' })
    const sources = fakeRemarkSources({ t: remarkWith('x', pictureId(1)) })
    await expect(copyTodoToClipboard({ todo, snapshot: snapshot([todo]) }, { env: richClipboard().env, sources })).rejects.toThrow('无法导出「看图」的详情图片，图片不存在或已删除')
  })

  it('prepares no remark for an external entry', async () => {
    const todo = todoRecord('t', { title: '外部会议', notes: '议程' })
    const sources = fakeRemarkSources({ t: remarkWith('议程', pictureId(1)) })
    const { text } = await copyRich({ todo, snapshot: snapshot([todo]), external: { sourceName: '工作日历', location: '3 楼', reminderLabels: ['提前 5 分钟', '提前 1 小时'] } }, sources)
    expect(text.split('\n')).toEqual(['外部会议', '状态：外部日程 · 只读', '安排日期：待安排', '优先级：无', '提醒：提前 5 分钟、提前 1 小时', '来源：工作日历', '地点：3 楼', '议程'])
  })
})

describe('writing the clipboard', () => {
  const withPicture = '<html><body><p>a<img src="data:image/png;base64,AA==" alt="图.png"></p></body></html>'

  it('writes plain text only where rich items are missing, and says so', async () => {
    const { env, writeText } = plainClipboard()
    const todo = todoRecord('t', { title: '纯文字' })
    await expect(copyTodoToClipboard({ todo, snapshot: snapshot([todo]), today: TODAY }, { env, sources: fakeRemarkSources() })).resolves.toBe(false)
    expect(writeText.mock.calls[0]![0].split('\n')[0]).toBe('纯文字')
  })

  it.each([
    ['only plain text and a picture', () => plainClipboard().env, withPicture, '当前环境不支持图文剪贴板，无法完整复制图片'],
    ['no clipboard at all', () => ({ clipboard: null }), '<p>a</p>', '当前环境无法写入剪贴板'],
  ])('fails with %s', async (_name, env, html, message) => {
    const { writeCopyToClipboard } = await import('./copy-text')
    await expect(writeCopyToClipboard(async () => html, env())).rejects.toThrow(message)
  })

  it('reports a failed preparation rather than the clipboard refusing the item', async () => {
    const { writeCopyToClipboard } = await import('./copy-text')
    const env: CopyClipboardEnv = {
      ClipboardItem: class {
        constructor(readonly parts: Record<string, Promise<Blob>>) {
          for (const part of Object.values(parts)) part.catch(() => {})
        }
      } as unknown as typeof ClipboardItem,
      clipboard: { write: async () => Promise.reject(new DOMException('Failed to read', 'NotAllowedError')) },
    }
    await expect(writeCopyToClipboard(async () => Promise.reject(new Error('图片总量过大')), env)).rejects.toThrow('图片总量过大')
  })
})

describe('the plain text of a copy', () => {
  it('breaks lines after blocks, names pictures and folds blank runs', () => {
    const html = '<html><body><section><h1>T</h1><p>a</p><p><br></p><p><br></p><p><br></p><ul><li>x</li></ul><p><img alt=""></p><table><tr><td>1</td><td>2</td></tr></table></section></body></html>'
    expect(copyPlainText(html)).toBe('T\na\n\nx\n[图片]\n12')
  })

  it('builds the same HTML with or without prepared remarks for plain notes', () => {
    const todo = todoRecord('t', { title: 'x', notes: '第一行\n第二行' })
    const html = buildCopyHtml({ todo, snapshot: snapshot([todo]), today: TODAY }, null)
    expect(html).toContain('<p>第一行</p><p>第二行</p></section>')
  })
})
