import { describe, expect, it } from 'vitest'
import { serializeRichNote, type RichMark, type RichNode } from './document'
import {
  EXPORT_STYLE_SHEET,
  escapeHtml,
  formatExportTime,
  NOTE_IMAGE_MISSING,
  priorityOf,
  renderNoteHtml,
  renderNotesHtmlDocument,
  renderTodosHtmlDocument,
  safeCssColor,
  textStyleCss,
  timelineDocuments,
} from './html'

const id = 'ab'.repeat(16)
const png = 'data:image/png;base64,iVBORw0KGgo='
const images = new Map([[id, png]])
const t = (text: string, ...marks: RichMark[]): RichNode => ({ type: 'text', text, marks })
const p = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
const doc = (...content: RichNode[]): RichNode => ({ type: 'doc', content })
const link = (href: unknown): RichMark => ({ type: 'link', attrs: { href, target: '_blank' } })

describe('escaping and filters', () => {
  it('escapes the five characters and reads missing values as empty', () => {
    expect(escapeHtml(`<a href="x" onclick='y'>&amp;</a>`)).toBe('&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;')
    expect([escapeHtml(null), escapeHtml(undefined), escapeHtml(12)]).toEqual(['', '', '12'])
  })

  it.each([
    ['#abc', '#abc'],
    ['#AABBCCDD', '#AABBCCDD'],
    ['#ab', ''],
    ['#abcdefabc', ''],
    ['rgb(1, 2, 3)', 'rgb(1, 2, 3)'],
    ['RGBA(10%,0,0,.5)', 'RGBA(10%,0,0,.5)'],
    ['rgb(1,2,3);background:url(x)', ''],
    ['red', 'red'],
    ['red;color:blue', ''],
    ['expression(alert(1))', ''],
    ['a'.repeat(25), ''],
    [12, ''],
  ])('colour %s is kept as %j', (value, kept) => {
    expect(safeCssColor(value)).toBe(kept)
  })

  it.each([
    [{ color: '#f00', backgroundColor: 'yellow', fontFamily: '微软雅黑, Arial', fontSize: '16px' }, 'color:#f00;background-color:yellow;font-family:微软雅黑, Arial;font-size:16px'],
    [{ fontSize: '12.5pt' }, 'font-size:12.5pt'],
    [{ fontSize: '1000px', fontFamily: 'x;}body{display:none', color: 'url(x)' }, ''],
    [{ fontSize: 'calc(16px * 2)' }, ''],
  ])('text style %j', (attrs, css) => {
    expect(textStyleCss(attrs)).toBe(css)
  })
})

