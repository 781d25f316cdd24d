// The Word export: the export HTML document laid out as a .docx package. Loaded on demand only (it
// brings the docx library), through `./index.ts`.
import {
  AlignmentType,
  Document,
  ExternalHyperlink,
  ImageRun,
  Packer,
  Paragraph,
  ShadingType,
  Table,
  TableCell,
  TableRow,
  TextRun,
  UnderlineType,
  WidthType,
  type IRunOptions,
  type ParagraphChild,
} from 'docx'
import { bytesOfBase64 } from '../../attachments/bytes'

export const WORD_TEXTS = {
  incomplete: 'Word 图片数据不完整',
  timeout: 'Word 图片解码超时，请重试',
  decodeFailed: 'Word 图片解码失败',
  noCanvas: '无法转换 Word 图片',
} as const

export const WORD_DECODE_TIMEOUT_MS = 15000
const MAX_PICTURE_WIDTH = 600
const MAX_PICTURE_HEIGHT = 850
const PICTURE_NAME = '便签图片'

// What the package needs of a decoded picture: its natural size, and a PNG of it for the types that
// Word cannot hold as they are.
export interface DecodedPicture {
  width: number
  height: number
  toPng(): Promise<Uint8Array>
}
export type PictureDecoder = (src: string) => Promise<DecodedPicture>

export interface WordOptions {
  decode?: PictureDecoder
}

interface RunStyle {
  bold?: boolean
  italics?: boolean
  underline?: boolean
  strike?: boolean
  subScript?: boolean
  superScript?: boolean
  font?: string
  color?: string
  shading?: string
  size?: number
}

const runOptions = (style: RunStyle): IRunOptions => ({
  bold: style.bold,
  italics: style.italics,
  underline: style.underline ? { type: UnderlineType.SINGLE } : undefined,
  strike: style.strike,
  subScript: style.subScript,
  superScript: style.superScript,
  font: style.font,
  color: style.color,
  shading: style.shading ? { type: ShadingType.CLEAR, fill: style.shading, color: 'auto' } : undefined,
  size: style.size,
})

// An inline colour as the parser's style model gives it: rgb(r, g, b) or #rrggbb; names and
// translucent colours set nothing.
export function wordColor(value: string): string | undefined {
  const rgb = /^rgb\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*\)$/i.exec(value.trim())
  if (rgb) {
    const parts = rgb.slice(1).map(Number)
    return parts.every((n) => n <= 255) ? parts.map((n) => n.toString(16).padStart(2, '0')).join('') : undefined
  }
  const hex = /^#([0-9a-f]{6})$/i.exec(value.trim())
  return hex ? hex[1]!.toLowerCase() : undefined
}

export function wordFontSize(value: string): number | undefined {
  const number = Number.parseFloat(value)
  if (!Number.isFinite(number)) return undefined
  const halfPoints = /px\s*$/i.test(value) ? number * 1.5 : number * 2
  return Math.round(Math.min(144, Math.max(12, halfPoints)))
}

const ELEMENT_STYLES: Readonly<Record<string, RunStyle>> = {
  b: { bold: true },
  strong: { bold: true },
  i: { italics: true },
  em: { italics: true },
  u: { underline: true },
  s: { strike: true },
  del: { strike: true },
  sub: { subScript: true },
  sup: { superScript: true },
  code: { font: 'Consolas' },
  pre: { font: 'Consolas' },
}

