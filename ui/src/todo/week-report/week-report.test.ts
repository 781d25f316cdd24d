import { describe, expect, it, vi } from 'vitest'
import type { TodoRecord, TodoStep } from '../../model/records'
import { stepRecord, todoRecord } from '../../stores/app/test-records'
import { fakeRemarkSources, picture, pictureId, pngBlob, remarkWith } from '../../export/document/testing'
import type { CopyClipboardEnv } from '../copy/copy-text'
import {
  copyGroupLabel,
  copyWeekReport,
  dayHeading,
  remarkOwner,
  lookupIn,
  useWeekReportCopy,
  weekReportDocument,
  weekReportStepTree,
  weekReportText,
  type CopyGroup,
  type StepNode,
  type WeekEntry,
  type WeekGroup,
} from './week-report'

const TODAY = '2026-03-10'

// A clipboard that takes rich items, as Chromium's: it waits for the item's contents.
function richClipboard() {
  const written: Record<string, string>[] = []
  class FakeItem {
    constructor(readonly parts: Record<string, Promise<Blob>>) {}
  }
  const env: CopyClipboardEnv = {
    ClipboardItem: FakeItem as unknown as typeof ClipboardItem,
    clipboard: {
      async write(items) {
        const item: Record<string, string> = {}
        for (const [type, part] of Object.entries((items[0] as unknown as FakeItem).parts)) item[type] = await (await part).text()
        written.push(item)
      },
    },
  }
  return { env, written }
}
const plainClipboard = () => {
  const writeText = vi.fn(async (_text: string) => {})
  return { env: { clipboard: { writeText } } as CopyClipboardEnv, writeText }
}

// A step row as the board lists it: the to-do's fields with the step's, and no steps of its own.
const stepRow = (todo: TodoRecord, step: TodoStep): WeekEntry => ({ ...todo, id: `child:${todo.id}:${step.id}`, ownerTodoId: todo.id, stepId: step.id, title: step.title, notes: step.notes, isDone: step.isDone, steps: [] })

describe('day labels', () => {
  it.each([
    ['2024-05-05', '周日 · 5月5日', '周日 · 2024-05-05'],
    ['2024-05-06', '周一 · 5月6日', '周一 · 2024-05-06'],
    ['2024-05-08', '周三 · 5月8日', '周三 · 2024-05-08'],
    ['2024-05-11', '周六 · 5月11日', '周六 · 2024-05-11'],
    ['2026-12-31', '周四 · 12月31日', '周四 · 2026-12-31'],
  ])('%s', (day, heading, label) => {
    expect([dayHeading(day), copyGroupLabel(day)]).toEqual([heading, label])
  })
})

const shape = (nodes: readonly StepNode[]): unknown[] => nodes.map((node) => (node.children.length ? [`${node.step.id}@${node.depth}`, shape(node.children)] : `${node.step.id}@${node.depth}`))

describe('the step tree', () => {
  const chain = (n: number) => Array.from({ length: n }, (_, i) => stepRecord(`s${i + 1}`, { parentStepId: i ? `s${i}` : null }))
  it.each<[string, TodoStep[], boolean, unknown[]]>([
    ['flat steps keep their order', [stepRecord('a'), stepRecord('b')], false, ['a@0', 'b@0']],
    ['children go under their parent', [stepRecord('a'), stepRecord('b', { parentStepId: 'a' }), stepRecord('c')], false, [['a@0', ['b@1']], 'c@0']],
    ['below the deepest level a step starts again at the top', chain(6), false, [['s1@0', [['s2@1', [['s3@2', ['s4@3']]]]]], ['s5@0', ['s6@1']]]],
    ['a step whose parent is missing stands at the top', [stepRecord('a', { parentStepId: 'gone' }), stepRecord('b')], false, ['a@0', 'b@0']],
    ['completed steps go last when asked', [stepRecord('a', { isDone: true, completedAt: '2026-03-09T08:00:00' }), stepRecord('b')], true, ['b@0', 'a@0']],
    ['completed steps stay in place otherwise', [stepRecord('a', { isDone: true, completedAt: '2026-03-09T08:00:00' }), stepRecord('b')], false, ['a@0', 'b@0']],
  ])('%s', (_name, steps, completedLast, expected) => {
    expect(shape(weekReportStepTree(steps, 'default', completedLast, TODAY))).toEqual(expected)
  })

  it('lists every step once, with depths from 0 to 3', () => {
    const nodes = weekReportStepTree(chain(6), 'default')
    const all: StepNode[] = []
    const walk = (list: readonly StepNode[]) => list.forEach((node) => (all.push(node), walk(node.children)))
    walk(nodes)
    expect(all.map((node) => [node.step.id, node.depth])).toEqual([['s1', 0], ['s2', 1], ['s3', 2], ['s4', 3], ['s5', 0], ['s6', 1]])
  })
})