describe('rendering a document', () => {
  const cases: [name: string, node: RichNode, html: string][] = [
    ['an empty paragraph holds a break', doc(p()), '<p><br></p>'],
    ['text is escaped', p(t('<script>alert("x")</script>')), '<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;</p>'],
    ['marks wrap in order, the first innermost', p(t('a', { type: 'bold' }, { type: 'italic' }, { type: 'strike' })), '<p><s><em><strong>a</strong></em></s></p>'],
    ['code, sub and sup', p(t('x', { type: 'code' }, { type: 'subscript' }, { type: 'superscript' })), '<p><sup><sub><code>x</code></sub></sup></p>'],
    ['unknown marks are ignored', p(t('a', { type: 'todoSource', attrs: { todoId: 't' } }, { type: 'underline' })), '<p><u>a</u></p>'],
    ['bold with a javascript: link renders bold only', p(t('a', { type: 'bold' }, link('javascript:alert(1)'))), '<p><strong>a</strong></p>'],
    ['a javascript: link in capitals is dropped', p(t('a', link('JAVASCRIPT:alert(1)'))), '<p>a</p>'],
    ['a vbscript: link is dropped', p(t('a', link('vbscript:msgbox(1)'))), '<p>a</p>'],
    ['a link that is no text is dropped', p(t('a', link({ toString: () => 'https://x' }))), '<p>a</p>'],
    ['a link breaking out of href stays inside it', p(t('a', link('http://x" onmouseover="alert(1)'))), '<p><a href="http://x&quot; onmouseover=&quot;alert(1)" rel="noopener noreferrer">a</a></p>'],
    ['a file name and a label carrying markup', p({ type: 'editorFile', attrs: { fileName: '<img src=x onerror=alert(1)>' } }), '<p><span>&lt;img src=x onerror=alert(1)&gt;</span></p>'],
    ['marks that are no objects are skipped', { type: 'text', text: 'a', marks: ['bold', null, { type: 'italic' }] } as RichNode, '<em>a</em>'],
    ['a link with a leading blank is dropped', p(t('a', link(' http://x'))), '<p>a</p>'],
    ['a data: link is dropped', p(t('a', link('data:text/html,<script>'))), '<p>a</p>'],
    ['an https link keeps only href and rel', p(t('a', link('HTTPS://example.org/?q="x"&y'))), '<p><a href="HTTPS://example.org/?q=&quot;x&quot;&amp;y" rel="noopener noreferrer">a</a></p>'],
    ['a mail link', p(t('m', link('mailto:a@b.cn'))), '<p><a href="mailto:a@b.cn" rel="noopener noreferrer">m</a></p>'],
    ['a highlight with a semicolon renders a plain mark', p(t('h', { type: 'highlight', attrs: { color: 'red;x:y' } })), '<p><mark>h</mark></p>'],
    ['a highlight colour', p(t('h', { type: 'highlight', attrs: { color: '#ff0' } })), '<p><mark style="background-color:#ff0">h</mark></p>'],
    ['a text style breaking out of its attribute', p(t('s', { type: 'textStyle', attrs: { color: '"><img src=x onerror=alert(1)>' } })), '<p><span style="">s</span></p>'],
    ['a heading of level 9 is h6', { type: 'heading', attrs: { level: 9 }, content: [t('h')] }, '<h6>h</h6>'],
    ['a heading without a level is h1', { type: 'heading', content: [t('h')] }, '<h1>h</h1>'],
    ['a heading level given as text', { type: 'heading', attrs: { level: '3' }, content: [t('h')] }, '<h3>h</h3>'],
    ['block alignment', { type: 'paragraph', attrs: { textAlign: 'justify' }, content: [t('j')] }, '<p style="text-align:justify">j</p>'],
    ['an alignment breaking out of its attribute', { type: 'paragraph', attrs: { textAlign: 'left" onclick="x' }, content: [t('j')] }, '<p>j</p>'],
    [
      'lists and tasks',
      doc({ type: 'bulletList', content: [{ type: 'listItem', content: [p(t('a'))] }] }, { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: true }, content: [p(t('b'))] }, { type: 'taskItem', attrs: { checked: false }, content: [p(t('c'))] }] }),
      '<ul><li><p>a</p></li></ul><ul><li class="task">☑ <p>b</p></li><li class="task">☐ <p>c</p></li></ul>',
    ],
    ['an ordered list, a quote, a rule and a break', doc({ type: 'orderedList', attrs: { start: 3 }, content: [] }, { type: 'blockquote', content: [p(t('q'), { type: 'hardBreak' }, t('r'))] }, { type: 'horizontalRule' }), '<ol></ol><blockquote><p>q<br>r</p></blockquote><hr>'],
    ['a code block', { type: 'codeBlock', content: [t('<b>')] }, '<pre>&lt;b&gt;</pre>'],
    ['a reference is its label, no link', p({ type: 'noteReference', attrs: { noteId: 'n', label: '<周报>' } }), '<p>&lt;周报&gt;</p>'],
    ['a file is its name', p({ type: 'editorFile', attrs: { fileId: 'f', fileName: 'a&b.pdf' } }), '<p><span>a&amp;b.pdf</span></p>'],
    ['unknown nodes give their children', { type: 'details', attrs: { onclick: 'x' }, content: [p(t('k'))] }, '<p>k</p>'],
    [
      'table cells with spans, background and alignment',
      {
        type: 'table',
        content: [
          {
            type: 'tableRow',
            content: [
              { type: 'tableHeader', attrs: { colspan: 2, rowspan: 999, backgroundColor: '#eee', textAlign: 'center' }, content: [p(t('h'))] },
              { type: 'tableCell', attrs: { colspan: 1000, rowspan: 1, backgroundColor: 'url(x)', textAlign: 'justify' }, content: [p(t('c'))] },
              { type: 'tableCell', attrs: { colspan: 2.5, rowspan: '3', textAlign: 'right' }, content: [p()] },
            ],
          },
        ],
      },
      '<table><tr><th colspan="2" rowspan="999" style="background-color:#eee;text-align:center"><p>h</p></th><td><p>c</p></td><td style="text-align:right"><p><br></p></td></tr></table>',
    ],
    ['a picture from the image map', p({ type: 'noteImage', attrs: { attachmentId: id, alt: '"截图"', width: 96 } }), `<p><img src="${png}" alt="&quot;截图&quot;" style="width:96px;max-width:100%;height:auto"></p>`],
    ['a picture without alt or width, one too wide', p({ type: 'noteImage', attrs: { attachmentId: id, alt: '' } }, { type: 'noteImage', attrs: { attachmentId: id, width: 20000 } }), `<p><img src="${png}" alt="便签图片"><img src="${png}" alt="便签图片" style="width:12000px;max-width:100%;height:auto"></p>`],
    ['a picture width that is no number', p({ type: 'noteImage', attrs: { attachmentId: id, width: '96px;x' } }), `<p><img src="${png}" alt="便签图片"></p>`],
  ]
  it.each(cases)('%s', (_name, node, html) => {
    expect(renderNoteHtml(node, images)).toBe(html)
  })

  it.each([
    ['missing from the map', new Map<string, string>()],
    ['a data URL of another type', new Map([[id, 'data:image/svg+xml;base64,PHN2Zz4=']])],
    ['a data URL that is not Base64', new Map([[id, 'data:image/png;base64,"><script>']])],
    ['a web address', new Map([[id, 'https://example.org/a.png']])],
    ['an inherited member of a plain object', Object.create({ [id]: png }) as Record<string, string>],
  ])('fails the whole rendering for a picture %s', (_name, map) => {
    expect(() => renderNoteHtml(doc(p(t('a')), p({ type: 'noteImage', attrs: { attachmentId: id } })), map)).toThrow(NOTE_IMAGE_MISSING)
  })

  it('reads a plain object as the image map', () => {
    expect(renderNoteHtml({ type: 'noteImage', attrs: { attachmentId: id } }, { [id]: png })).toBe(`<img src="${png}" alt="便签图片">`)
  })
})

