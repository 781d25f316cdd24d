import { afterEach, describe, expect, it, vi } from 'vitest'
import { forgetPagePictures, rememberPagePicture } from '../../attachments/images'
import { serializeRichNote, type RichMark, type RichNode } from '../../model/rich-note/document'
import { serializeTimeline } from '../../model/rich-note/timeline'
import { buildNotesDocument, collectNoteImages, IMAGE_TOTAL_LIMIT } from '.'
import { HOSTILE_CASES, HOSTILE_ID, pictureId } from './testing'

const png = 'data:image/png;base64,iVBORw0KGgo='
const t = (text: string, ...marks: RichMark[]): RichNode => ({ type: 'text', text, marks })
const p = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
const doc = (...content: RichNode[]) => serializeRichNote({ type: 'doc', content })
const image = (id: string, attrs: Record<string, unknown> = {}): RichNode => ({ type: 'noteImage', attrs: { attachmentId: id, ...attrs } })
const note = (content: string, title = '便签') => ({ title, content, isArchived: false, createdAt: '2026-03-01T08:00:00', updatedAt: '2026-03-02T09:00:00' })
const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html')
const body = (html: string) => html.slice(html.indexOf('<body>'))

describe('the notes document', () => {
  it('carries the exact policy and sheet, and a contents list only for two or more notes', () => {
    const one = parse(buildNotesDocument([note(doc(p(t('a'))), '一')]))
    expect(one.querySelector('meta[http-equiv="Content-Security-Policy"]')!.getAttribute('content')).toBe(
      "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'",
    )
    expect(one.querySelector('style')!.textContent).toBe(
      "@page{size:A4;margin:18mm}*{box-sizing:border-box}body{margin:24px auto;padding:0 20px;max-width:860px;font:14px/1.7 'Microsoft YaHei',sans-serif;color:#222;background:white;overflow-wrap:anywhere}img{max-width:100%;height:auto;vertical-align:middle}p{white-space:pre-wrap}article{padding:20px 0;border-bottom:1px solid #ddd}h1{font-size:24px}h1,h2,h3{break-after:avoid}pre{white-space:pre-wrap;background:#f4f4f4;padding:12px}blockquote{border-left:3px solid #bbb;margin-left:0;padding-left:16px}table{border-collapse:collapse;width:100%}td,th{border:1px solid #ccc;padding:6px}.metadata{color:#666;font-size:12px}.task{list-style:none}.timeline-entry{margin:18px 0}nav{padding:12px 0}@media print{body{max-width:none;margin:0;padding:0}article+article{break-before:page}img{max-height:245mm;object-fit:contain}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}",
    )
    expect(one.querySelector('title')!.textContent).toBe('Quorvelle便签导出')
    expect(one.querySelector('nav')).toBeNull()
    const two = parse(buildNotesDocument([note(doc(p(t('a'))), '一'), note(doc(p(t('b'))), '')], new Map(), '待办'))
    expect(two.querySelector('nav > strong')!.textContent).toBe('待办目录')
    expect([...two.querySelectorAll('nav a')].map((a) => [a.getAttribute('href'), a.textContent])).toEqual([['#note-0', '一'], ['#note-1', '未命名便签']])
    expect([...two.querySelectorAll('article')].map((a) => a.id)).toEqual(['note-0', 'note-1'])
  })

  it.each([
    ['a level 9 heading', p(), { type: 'heading', attrs: { level: 9 }, content: [t('h')] }, '<h6>h</h6>'],
    ['a heading without level', p(), { type: 'heading', content: [t('h')] }, '<h1>h</h1>'],
    ['cell spans 1, 1000 and 2', p(), { type: 'table', content: [{ type: 'tableRow', content: [1, 1000, 2].map((colspan) => ({ type: 'tableCell', attrs: { colspan }, content: [p(t(String(colspan)))] })) }] }, '<table><tr><td><p>1</p></td><td><p>1000</p></td><td colspan="2"><p>2</p></td></tr></table>'],
    ['a colour with a second declaration', p(), p(t('c', { type: 'textStyle', attrs: { color: 'red;x:url()' } })), '<p><span style="">c</span></p>'],
    ['a mail link and a script link', p(), p(t('m', { type: 'link', attrs: { href: 'mailto:a@b.cn' } }), t('j', { type: 'link', attrs: { href: 'javascript:void(0)' } })), '<p><a href="mailto:a@b.cn" rel="noopener noreferrer">m</a>j</p>'],
    ['a picture 20000 wide', p(), p(image(pictureId(1), { width: 20000 })), `<p><img src="${png}" alt="便签图片" style="width:12000px;max-width:100%;height:auto"></p>`],
    ['an unknown node and content that is no list', p(), { type: 'mystery', content: [p(t('kept')), { type: 'paragraph', content: 'x' }] }, '<p>kept</p><p><br></p>'],
  ] as [string, RichNode, RichNode, string][])('renders %s', (_name, _unused, node, html) => {
    const rendered = buildNotesDocument([note(doc(node))], new Map([[pictureId(1), png]]))
    expect(body(rendered)).toContain(`</p>${html}</article>`)
  })

  it('stops on a picture whose data is missing or not a data URL of its kind', () => {
    for (const images of [new Map(), new Map([[pictureId(1), 'http://x/a.png']]), new Map([[pictureId(1), 'data:image/gif;base64,R0lG']])])
      expect(() => buildNotesDocument([note(doc(p(image(pictureId(1)))))], images)).toThrow('便签图片未完整读取，请等待图片保存完成后重试')
  })

  it.each(HOSTILE_CASES)('gives no markup from %s', (_name, node, forbidden) => {
    const html = body(buildNotesDocument([note(doc(node), '<script>x</script>')], new Map([[HOSTILE_ID, png]])))
    expect(html).not.toMatch(forbidden)
    const page = parse(html)
    expect(page.querySelectorAll('script,[onerror],[onclick]')).toHaveLength(0)
  })
})

