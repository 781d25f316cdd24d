// Pasted HTML made safe for the editor: every picture in it becomes a pending note image whose file
// comes from the source itself, the clipboard's files or the RTF pictures.
import { bytesOfBase64, IMAGE_TYPES, MAX_IMAGE_BYTES, MAX_IMAGE_PIXELS } from '../../../attachments/bytes'
import { rtfPictures } from './rtf'

export const NO_READABLE_PICTURE = '文档未提供可读取的图片数据，请在原文档复制图片后重试'
export const PICTURE_TOO_LARGE = '单张图片不能超过 10 MB'
export const PICTURE_DATA_INVALID = '文档图片数据无效'
export const PICTURE_TYPE_REFUSED = '仅支持不超过 10 MB 的 PNG、JPEG 和 WebP 图片'
export const PICTURE_LOAD_TIMEOUT = '图片读取超时'
export const PICTURE_LOAD_FAILED = '无法读取图片'
export const PICTURE_SIZE_INVALID = '图片尺寸无效或过大'
export const PICTURE_CONVERT_FAILED = '无法转换剪贴板图片，或图片超过 10 MB'
export const PICTURE_TIMEOUT_MS = 15000
export const DEFAULT_PICTURE_NAME = '粘贴图片'
export const DEFAULT_PICTURE_ALT = '文档图片'

const DATA_URL = /^data:(image\/(?:png|jpeg|webp));base64,/i
const MAX_BASE64 = Math.ceil(MAX_IMAGE_BYTES / 3) * 4 + 4096
const REMOVED = 'script, style, meta, link, object, embed, iframe'

// The first bytes of a stored picture type; anything else is refused.
export function sniffImageType(bytes: Uint8Array): string | null {
  if (bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) return 'image/png'
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg'
  const ascii = (from: number, to: number) => String.fromCharCode(...bytes.subarray(from, to))
  if (bytes.length >= 12 && ascii(0, 4) === 'RIFF' && ascii(8, 12) === 'WEBP') return 'image/webp'
  return null
}

export type PictureFetcher = (url: string, init: { credentials: 'omit'; signal: AbortSignal }) => Promise<Response>
// Draws a picture into a canvas and encodes it as PNG; the page supplies the canvas.
export type PngEncoder = (source: string, name: string) => Promise<File>

export interface PictureSources {
  fetcher?: PictureFetcher
  encodePng?: PngEncoder
}

export async function pastedImageFile(source: string, name = DEFAULT_PICTURE_NAME, sources: PictureSources = {}): Promise<File> {
  const data = DATA_URL.exec(source)
  if (data) {
    const base64 = source.slice(data[0].length)
    if (base64.length > MAX_BASE64) throw new Error(PICTURE_TOO_LARGE)
    const bytes = bytesOfBase64(base64.replace(/\s+/g, ''))
    if (!bytes) throw new Error(PICTURE_DATA_INVALID)
    if (bytes.length === 0 || bytes.length > MAX_IMAGE_BYTES) throw new Error(PICTURE_TYPE_REFUSED)
    return new File([bytes as BlobPart], name, { type: data[1]!.toLowerCase() })
  }
  if (/^blob:/i.test(source)) return (sources.encodePng ?? encodeAsPng)(source, name)
  if (/^https?:\/\//i.test(source)) return fetchPicture(source, name, sources.fetcher ?? ((url, init) => fetch(url, init)))
  throw new Error(NO_READABLE_PICTURE)
}

async function fetchPicture(url: string, name: string, fetcher: PictureFetcher): Promise<File> {
  const abort = new AbortController()
  const timer = setTimeout(() => abort.abort(), PICTURE_TIMEOUT_MS)
  try {
    let response: Response
    try {
      response = await fetcher(url, { credentials: 'omit', signal: abort.signal })
    } catch {
      // The page's policy refuses remote addresses: the fetch fails without a status.
      throw new Error('无法读取文档图片（0）')
    }
    if (!response.ok) throw new Error(`无法读取文档图片（${response.status}）`)
    const declared = Number(response.headers.get('Content-Length') ?? '')
    if (Number.isFinite(declared) && declared > MAX_IMAGE_BYTES) throw new Error(PICTURE_TOO_LARGE)
    const bytes = new Uint8Array(await response.arrayBuffer())
    const type = sniffImageType(bytes)
    if (!type || bytes.length === 0 || bytes.length > MAX_IMAGE_BYTES) throw new Error(PICTURE_TYPE_REFUSED)
    return new File([bytes as BlobPart], name, { type })
  } finally {
    clearTimeout(timer)
  }
}

// Re-encodes any picture the page can load as PNG.
export async function encodeAsPng(source: string, name: string): Promise<File> {
  const image = new Image()
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(PICTURE_LOAD_TIMEOUT)), PICTURE_TIMEOUT_MS)
    image.onload = () => (clearTimeout(timer), resolve())
    image.onerror = () => (clearTimeout(timer), reject(new Error(PICTURE_LOAD_FAILED)))
    image.src = source
  })
  const width = image.naturalWidth
  const height = image.naturalHeight
  if (!width || !height || width * height > MAX_IMAGE_PIXELS) throw new Error(PICTURE_SIZE_INVALID)
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  canvas.getContext('2d')?.drawImage(image, 0, 0)
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'))
  if (!blob || blob.size > MAX_IMAGE_BYTES) throw new Error(PICTURE_CONVERT_FAILED)
  return new File([blob], name, { type: 'image/png' })
}