describe('times and priorities', () => {
  it.each([
    ['', ''],
    [null, ''],
    ['2026-03-04', '2026-03-04'],
    ['soon', '时间未知'],
    [new Date(2026, 2, 4, 5, 6, 7).toISOString(), '2026-03-04 05:06:07'],
  ])('export time of %j', (value, text) => {
    expect(formatExportTime(value)).toBe(text)
  })

  it('gives the entry of 0 for an unknown priority', () => {
    expect(priorityOf(3)).toEqual({ value: 3, label: '高', name: '高优先级', description: '优先处理' })
    expect(priorityOf(9).label).toBe('无')
    expect(priorityOf('2').label).toBe('无')
  })
})

describe('the notes document', () => {
  const timeline = `zq-timeline-v1:${JSON.stringify({
    version: 1,
    entries: [
      { id: 'a', text: '旧<记录>', createdAt: '2026-01-01' },
      { id: 'b', text: '新', createdAt: '2026-01-02', title: '<标题>' },
    ],
  })}`

  it('gives one document per timeline record, else the parsed document', () => {
    const plain = (text: string) => doc(p({ type: 'text', text }))
    expect(timelineDocuments({ content: timeline })).toEqual([plain('新'), plain('旧<记录>')])
    expect(timelineDocuments({ content: 'x' })).toEqual([plain('x')])
  })

  it('renders a single note without contents, its metadata and body', () => {
    const html = renderNotesHtmlDocument([{ title: '  ', content: serializeRichNote(doc(p(t('正文')))), isArchived: true, createdAt: '2026-01-01', updatedAt: '' }])
    expect(html).toBe(
      '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">' +
        `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">` +
        `<title>Quorvelle便签导出</title><style>${EXPORT_STYLE_SHEET}</style></head><body>` +
        '<article id="note-0"><h1>未命名便签</h1><p class="metadata">已归档 · 更新时间：2026-01-01</p><p>正文</p></article></body></html>',
    )
  })

  it('lists two notes in contents that point at their articles, timeline records as sections', () => {
    const html = renderNotesHtmlDocument([{ title: '<甲>', content: timeline, updatedAt: '2026-01-03' }, { title: '乙', content: '' }], new Map(), '待办')
    expect(html).toContain('<title>Quorvelle待办导出</title>')
    expect(html).toContain('<body><nav><strong>待办目录</strong><ol><li><a href="#note-0">&lt;甲&gt;</a></li><li><a href="#note-1">乙</a></li></ol></nav><article id="note-0">')
    expect(html).toContain(
      '<h1>&lt;甲&gt;</h1><p class="metadata">更新时间：2026-01-03</p><section class="timeline-entry"><h3>2026-01-02</h3><p><strong>&lt;标题&gt;</strong></p><p>新</p></section>' +
        '<section class="timeline-entry"><h3>2026-01-01</h3><p>旧&lt;记录&gt;</p></section></article><article id="note-1"><h1>乙</h1><p class="metadata">更新时间：</p><p><br></p></article>',
    )
  })

  it('keeps the style sheet of the printed page', () => {
    expect(EXPORT_STYLE_SHEET).toContain('@media print{body{max-width:none;margin:0;padding:0}article+article{break-before:page}img{max-height:245mm;object-fit:contain}')
    expect(EXPORT_STYLE_SHEET.startsWith('@page{size:A4;margin:18mm}*{box-sizing:border-box}')).toBe(true)
  })
})

