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

const OPEN = 123
const CLOSE = 125
const isLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122)
const isDigit = (c: number) => c >= 48 && c <= 57
const NONSHPPICT_OPENING = /\{\\\*\\nonshppict\s*$/

// Hex digit values of UTF-8 bytes; -2 marks ASCII white space, -1 anything else.
const NIBBLES = (() => {
  const table = new Int8Array(256).fill(-1)
  for (let c = 0; c < 10; c++) table[48 + c] = c
  for (let c = 0; c < 6; c++) table[65 + c] = table[97 + c] = 10 + c
  for (const c of [9, 10, 11, 12, 13, 32]) table[c] = -2
  return table
})()

interface PictGroup {
  end: number
  words: Set<string>
  // Ranges [from, to) of the text standing directly in the group.
  text: number[]
}

// Walks one group from its opening brace: where it ends, which control words it holds anywhere and
// where its own text stands. Null when the braces never balance. The next brace and backslash are
// found by indexOf, so a long run of picture data costs one native scan.
function scanGroup(rtf: string, start: number): PictGroup | null {
  const words = new Set<string>()
  const text: number[] = []
  const next = (char: string, from: number) => {
    const found = rtf.indexOf(char, from)
    return found < 0 ? Infinity : found
  }
  let slash = next('\\', start)
  let open = next('{', start)
  let close = next('}', start)
  let depth = 0
  let at = start
  for (;;) {
    const hit = Math.min(slash, open, close)
    if (hit === Infinity) return null
    if (depth === 1 && hit > at) text.push(at, hit)
    const c = rtf.charCodeAt(hit)
    if (c === OPEN) {
      depth++
      at = hit + 1
    } else if (c === CLOSE) {
      depth--
      at = hit + 1
      if (depth === 0) return { end: at, words, text }
    } else {
      const following = rtf.charCodeAt(hit + 1)
      if (isLetter(following)) {
        let stop = hit + 2
        while (isLetter(rtf.charCodeAt(stop))) stop++
        words.add(rtf.slice(hit + 1, stop))
        if (rtf.charCodeAt(stop) === 45) stop++
        while (isDigit(rtf.charCodeAt(stop))) stop++
        if (rtf.charCodeAt(stop) === 32) stop++
        at = stop
      } else at = hit + (following === 39 ? 4 : 2)
    }
    if (slash < at) slash = next('\\', at)
    if (open < at) open = next('{', at)
    if (close < at) close = next('}', at)
  }
}

const encoder = new TextEncoder()
const WINDOW = 1 << 20

// The bytes of the group's hex text without its white space; null unless it is whole, even and small
// enough. The text is first copied as UTF-8 by the engine: reading a byte array is cheaper than
// reading characters one by one, and any non-ASCII character makes bytes the table refuses.
function bytesOfHex(rtf: string, ranges: number[]): Uint8Array | null {
  let room = 0
  for (let i = 0; i < ranges.length; i += 2) room += ranges[i + 1]! - ranges[i]!
  const raw = new Uint8Array(Math.min(room, WINDOW) * 3)
  const bytes = new Uint8Array(Math.min(room, MAX_PICTURE_HEX + 2) >> 1)
  let digits = 0
  let high = 0
  for (let i = 0; i < ranges.length; i += 2) {
    for (let from = ranges[i]!, end = ranges[i + 1]!; from < end; from += WINDOW) {
      const { written } = encoder.encodeInto(rtf.slice(from, Math.min(end, from + WINDOW)), raw)
      for (let at = 0; at < written; at++) {
        const value = NIBBLES[raw[at]!]!
        if (value === -2) continue
        if (value < 0 || digits >= MAX_PICTURE_HEX) return null
        if (digits & 1) bytes[digits >> 1] = (high << 4) | value
        else high = value
        digits++
      }
    }
  }
  if (digits === 0 || digits & 1) return null
  return bytes.subarray(0, digits >> 1)
}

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
    const bytes = bytesOfHex(rtf, group.text)
    if (bytes) pictures.push(new File([bytes as BlobPart], `文档图片-${pictures.length + 1}`, { type }))
  }
  return pictures
}