function ownStyle(element: HTMLElement, inherited: RunStyle): RunStyle {
  const tag = element.tagName.toLowerCase()
  const style: RunStyle = { ...inherited, ...ELEMENT_STYLES[tag] }
  const css = element.style
  const color = css.color ? wordColor(css.color) : undefined
  if (color) style.color = color
  const background = css.backgroundColor ? wordColor(css.backgroundColor) : tag === 'mark' ? 'ffff00' : undefined
  if (background) style.shading = background
  const family = css.fontFamily?.split(',')[0]?.trim().replace(/^["']|["']$/g, '')
  if (family) style.font = family
  const size = css.fontSize ? wordFontSize(css.fontSize) : undefined
  if (size !== undefined) style.size = size
  return style
}

const LINK = /^(https?|mailto):/i
const PICTURE_SOURCE = /^data:image\/(png|jpeg|webp);base64,/

interface Context {
  decode: PictureDecoder
}

async function pictureRun(element: HTMLImageElement, context: Context): Promise<ImageRun> {
  const src = element.getAttribute('src') ?? ''
  const kind = PICTURE_SOURCE.exec(src)?.[1]
  const bytes = kind ? bytesOfBase64(src.slice(src.indexOf(',') + 1)) : null
  if (!kind || !bytes || bytes.length === 0) throw new Error(WORD_TEXTS.incomplete)
  const decoded = await context.decode(src)
  if (!(decoded.width > 0 && decoded.height > 0)) throw new Error(WORD_TEXTS.decodeFailed)
  const inline = /^\s*([\d.]+)px\s*$/i.exec(element.style.width ?? '')
  const wanted = inline ? Number(inline[1]) : decoded.width
  let width = Math.min(wanted > 0 ? wanted : decoded.width, MAX_PICTURE_WIDTH)
  let height = (width * decoded.height) / decoded.width
  if (height > MAX_PICTURE_HEIGHT) {
    width *= MAX_PICTURE_HEIGHT / height
    height = MAX_PICTURE_HEIGHT
  }
  const data = kind === 'webp' ? await decoded.toPng() : bytes
  return new ImageRun({
    type: kind === 'jpeg' ? 'jpg' : 'png',
    data,
    transformation: { width: Math.max(1, Math.round(width)), height: Math.max(1, Math.round(height)) },
    altText: { title: element.getAttribute('alt') || PICTURE_NAME, description: '', name: PICTURE_NAME },
  })
}

async function inlineRuns(node: Node, style: RunStyle, context: Context): Promise<ParagraphChild[]> {
  if (node.nodeType === 3) {
    return (node.textContent ?? '').split('\n').map((text, index) => new TextRun({ ...runOptions(style), text, break: index > 0 ? 1 : undefined }))
  }
  if (node.nodeType !== 1) return []
  const element = node as HTMLElement
  const tag = element.tagName.toLowerCase()
  if (tag === 'br') return [new TextRun({ break: 1 })]
  if (tag === 'img') return [await pictureRun(element as HTMLImageElement, context)]
  const own = ownStyle(element, style)
  const runs = await childRuns(element, own, context)
  const href = tag === 'a' ? (element.getAttribute('href') ?? '') : ''
  return LINK.test(href) ? [new ExternalHyperlink({ link: href, children: runs })] : runs
}

async function childRuns(element: Element, style: RunStyle, context: Context, skip = (_node: Node) => false): Promise<ParagraphChild[]> {
  const runs: ParagraphChild[] = []
  for (const child of [...element.childNodes]) if (!skip(child)) runs.push(...(await inlineRuns(child, style, context)))
  return runs
}

const ALIGNMENTS: Readonly<Record<string, (typeof AlignmentType)[keyof typeof AlignmentType]>> = {
  center: AlignmentType.CENTER,
  right: AlignmentType.RIGHT,
  justify: AlignmentType.JUSTIFIED,
}

type Block = Paragraph | Table
const TRANSPARENT = new Set(['article', 'section', 'div', 'body', 'ul', 'ol', 'blockquote'])
const SKIPPED = new Set(['style', 'script', 'nav'])
const isList = (node: Node) => node.nodeType === 1 && ['ul', 'ol'].includes((node as Element).tagName.toLowerCase())

// Inline content standing loose in a container (a node type the renderer does not know leaves its
// text there) becomes a paragraph of its own, so the package never drops text the HTML shows.
const INLINE = new Set(['span', 'strong', 'b', 'em', 'i', 'u', 's', 'del', 'sub', 'sup', 'code', 'a', 'mark', 'br', 'img'])
const isLoose = (node: Node) =>
  node.nodeType === 3 ? (node.textContent ?? '').trim() !== '' : node.nodeType === 1 && INLINE.has((node as Element).tagName.toLowerCase())

async function blocks(container: Element, level: number, context: Context): Promise<Block[]> {
  const out: Block[] = []
  let loose: ParagraphChild[] = []
  const flush = () => {
    if (loose.length) out.push(new Paragraph({ children: loose, spacing: { before: 0, after: 120 } }))
    loose = []
  }
  for (const child of [...container.childNodes]) {
    if (isLoose(child)) loose.push(...(await inlineRuns(child, {}, context)))
    else if (child.nodeType === 1) {
      flush()
      out.push(...(await block(child as HTMLElement, level, context)))
    }
  }
  flush()
  return out
}

async function listItem(element: HTMLElement, level: number, context: Context): Promise<Block[]> {
  const parent = element.parentElement
  const ordered = parent?.tagName.toLowerCase() === 'ol'
  const mark = element.classList.contains('task') ? '' : ordered ? `${[...parent!.children].indexOf(element) + 1}. ` : '• '
  const runs = await childRuns(element, ownStyle(element, {}), context, isList)
  const paragraph = new Paragraph({
    children: [...(mark ? [new TextRun({ text: mark })] : []), ...runs],
    indent: { left: Math.max(1, level) * 280 },
    spacing: { after: 100 },
  })
  const nested: Block[] = []
  for (const child of [...element.children]) if (isList(child)) nested.push(...(await blocks(child, level + 1, context)))
  return [paragraph, ...nested]
}

async function table(element: HTMLTableElement, level: number, context: Context): Promise<Table> {
  const rows: TableRow[] = []
  for (const row of [...element.querySelectorAll('tr')].filter((tr) => tr.closest('table') === element)) {
    const cells = [...row.children].filter((cell) => ['td', 'th'].includes(cell.tagName.toLowerCase())) as HTMLTableCellElement[]
    const header = cells.length > 0 && cells.every((cell) => cell.tagName.toLowerCase() === 'th')
    const built: TableCell[] = []
    for (const cell of cells) {
      const content = cell.querySelector('p,ul,ol,table') ? await blocks(cell, level, context) : [new Paragraph({ children: await childRuns(cell, {}, context) })]
      const shading = cell.style.backgroundColor ? wordColor(cell.style.backgroundColor) : undefined
      built.push(
        new TableCell({
          children: content.length ? content : [new Paragraph({})],
          columnSpan: cell.colSpan > 1 ? cell.colSpan : undefined,
          rowSpan: cell.rowSpan > 1 ? cell.rowSpan : undefined,
          shading: shading ? { type: ShadingType.CLEAR, fill: shading, color: 'auto' } : undefined,
        }),
      )
    }
    if (built.length) rows.push(new TableRow({ children: built, tableHeader: header || undefined }))
  }
  return new Table({ rows, width: { size: 100, type: WidthType.PERCENTAGE } })
}

async function block(element: HTMLElement, level: number, context: Context): Promise<Block[]> {
  const tag = element.tagName.toLowerCase()
  if (SKIPPED.has(tag)) return []
  if (tag === 'table') {
    const built = await table(element as HTMLTableElement, level, context)
    return [built]
  }
  if (TRANSPARENT.has(tag)) return blocks(element, tag === 'ul' || tag === 'ol' ? level + 1 : level, context)
  if (tag === 'li') return listItem(element, level, context)
  const heading = /^h([1-6])$/.exec(tag)
  const style: RunStyle = heading ? { bold: true, size: heading[1] === '1' ? 32 : 26 } : {}
  const runs = await childRuns(element, ownStyle(element, style), context)
  return [
    new Paragraph({
      children: runs,
      keepNext: heading ? true : undefined,
      spacing: { before: heading ? 200 : 0, after: 120 },
      alignment: ALIGNMENTS[element.style.textAlign] ?? AlignmentType.LEFT,
    }),
  ]
}

// Decodes in the page: the natural size from the picture itself, a PNG drawn on a canvas.
export const decodeInPage: PictureDecoder = (src) =>
  new Promise((resolve, reject) => {
    const image = new Image()
    const timer = setTimeout(() => {
      image.onload = image.onerror = null
      image.src = ''
      reject(new Error(WORD_TEXTS.timeout))
    }, WORD_DECODE_TIMEOUT_MS)
    image.onload = () => {
      clearTimeout(timer)
      resolve({ width: image.naturalWidth, height: image.naturalHeight, toPng: () => drawnPng(image) })
    }
    image.onerror = () => {
      clearTimeout(timer)
      reject(new Error(WORD_TEXTS.decodeFailed))
    }
    image.src = src
  })

async function drawnPng(image: HTMLImageElement): Promise<Uint8Array> {
  const canvas = document.createElement('canvas')
  canvas.width = image.naturalWidth
  canvas.height = image.naturalHeight
  const context = canvas.getContext('2d')
  if (!context) throw new Error(WORD_TEXTS.noCanvas)
  context.drawImage(image, 0, 0)
  const url = canvas.toDataURL('image/png')
  const bytes = url.startsWith('data:image/png;base64,') ? bytesOfBase64(url.slice(url.indexOf(',') + 1)) : null
  if (!bytes) throw new Error(WORD_TEXTS.noCanvas)
  return bytes
}

// The .docx package of an export HTML document.
export async function buildWordDocument(html: string, options: WordOptions = {}): Promise<Uint8Array> {
  const page = new DOMParser().parseFromString(html, 'text/html')
  const context: Context = { decode: options.decode ?? decodeInPage }
  const children = page.body ? await blocks(page.body, 0, context) : []
  const document = new Document({
    styles: { default: { document: { run: { font: 'Microsoft YaHei', size: 22 }, paragraph: { spacing: { line: 330 } } } } },
    sections: [
      {
        properties: { page: { size: { width: 11906, height: 16838 }, margin: { top: 1020, right: 1020, bottom: 1020, left: 1020 } } },
        children,
      },
    ],
  })
  return new Uint8Array(await Packer.toArrayBuffer(document))
}