describe('gathering note pictures', () => {
  const bytes = (n: number) => new Uint8Array(n).fill(1)
  const served = (size = 4, type = 'image/png') => vi.fn(async (_url: string) => new Response(bytes(size) as BlobPart, { headers: { 'Content-Type': type } }))

  afterEach(() => {
    vi.unstubAllGlobals()
    vi.useRealTimers()
    forgetPagePictures()
  })

  it('fetches a picture shared by two notes and a timeline entry once, and counts it once', async () => {
    const fetch = served()
    vi.stubGlobal('fetch', fetch)
    const entry = { id: 'e', createdAt: '2026-03-01T10:00:00', text: '', richContent: doc(p(image(pictureId(2)), image(pictureId(1)))), richContentMode: 'body' as const }
    const notes = [note(doc(p(image(pictureId(1))))), note(serializeTimeline({ version: 1, entries: [entry] })), note(doc(p(image('not-an-id'))))]
    const collected = collectNoteImages(notes.slice(0, 2), { desktop: true })
    await expect(collected).resolves.toMatchObject({ imageCount: 2 })
    expect(fetch.mock.calls.map(([url]) => url)).toEqual([`http://note-export-image.localhost/${pictureId(1)}`, `http://note-export-image.localhost/${pictureId(2)}`])
    expect(((await collected).html.match(/<img /g) ?? []).length).toBe(3)
  })

  it.each([
    ['a picture of 10 MiB and one byte', served(10 * 1024 * 1024 + 1)],
    ['a GIF', served(4, 'image/gif')],
    ['a refusal', vi.fn(async () => new Response(null, { status: 404 }))],
  ])('stops on %s, naming its place', async (_name, fetch) => {
    vi.stubGlobal('fetch', fetch)
    await expect(collectNoteImages([note(doc(p(image(pictureId(1)))))], { desktop: true })).rejects.toThrow(
      '第 1 张图片读取失败，已停止导出。请确认图片已保存、受保护便签已完成导出验证后重试，不会忽略图片生成不完整文档。',
    )
  })

  it('names the second picture when the first was read', async () => {
    vi.stubGlobal('fetch', vi.fn(async (url: string) => (url.endsWith(pictureId(1)) ? new Response(bytes(4) as BlobPart, { headers: { 'Content-Type': 'image/png' } }) : new Response(null, { status: 500 }))))
    await expect(collectNoteImages([note(doc(p(image(pictureId(1)), image(pictureId(2)))))], { desktop: true })).rejects.toThrow(/^第 2 张图片读取失败/)
  })

  it('gives up on a picture that does not come within 15 seconds', async () => {
    vi.useFakeTimers()
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => new Promise((_resolve, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))))
    const outcome = expect(collectNoteImages([note(doc(p(image(pictureId(1)))))], { desktop: true })).rejects.toThrow(/^第 1 张图片读取失败/)
    await vi.advanceTimersByTimeAsync(15000)
    await outcome
  })

  it('stops once the data URLs pass the total, and takes the page pictures outside the desktop', async () => {
    const third = Math.floor(IMAGE_TOTAL_LIMIT / 3)
    for (const n of [1, 2, 3]) rememberPagePicture({ id: pictureId(n), fileName: 'a.png', mimeType: 'image/png', width: 1, height: 1, byteSize: 1, dataUrl: `data:image/png;base64,${'A'.repeat(third - 22 + (n === 3 ? 1 : 0))}` })
    const notes = (...ns: number[]) => [note(doc(p(...ns.map((n) => image(pictureId(n))))))]
    await expect(collectNoteImages(notes(1, 2), { desktop: false })).resolves.toMatchObject({ imageCount: 2 })
    await expect(collectNoteImages(notes(1, 2, 3), { desktop: false })).rejects.toThrow('图片总量过大，请减少本次导出的便签数量后重试')
    await expect(collectNoteImages(notes(4), { desktop: false })).rejects.toThrow(/^第 1 张图片读取失败/)
  })
})