describe('the remark owner of an entry', () => {
  const owner = todoRecord('t', { steps: [stepRecord('s', { dueDate: '2026-03-10T00:00:00' }), stepRecord('s1', { parentStepId: 's' }), stepRecord('s2', { parentStepId: 's1' }), stepRecord('x')] })
  it('is the to-do itself, with its steps', () => {
    expect(remarkOwner(owner, lookupIn([owner]))).toMatchObject({ todo: owner, stepId: null, record: owner, steps: owner.steps })
  })
  it('is the step in its to-do for a step row, with the step’s descendants as steps', () => {
    const found = remarkOwner(stepRow(owner, owner.steps[0]!), lookupIn([owner]))
    expect([found.todo, found.stepId, found.record, found.steps.map((s) => s.id)]).toEqual([owner, 's', owner.steps[0], ['s1', 's2']])
  })
  it('falls back to the row itself when its to-do is unknown', () => {
    const row = stepRow(owner, owner.steps[0]!)
    expect(remarkOwner(row, lookupIn([])).record).toBe(row)
  })
})

// The fixture week: a span Monday to Wednesday, a done to-do on Tuesday, a remark with a picture, and
// a step with its own day standing as an entry with its sub-step.
function fixtureWeek() {
  const span = todoRecord('span', { title: '准备 <发布> & "测试"', dueDate: '2026-03-09T00:00:00', dueEndDate: '2026-03-11T00:00:00', notes: '按清单走' })
  const done = todoRecord('done', {
    title: '交周报',
    isDone: true,
    completedAt: '2026-03-10T18:00:00',
    dueDate: '2026-03-10T00:00:00',
    notes: '见下图',
    steps: [stepRecord('d1', { title: '收集', isDone: true }), stepRecord('d2', { title: '汇总' })],
  })
  const owner = todoRecord('plan', {
    title: '季度计划',
    steps: [stepRecord('p1', { title: '写提纲', dueDate: '2026-03-11T00:00:00', notes: '提纲备注' }), stepRecord('p2', { title: '列目标', parentStepId: 'p1', notes: '目标备注' })],
  })
  const todos = [span, done, owner]
  const groups: WeekGroup[] = [
    { key: '2026-03-09', openTodos: [span], completedTodos: [] },
    { key: '2026-03-10', openTodos: [span], completedTodos: [done] },
    { key: '2026-03-11', openTodos: [span, stepRow(owner, owner.steps[0]!)], completedTodos: [] },
    ...['2026-03-12', '2026-03-13', '2026-03-14', '2026-03-15'].map((key) => ({ key, openTodos: [], completedTodos: [] })),
  ]
  const sources = fakeRemarkSources(
    { done: remarkWith('见下图', pictureId(1)), 'plan/p1': remarkWith('提纲备注', pictureId(2)) },
    { done: [picture(1, '白板.png')], 'plan/p1': [picture(2, '草图.png')] },
    { [pictureId(1)]: pngBlob(), [pictureId(2)]: pngBlob() },
  )
  return { todos, groups, sources }
}
const copyGroups = (groups: readonly WeekGroup[]): CopyGroup[] => groups.map((g) => ({ label: copyGroupLabel(g.key), openTodos: g.openTodos, completedTodos: g.completedTodos }))
const IMG = (n: string) => `<img src="data:image/png;base64,iVBORw==" alt="alt-${n}">`

