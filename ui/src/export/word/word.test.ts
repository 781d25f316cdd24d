import JSZip from 'jszip'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { buildNotesDocument } from '../document'
import { HOSTILE_CASES, HOSTILE_ID } from '../document/testing'
import { serializeRichNote } from '../../model/rich-note/document'
import { buildWordDocument as buildLazily } from '.'
import { buildWordDocument, decodeInPage, type PictureDecoder } from './word'

// A 1×1 PNG.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
const WEBP = 'data:image/webp;base64,UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA=='
const JPEG = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2w=='
const pngBytes = Uint8Array.from(atob(PNG.slice(PNG.indexOf(',') + 1)), (c) => c.charCodeAt(0))

const sized = (width: number, height: number): PictureDecoder => async () => ({ width, height, toPng: async () => pngBytes })
const page = (body: string) => `<!doctype html><html><head><style>p{}</style></head><body>${body}</body></html>`

async function unpack(bytes: Uint8Array) {
  const zip = await JSZip.loadAsync(bytes)
  const read = async (name: string) => (await zip.file(name)?.async('string')) ?? ''
  const xml = await read('word/document.xml')
  return { zip, xml, read, doc: new DOMParser().parseFromString(xml, 'application/xml') }
}
const word = async (body: string, decode: PictureDecoder = sized(10, 10)) => unpack(await buildWordDocument(page(body), { decode }))
const all = (doc: Document, tag: string, within: Element | Document = doc) => [...within.getElementsByTagName(tag)]
const paragraphTexts = (doc: Document) => all(doc, 'w:p').map((p) => all(doc, 'w:t', p).map((t) => t.textContent).join(''))