export interface PastedPicture {
  alt: string
  // Known at once when the clipboard's own file is taken, else settled by the promise.
  file: File | null
  picture: Promise<File>
}
// The attributes of the pending image that takes the picture's place, or null to drop it.
export type PictureSlot = (picture: PastedPicture) => Record<string, unknown> | null

const lastSegment = (source: string) => {
  const path = source.split(/[?#]/)[0]!.replace(/\\/g, '/')
  const segment = path.slice(path.lastIndexOf('/') + 1)
  try {
    return decodeURIComponent(segment)
  } catch {
    return segment
  }
}

// Namespaced word-processor tags are not valid selectors everywhere: compare the names instead.
function isPicture(element: Element): boolean {
  const name = element.tagName.toLowerCase()
  if (name === 'img' || name === 'v:imagedata') return true
  return (name === 'span' || name === 'figure') && element.hasAttribute('data-note-image')
}

export function rewritePastedHtml(html: string, files: readonly File[], rtf: string | Promise<string> | null, slot: PictureSlot, sources: PictureSources = {}): string {
  const page = new DOMParser().parseFromString(html, 'text/html')
  page.querySelectorAll(REMOVED).forEach((element) => element.remove())
  let rtfFiles: Promise<File[]> | null = null
  const fromRtf = () => (rtfFiles ??= Promise.resolve(rtf ?? '').then((text) => (text ? rtfPictures(text) : []), () => []))
  const elements = [...page.body.querySelectorAll('*')].filter(isPicture)
  elements.forEach((element, index) => {
    const source = element.getAttribute('src') ?? ''
    const alt = element.getAttribute('alt') || DEFAULT_PICTURE_ALT
    const named = source ? files.find((file) => file.name === lastSegment(source)) : undefined
    const file = DATA_URL.test(source) ? null : (named ?? null)
    const picture = DATA_URL.test(source)
      ? pastedImageFile(source, DEFAULT_PICTURE_NAME, sources)
      : named
        ? Promise.resolve(named)
        : fromRtf().then((pictures) => pictures[index] ?? files[index] ?? pastedImageFile(source, DEFAULT_PICTURE_NAME, sources))
    const attrs = slot({ alt, file, picture })
    if (!attrs) {
      picture.catch(() => undefined)
      element.remove()
      return
    }
    const span = page.createElement('span')
    span.setAttribute('data-note-image', '')
    for (const [name, value] of Object.entries(attrs)) if (value !== null && value !== undefined) span.setAttribute(name, String(value))
    element.replaceWith(span)
  })
  return page.body.innerHTML
}

// HTML worth rewriting: it holds a picture in one of the forms above.
export const htmlHoldsPictures = (html: string) => /<img[\s>/]|<v:imagedata[\s>/]|data-note-image/i.test(html)
// A word processor's picture the page cannot read: only the RTF holds it.
export const htmlNeedsRtf = (html: string) => /\ssrc\s*=\s*["']\s*(?:file|cid):/i.test(html)