describe('the copied week', () => {
  it('writes each day with its parts, entries, remarks, pictures and steps, as HTML and as text', async () => {
    const { todos, groups, sources } = fixtureWeek()
    const doc = await weekReportDocument('待办周归纳 · 3月9日—3月15日', copyGroups(groups), todos, 'default', true, { sources, day: TODAY })
    const spanArticle = '<article><h4>准备 &lt;发布&gt; &amp; &quot;测试&quot;</h4><p>按清单走</p></article>'
    expect(doc.html).toBe(
      '<html><body><h1>待办周归纳 · 3月9日—3月15日</h1>' +
        `<section><h2>周一 · 2026-03-09</h2><h3>未完成</h3>${spanArticle}</section>` +
        `<section><h2>周二 · 2026-03-10</h2><h3>未完成</h3>${spanArticle}<h3>已完成</h3>` +
        `<article><h4>交周报</h4><p>见下图</p><p>${IMG('01')}</p><ul><li>☐ 汇总</li><li>☑ 收集</li></ul></article></section>` +
        `<section><h2>周三 · 2026-03-11</h2><h3>未完成</h3>${spanArticle}` +
        `<article><h4>写提纲</h4><p>提纲备注</p><p>${IMG('02')}</p><ul><li>☐ 列目标<p>目标备注</p></li></ul></article></section>` +
        '</body></html>',
    )
    expect(doc.text).toBe(
      [
        '待办周归纳 · 3月9日—3月15日',
        '周一 · 2026-03-09', '未完成', '准备 <发布> & "测试"', '按清单走',
        '周二 · 2026-03-10', '未完成', '准备 <发布> & "测试"', '按清单走', '已完成', '交周报', '见下图', '[alt-01]', '☐ 汇总', '☑ 收集',
        '周三 · 2026-03-11', '未完成', '准备 <发布> & "测试"', '按清单走', '写提纲', '提纲备注', '[alt-02]', // The step's remark is a paragraph inside its item: both end a line.
        '☐ 列目标目标备注', '', '',
      ].join('\n'),
    )
  })

  it('is the title alone for a week without to-dos', async () => {
    const groups = ['2026-03-09', '2026-03-10'].map((key) => ({ label: copyGroupLabel(key), openTodos: [], completedTodos: [] }))
    const doc = await weekReportDocument('待办周归纳 · 3月9日—3月15日', groups, [], 'default', true, { sources: fakeRemarkSources() })
    expect(doc).toEqual({ html: '<html><body><h1>待办周归纳 · 3月9日—3月15日</h1></body></html>', text: '待办周归纳 · 3月9日—3月15日\n' })
  })

  it('has no open heading for a day of only completed to-dos', async () => {
    const done = todoRecord('d', { title: '已办', isDone: true })
    const doc = await weekReportDocument('待办归纳 · 2026-03-10', [{ label: '周二 · 2026-03-10', openTodos: [], completedTodos: [done] }], [done], 'default', true, { sources: fakeRemarkSources() })
    expect(doc.html).toBe('<html><body><h1>待办归纳 · 2026-03-10</h1><section><h2>周二 · 2026-03-10</h2><h3>已完成</h3><article><h4>已办</h4></article></section></body></html>')
    expect(doc.text).not.toContain('未完成')
  })

  it('takes a projected occurrence’s remark and pictures from its source', async () => {
    const source = todoRecord('src', { title: '晨会', notes: '议程' })
    const occurrence = todoRecord('occ:src:2026-03-10', { title: '晨会', notes: '议程', repeatProjectionSourceId: 'src' } as Partial<TodoRecord>)
    const sources = fakeRemarkSources({ src: remarkWith('议程', pictureId(3)) }, { src: [picture(3)] }, { [pictureId(3)]: pngBlob() })
    const doc = await weekReportDocument('t', [{ label: 'd', openTodos: [occurrence], completedTodos: [] }], [source], 'default', true, { sources })
    expect(doc.text).toBe('t\nd\n未完成\n晨会\n议程\n[alt-03]\n')
  })

  it('stops with the preparation’s error when a picture is missing', async () => {
    const todo = todoRecord('t', { title: '看图', notes: 'x' })
    const sources = fakeRemarkSources({ t: remarkWith('x', pictureId(1)) })
    await expect(weekReportDocument('t', [{ label: 'd', openTodos: [todo], completedTodos: [] }], [todo], 'default', true, { sources })).rejects.toThrow('无法导出「看图」的详情图片，图片不存在或已删除')
  })
})

describe('the plain text of a document', () => {
  it.each([
    ['a picture with a name', '<p>a<img src="x" alt="白板.png">b</p>', 'a[白板.png]b\n'],
    ['a picture without one', '<p><img src="x"></p>', '[图片]\n'],
    ['a picture with an empty name', '<p><img src="x" alt=""></p>', '[图片]\n'],
    ['headings and list items', '<h1>T</h1><ul><li>☐ a</li><li>☑ b</li></ul>', 'T\n☐ a\n☑ b\n'],
    ['markup in text stays text', '<p>&lt;b&gt;</p>', '<b>\n'],
  ])('%s', (_name, body, text) => {
    expect(weekReportText(`<html><body>${body}</body></html>`)).toBe(text)
  })
})