describe('the Word package', () => {
  it('is a zip with one A4 section, 18 mm margins and the default font, loaded as its own chunk', async () => {
    const { doc, read, zip } = await unpack(await buildLazily(page('<p>正文</p>'), { decode: sized(1, 1) }))
    const size = all(doc, 'w:pgSz')[0]!
    expect([size.getAttribute('w:w'), size.getAttribute('w:h')]).toEqual(['11906', '16838'])
    const margin = all(doc, 'w:pgMar')[0]!
    expect(['w:top', 'w:right', 'w:bottom', 'w:left'].map((side) => margin.getAttribute(side))).toEqual(['1020', '1020', '1020', '1020'])
    const styles = await read('word/styles.xml')
    expect(styles).toMatch(/<w:docDefaults>.*w:ascii="Microsoft YaHei".*<w:sz w:val="22"\/>.*w:line="330"/s)
    expect(zip.file('[Content_Types].xml')).not.toBeNull()
    expect(paragraphTexts(doc)).toContain('正文')
  })

  it.each([
    ['a 200px span and a 4pt span', '<p><span style="font-size:200px">a</span><span style="font-size:4pt">b</span><span style="font-size:16px">c</span></p>', ['144', '12', '24']],
  ])('sizes text: %s', async (_name, body, sizes) => {
    const { doc } = await word(body)
    expect(all(doc, 'w:r').map((run) => all(doc, 'w:sz', run)[0]?.getAttribute('w:val'))).toEqual(sizes)
  })

  it('gives a text with two line feeds three runs, the later two after a break, and a br a bare break', async () => {
    const { doc } = await word('<p><b>a\nb\nc</b><br>d</p>')
    const runs = all(doc, 'w:r')
    expect(runs.map((run) => [all(doc, 'w:br', run).length, all(doc, 'w:t', run)[0]?.textContent ?? null, all(doc, 'w:b', run).length])).toEqual([
      [0, 'a', 1], [1, 'b', 1], [1, 'c', 1], [1, null, 0], [0, 'd', 0],
    ])
  })

  it('maps run properties from elements and inline styles', async () => {
    const { doc } = await word(
      '<p><mark>m</mark><span style="color:rgb(255, 0, 16);background-color:#00ff00;font-family:\'Kai Ti\', serif">c</span><span style="color:red">named</span>' +
        '<code>x</code><i>i</i><u>u</u><s>s</s><sub>2</sub><sup>3</sup></p>',
    )
    const runs = all(doc, 'w:r')
    const prop = (index: number, tag: string, attribute: string) => all(doc, tag, runs[index]!)[0]?.getAttribute(attribute) ?? null
    expect(prop(0, 'w:shd', 'w:fill')).toBe('ffff00')
    expect([prop(1, 'w:color', 'w:val'), prop(1, 'w:shd', 'w:fill'), prop(1, 'w:rFonts', 'w:ascii')]).toEqual(['ff0010', '00ff00', 'Kai Ti'])
    expect(prop(2, 'w:color', 'w:val')).toBeNull()
    expect(prop(3, 'w:rFonts', 'w:ascii')).toBe('Consolas')
    const block = all((await word('<pre>let a = 1</pre>')).doc, 'w:r')[0]!
    expect(all(doc, 'w:rFonts', block)[0]?.getAttribute('w:ascii')).toBe('Consolas')
    expect([all(doc, 'w:i', runs[4]!).length, prop(5, 'w:u', 'w:val'), all(doc, 'w:strike', runs[6]!).length, prop(7, 'w:vertAlign', 'w:val'), prop(8, 'w:vertAlign', 'w:val')]).toEqual([1, 'single', 1, 'subscript', 'superscript'])
  })

  it('lays out headings, alignment, lists with their marks and task items without one', async () => {
    const { doc } = await word(
      '<nav><ol><li>目录</li></ol></nav><h1>大</h1><h3 style="text-align:center">小</h3><ol><li>一</li><li>二</li><li><p>三</p><ul><li>内</li></ul></li></ol>' +
        '<ul><li class="task">☑ 完成</li></ul>',
    )
    expect(paragraphTexts(doc)).toEqual(['大', '小', '1. 一', '2. 二', '3. 三', '• 内', '☑ 完成'])
    const paragraphs = all(doc, 'w:p')
    const sizeOf = (p: Element) => all(doc, 'w:sz', p)[0]?.getAttribute('w:val')
    expect([sizeOf(paragraphs[0]!), sizeOf(paragraphs[1]!), all(doc, 'w:keepNext', paragraphs[0]!).length]).toEqual(['32', '26', 1])
    expect(all(doc, 'w:jc', paragraphs[1]!)[0]!.getAttribute('w:val')).toBe('center')
    const indent = (p: Element) => all(doc, 'w:ind', p)[0]?.getAttribute('w:left')
    expect(paragraphs.slice(2).map(indent)).toEqual(['280', '280', '280', '560', '280'])
  })

  it('flags a row of th cells as a header row and a mixed one not, keeping spans and nested rows apart', async () => {
    const { doc } = await word(
      '<table><tr><th>甲</th><th>乙</th></tr><tr><th>丙</th><td colspan="2" style="background-color:rgb(1, 2, 3)"><p>丁</p><table><tr><td>内</td></tr></table></td></tr></table>',
    )
    const table = all(doc, 'w:tbl')[0]!
    const rows = [...table.childNodes].filter((node) => node.nodeName === 'w:tr') as Element[]
    expect(rows.map((row) => all(doc, 'w:tblHeader', row).length > 0)).toEqual([true, false])
    expect(all(doc, 'w:tblW', table)[0]!.getAttribute('w:type')).toBe('pct')
    expect(all(doc, 'w:gridSpan', rows[1]!)[0]!.getAttribute('w:val')).toBe('2')
    expect(all(doc, 'w:tbl')).toHaveLength(2)
  })

  it('links web and mail addresses only', async () => {
    const { doc, read } = await word('<p><a href="https://example.org/a">网</a><a href="MAILTO:a@b.cn">信</a><a href="javascript:alert(1)">脚</a></p>')
    expect(all(doc, 'w:hyperlink')).toHaveLength(2)
    const rels = await read('word/_rels/document.xml.rels')
    expect(rels).toContain('https://example.org/a')
    expect(rels).not.toContain('javascript')
    expect(paragraphTexts(doc)).toEqual(['网信脚'])
  })
})