describe('the to-do document', () => {
  const body = (html: string) => html.slice(html.indexOf('<article'), html.lastIndexOf('</body>'))
  const S = '\u3000'

  it('walks the to-do, its steps in order and their details', () => {
    const remark = { type: 'doc', content: [p(t('备注<1>'))] }
    const todo = {
      id: 't',
      title: '写<周报>',
      isDone: false,
      dueDate: '2026-03-04',
      dueEndDate: '2026-03-05',
      priority: 3,
      tagIds: ['g1', 'g2'],
      notes: '不会显示',
      createdAt: '2026-03-01',
      steps: [
        { id: 's1', title: '收集', isDone: true, dueDate: null, priority: 9, notes: '步骤说明', completedAt: '2026-03-02' },
        { id: 's2', title: '整理', isDone: false, parentStepId: 's1', dueDate: '2026-03-04', remindAt: '2026-03-04' },
        { id: 's3', title: '孤儿', parentStepId: 'gone' },
      ],
    }
    const html = renderTodosHtmlDocument([todo], { g1: '工作' }, { remarks: new Map([[todo, remark]]) })
    expect(html).toContain('<title>Quorvelle待办导出</title>')
    expect(body(html)).toBe(
      '<article id="note-0"><h1>写&lt;周报&gt;</h1><p class="metadata">更新时间：2026-03-01</p>' +
        `<p>状态：未完成${S}安排日期：2026-03-04 - 2026-03-05</p><p>优先级：高</p><p>标签：工作、g2</p><p>详情：</p><p>备注&lt;1&gt;</p>` +
        `<h2>${S}☑ 收集</h2><p>${S}状态：已完成${S}安排日期：待安排</p><p>${S}完成时间：2026-03-02</p><p>${S}优先级：无</p><p>详情：步骤说明</p>` +
        `<h3>${S}${S}☐ 整理</h3><p>${S}${S}状态：未完成${S}安排日期：2026-03-04</p><p>${S}${S}提醒时间：2026-03-04</p><p>${S}${S}优先级：无</p>` +
        `<h2>${S}☐ 孤儿</h2><p>${S}状态：未完成${S}安排日期：待安排</p><p>${S}优先级：无</p></article>`,
    )
  })

  it('renders each step of a parent cycle once', () => {
    const todo = { id: 't', title: '环', steps: [{ id: 'a', title: 'A', parentStepId: 'b' }, { id: 'b', title: 'B', parentStepId: 'a' }] }
    const html = body(renderTodosHtmlDocument([todo]))
    expect(html.match(/<h2>/g)).toHaveLength(1)
    expect(html.match(/<h3>/g)).toHaveLength(1)
    expect([html.split('☐ A').length - 1, html.split('☐ B').length - 1]).toEqual([1, 1])
  })

  it('looks a remark up by the step id and inlines its pictures', () => {
    const picture = { type: 'doc', content: [p({ type: 'noteImage', attrs: { attachmentId: id } })] }
    const html = renderTodosHtmlDocument([{ id: 't', title: 'x', steps: [{ id: 's', title: 'y' }] }], new Map(), { remarks: new Map([['s', picture]]), images })
    expect(html).toContain(`<p>详情：</p><p><img src="${png}" alt="便签图片"></p>`)
    expect(() => renderTodosHtmlDocument([{ id: 't', title: 'x' }], new Map(), { remarks: new Map([['t', picture]]) })).toThrow(NOTE_IMAGE_MISSING)
  })
})
