// The pictures a word processor embeds in the clipboard's Rich Text Format, and the chunked read of
// that text from the native side (a page cannot read it itself).

export const RTF_MAX_CHARS = 41943040
export const RTF_MAX_CHUNKS = 220
export const RTF_MAX_PICTURES = 100
const MAX_PICTURE_HEX = 2 * 10485760

export const PASTE_CANCELLED = '粘贴已取消'
export const CLIPBOARD_CHANGED = '复制的内容已改变，请重新粘贴'
export const RTF_OFFSET_INVALID = '剪贴板文档读取位置无效'
export const RTF_TOO_LARGE = '剪贴板文档数据过大'

export interface RtfClipboardChunk {
  data: string
  nextOffset: number
  sequence: number
  done: boolean
}
export type RtfChunkReader = (args: { expectedText: string; offset: number; sequence?: number }) => Promise<RtfClipboardChunk>

// The whole RTF text that belongs to the plain text being pasted; '' when the clipboard holds none.
export async function readClipboardRtf(plainText: string, readChunk: RtfChunkReader, stillWanted: () => boolean): Promise<string> {
  const parts: string[] = []
  let offset = 0
  let sequence: number | undefined
  for (let round = 0; round < RTF_MAX_CHUNKS; round++) {
    if (!stillWanted()) throw new Error(PASTE_CANCELLED)
    const reply = await readChunk(round === 0 ? { expectedText: plainText, offset } : { expectedText: '', offset, sequence })
    if (sequence !== undefined && reply.sequence !== sequence) throw new Error(CLIPBOARD_CHANGED)
    parts.push(reply.data)
    if (reply.done) return parts.join('')
    const next = reply.nextOffset
    if (!Number.isSafeInteger(next) || next <= offset || next > RTF_MAX_CHARS) throw new Error(RTF_OFFSET_INVALID)
    offset = next
    sequence = reply.sequence
  }
  throw new Error(RTF_TOO_LARGE)
}

const BACKSLASH = 92
const OPEN = 123
const CLOSE = 125
const isLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122)
const isDigit = (c: number) => c >= 48 && c <= 57
// The next brace or backslash; everything between is plain text of the group.
const SPECIAL = /[\\{}]/g
const NONSHPPICT_OPENING = /\{\\\*\\nonshppict\s*$/
const WHITE = /\s+/g
const HEX = /^[0-9a-fA-F]*$/

interface PictGroup {
  end: number
  words: Set<string>
  text: string
}

// Walks one group from its opening brace: where it ends, which control words it holds anywhere and
// the text standing directly in it. Null when the braces never balance.
function scanGroup(rtf: string, start: number): PictGroup | null {
  const words = new Set<string>()
  const text: string[] = []
  let depth = 0
  let at = start
  while (at < rtf.length) {
    SPECIAL.lastIndex = at
    const hit = SPECIAL.exec(rtf)
    if (!hit) return null
    if (depth === 1 && hit.index > at) text.push(rtf.slice(at, hit.index))
    at = hit.index
    const c = rtf.charCodeAt(at)
    if (c === OPEN) {
      depth++
      at++
    } else if (c === CLOSE) {
      depth--
      at++
      if (depth === 0) return { end: at, words, text: text.join('') }
    } else {
      const next = rtf.charCodeAt(at + 1)
      if (isLetter(next)) {
        let stop = at + 2
        while (isLetter(rtf.charCodeAt(stop))) stop++
        words.add(rtf.slice(at + 1, stop))
        if (rtf.charCodeAt(stop) === 45) stop++
        while (isDigit(rtf.charCodeAt(stop))) stop++
        if (rtf.charCodeAt(stop) === 32) stop++
        at = stop
      } else if (next === 39) at += 4
      else at += 2
    }
  }
  return null
}

function bytesOfHex(hex: string): Uint8Array {
  const bytes = new Uint8Array(hex.length / 2)
  for (let i = 0, j = 0; i < bytes.length; i++, j += 2) bytes[i] = (nibble(hex.charCodeAt(j)) << 4) | nibble(hex.charCodeAt(j + 1))
  return bytes
}
const nibble = (c: number) => (c <= 57 ? c - 48 : (c | 32) - 87)

// Every PNG and JPEG picture of the first 100 \pict groups, in document order, each taken once.
export function rtfPictures(rtf: string): File[] {
  const pictures: File[] = []
  if (rtf.length > RTF_MAX_CHARS) return pictures
  let from = 0
  for (let seen = 0; seen < RTF_MAX_PICTURES; ) {
    const start = rtf.indexOf('{\\pict', from)
    if (start < 0) break
    from = start + 6
    if (isLetter(rtf.charCodeAt(start + 6))) continue
    seen++
    const group = scanGroup(rtf, start)
    if (!group) break
    from = group.end
    const type = group.words.has('pngblip') ? 'image/png' : group.words.has('jpegblip') ? 'image/jpeg' : null
    if (!type || group.words.has('bin')) continue
    if (NONSHPPICT_OPENING.test(rtf.slice(Math.max(0, start - 40), start))) continue
    const hex = group.text.replace(WHITE, '')
    if (hex.length === 0 || hex.length % 2 !== 0 || hex.length > MAX_PICTURE_HEX || !HEX.test(hex)) continue
    pictures.push(new File([bytesOfHex(hex) as BlobPart], `文档图片-${pictures.length + 1}`, { type }))
  }
  return pictures
}