describe('pictures in the Word package', () => {
  const extent = async (body: string, decode: PictureDecoder) => {
    const { doc } = await word(body, decode)
    const e = all(doc, 'wp:extent')[0]!
    return [Number(e.getAttribute('cx')) / 9525, Number(e.getAttribute('cy')) / 9525]
  }

  it.each([
    ['1200×3000 to 340×850', `<p><img src="${PNG}"></p>`, sized(1200, 3000), [340, 850]],
    ['an inline width', `<p><img src="${PNG}" style="width:300px;max-width:100%;height:auto"></p>`, sized(1200, 600), [300, 150]],
    ['a small picture as it is', `<p><img src="${PNG}"></p>`, sized(40, 20), [40, 20]],
  ] as [string, string, PictureDecoder, number[]][])('sizes %s', async (_name, body, decode, size) => {
    expect(await extent(body, decode)).toEqual(size)
  })

  it('stores JPEG as JPEG and WebP as PNG, with the alternative text', async () => {
    const { zip, doc } = await word(`<p><img src="${JPEG}" alt="白板"><img src="${WEBP}"></p>`)
    const media = Object.keys(zip.files).filter((name) => name.startsWith('word/media/')).map((name) => name.replace(/^.*\./, ''))
    expect(media.sort()).toEqual(['jpg', 'png'])
    expect(all(doc, 'wp:docPr').map((pr) => [pr.getAttribute('title'), pr.getAttribute('name'), pr.getAttribute('descr') ?? ''])).toEqual([
      ['白板', '便签图片', ''],
      ['便签图片', '便签图片', ''],
    ])
  })

  it.each([
    ['an address', '<img src="http://x/a.png">', 'Word 图片数据不完整'],
    ['another type', '<img src="data:image/gif;base64,R0lGOD">', 'Word 图片数据不完整'],
    ['no Base64', '<img src="data:image/png;base64,***">', 'Word 图片数据不完整'],
  ])('refuses a picture source that is %s', async (_name, img, message) => {
    await expect(buildWordDocument(page(`<p>${img}</p>`), { decode: sized(1, 1) })).rejects.toThrow(message)
  })

  it('passes on a decoding failure', async () => {
    await expect(buildWordDocument(page(`<p><img src="${PNG}"></p>`), { decode: async () => Promise.reject(new Error('Word 图片解码失败')) })).rejects.toThrow('Word 图片解码失败')
  })
})

describe('the page decoder', () => {
  afterEach(() => vi.useRealTimers())

  it('gives up after 15 seconds without an answer', async () => {
    vi.useFakeTimers()
    const original = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src')
    Object.defineProperty(HTMLImageElement.prototype, 'src', { configurable: true, set() {}, get: () => '' })
    try {
      let settled = false
      const decoding = decodeInPage(PNG).finally(() => (settled = true))
      const outcome = expect(decoding).rejects.toThrow('Word 图片解码超时，请重试')
      await vi.advanceTimersByTimeAsync(14999)
      expect(settled).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
      await outcome
    } finally {
      if (original) Object.defineProperty(HTMLImageElement.prototype, 'src', original)
    }
  })
})

describe('hostile note content in the Word package', () => {
  const textless = (xml: string) => xml.replace(/<w:t( [^>]*)?>[^<]*<\/w:t>/g, '')
  it.each(HOSTILE_CASES)('carries %s as text only', async (_name, node, forbidden) => {
    const html = buildNotesDocument([{ title: '<script>x</script>', content: serializeRichNote({ type: 'doc', content: [node] }) }], new Map([[HOSTILE_ID, PNG]]))
    const { xml, read } = await unpack(await buildWordDocument(html, { decode: sized(10, 10) }))
    expect(textless(xml)).not.toMatch(forbidden)
    expect(await read('word/_rels/document.xml.rels')).not.toMatch(/javascript|url\(/i)
  })

  it('renders a malformed document without failing', async () => {
    const content = 'zq-rich-note-v1:{"type":"doc","content":[{"type":"mystery","content":[{"type":"text","text":"留下"}]},{"type":"paragraph","content":"x"},{"type":"table","content":[{"type":"tableRow"}]}]}'
    const { doc } = await unpack(await buildWordDocument(buildNotesDocument([{ title: '坏', content }]), { decode: sized(1, 1) }))
    expect(paragraphTexts(doc)).toContain('留下')
  })
})