describe('writing the report to the clipboard', () => {
  const picturedWeek = () => {
    const { todos, groups, sources } = fixtureWeek()
    return { todos, groups: copyGroups(groups), sources }
  }

  it('writes HTML and text as one item where the platform takes rich items', async () => {
    const { todos, groups, sources } = picturedWeek()
    const { env, written } = richClipboard()
    await expect(copyWeekReport('周', groups, todos, 'default', true, { env, sources })).resolves.toBe(true)
    expect(written).toHaveLength(1)
    expect(Object.keys(written[0]!).sort()).toEqual(['text/html', 'text/plain'])
    expect(written[0]!['text/html']).toContain('<h4>交周报</h4>')
    expect(written[0]!['text/plain']).toContain('交周报\n见下图\n[alt-01]\n')
  })

  it('writes the text alone, picture names included, where only text is taken', async () => {
    const { todos, groups, sources } = picturedWeek()
    const { env, writeText } = plainClipboard()
    await expect(copyWeekReport('周', groups, todos, 'default', true, { env, sources })).resolves.toBe(false)
    expect(writeText).toHaveBeenCalledOnce()
    expect(writeText.mock.calls[0]![0]).toContain('[alt-01]')
  })

  it('writes nothing when the pictures cannot be prepared', async () => {
    const { todos, groups } = picturedWeek()
    const rich = richClipboard()
    const plain = plainClipboard()
    for (const env of [rich.env, plain.env]) await expect(copyWeekReport('周', groups, todos, 'default', true, { env, sources: fakeRemarkSources({ done: remarkWith('x', pictureId(1)) }) })).rejects.toThrow('图片不存在')
    expect([rich.written.length, plain.writeText.mock.calls.length]).toEqual([0, 0])
  })
})

describe('the copy actions', () => {
  function actions(env: CopyClipboardEnv, sources = fixtureWeek().sources) {
    const { todos, groups } = fixtureWeek()
    const notices: [string, string][] = []
    const copier = useWeekReportCopy(
      { groups: () => groups, rangeLabel: () => '3月9日—3月15日', todos: () => todos, settings: () => ({ todoListSortMode: 'default', completedSubtasksLast: true }) },
      (title, message) => notices.push([title, message]),
      { env, sources },
    )
    return { copier, notices }
  }

  it.each([
    ['a day, rich', 'day', () => richClipboard().env, ['复制成功', '当天图文归纳已复制，附件保留文件名']],
    ['the week, rich', 'week', () => richClipboard().env, ['复制成功', '图文周报已复制，附件保留文件名']],
    ['a day, text only', 'day', () => plainClipboard().env, ['复制成功', '当前环境仅支持复制文字，已保留附件文件名']],
    ['the week, text only', 'week', () => plainClipboard().env, ['复制成功', '当前环境仅支持复制文字，已保留附件文件名']],
    ['without any clipboard', 'week', () => ({}) as CopyClipboardEnv, ['复制失败', '当前环境无法写入剪贴板']],
  ])('%s', async (_name, what, env, notice) => {
    const { copier, notices } = actions(env())
    await (what === 'day' ? copier.copyDay('2026-03-10') : copier.copyWeek())
    expect(notices).toEqual([notice])
    expect(copier.busy.value).toBe(false)
  })

  it('titles a day by its key and the week by its range', async () => {
    const { env, written } = richClipboard()
    const { copier } = actions(env)
    await copier.copyDay('2026-03-10')
    await copier.copyWeek()
    expect(written.map((item) => item['text/plain']!.split('\n')[0])).toEqual(['待办归纳 · 2026-03-10', '待办周归纳 · 3月9日—3月15日'])
    expect(written[0]!['text/plain']).not.toContain('周一')
    expect(written[1]!['text/plain']!.match(/准备 <发布>/g)).toHaveLength(3)
  })

  it('ignores a copy asked for while one runs', async () => {
    const { env, written } = richClipboard()
    let release!: () => void
    const gate = new Promise<void>((resolve) => (release = resolve))
    const base = fixtureWeek().sources
    const sources = { ...base, loadRemark: async (todoId: string, stepId: string | null) => (await gate, base.loadRemark(todoId, stepId)) }
    const { copier, notices } = actions(env, sources)
    const first = copier.copyWeek()
    expect(copier.busy.value).toBe(true)
    const later = [copier.copyDay('2026-03-10'), copier.copyWeek()]
    release()
    await Promise.all([first, ...later])
    expect([written.length, notices.length, copier.busy.value]).toEqual([1, 1, false])
    expect(written[0]!['text/plain']!.startsWith('待办周归纳')).toBe(true)
  })
})
