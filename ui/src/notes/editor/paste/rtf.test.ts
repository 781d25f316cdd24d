import { describe, expect, it } from 'vitest'
import { CLIPBOARD_CHANGED, PASTE_CANCELLED, readClipboardRtf, RTF_OFFSET_INVALID, RTF_TOO_LARGE, rtfPictures, type RtfClipboardChunk } from './rtf'

const PNG_HEX = '89504e470d0a1a0a0000000d49484452'
const JPEG_HEX = 'ffd8ffe000104a464946'
const pict = (words: string, hex: string) => `{\\pict${words}\n${hex}}`
const doc = (...parts: string[]) => `{\\rtf1\\ansi ${parts.join(' text ')}}`
const hexOf = async (file: File) => [...new Uint8Array(await file.arrayBuffer())].map((b) => b.toString(16).padStart(2, '0')).join('')

describe('pictures in a document', () => {
  it.each([
    ['a PNG', doc(pict('\\pngblip\\picw10\\pich10', PNG_HEX)), [['image/png', PNG_HEX]]],
    ['a JPEG with hex split over lines and a nested group', doc(`{\\pict{\\*\\blipuid 0123}\\jpegblip\\picwgoal-20 ${JPEG_HEX.slice(0, 6)}\r\n${JPEG_HEX.slice(6)}}`), [['image/jpeg', JPEG_HEX]]],
    ['a metafile only', doc(pict('\\wmetafile8\\picw10', PNG_HEX)), []],
    ['binary data', doc(`{\\pict\\pngblip\\bin4 ${PNG_HEX}}`), []],
    ['the alternative of a shape picture, taken once', doc(`{\\*\\shppict${pict('\\pngblip', PNG_HEX)}}{\\*\\nonshppict${pict('\\pngblip', PNG_HEX)}}`), [['image/png', PNG_HEX]]],
    ['an escaped brace and a hex escape around the data', doc(`{\\pict\\pngblip\\'41\\{ ${PNG_HEX}}`), [['image/png', PNG_HEX]]],
    ['a control word that only starts like the picture word', doc(`{\\pictprop ${PNG_HEX}}`, pict('\\pngblip', PNG_HEX)), [['image/png', PNG_HEX]]],
  ])('%s', async (_name, rtf, expected) => {
    const pictures = rtfPictures(rtf)
    expect(await Promise.all(pictures.map(async (file) => [file.type, await hexOf(file)]))).toEqual(expected)
    expect(pictures.map((file) => file.name)).toEqual(expected.map((_, i) => `文档图片-${i + 1}`))
  })

  it('reads only the first 100 picture groups, skipped ones counted', () => {
    const skipped = Array.from({ length: 99 }, () => pict('\\emfblip', PNG_HEX))
    const rtf = doc(...skipped, pict('\\pngblip', PNG_HEX), pict('\\pngblip', PNG_HEX))
    expect(rtfPictures(rtf).map((file) => file.name)).toEqual(['文档图片-1'])
  })

  it.each([
    ['unbalanced braces', doc(`{\\pict\\pngblip ${PNG_HEX}`).slice(0, -1)],
    ['an odd number of hex digits', doc(pict('\\pngblip', PNG_HEX + 'a'))],
    ['digits that are not hex', doc(pict('\\pngblip', PNG_HEX.replace('4e', 'zz')))],
    ['no digits at all', doc(pict('\\pngblip', ''))],
    ['two digits more than a 10 MiB picture', doc(pict('\\pngblip', 'ab'.repeat(10485761)))],
    ['a document above 40 MiB', `{\\rtf1 ${pict('\\pngblip', PNG_HEX)}${' '.repeat(41943040)}}`],
  ])('a hostile document (%s) yields no picture and no exception', (_name, rtf) => {
    expect(rtfPictures(rtf)).toEqual([])
  })
})

describe('reading the clipboard document in chunks', () => {
  const chunk = (data: string, nextOffset: number, done: boolean, sequence = 7): RtfClipboardChunk => ({ data, nextOffset, sequence, done })
  function reader(replies: RtfClipboardChunk[]) {
    const asked: unknown[] = []
    return { asked, read: async (args: unknown) => (asked.push(args), replies.shift() ?? chunk('', 0, true)) }
  }

  it('joins the chunks, sending the pasted text first and the sequence of the previous reply after', async () => {
    const r = reader([chunk('{\\rtf1 ', 7, false), chunk('ab}', 10, true)])
    expect(await readClipboardRtf('粘贴的文字', r.read, () => true)).toBe('{\\rtf1 ab}')
    expect(r.asked).toEqual([
      { expectedText: '粘贴的文字', offset: 0 },
      { expectedText: '', offset: 7, sequence: 7 },
    ])
  })

  it.each([
    ['the clipboard changed between chunks', [chunk('a', 1, false, 7), chunk('b', 2, true, 8)], CLIPBOARD_CHANGED],
    ['an offset that does not move on', [chunk('a', 0, false)], RTF_OFFSET_INVALID],
    ['an offset past 40 MiB', [chunk('a', 41943041, false)], RTF_OFFSET_INVALID],
    ['an offset that is no safe integer', [chunk('a', 2 ** 53, false)], RTF_OFFSET_INVALID],
  ])('fails when %s', async (_name, replies, error) => {
    await expect(readClipboardRtf('x', reader(replies).read, () => true)).rejects.toThrow(error)
  })

  it('gives up after 220 chunks without an end, and stops once the paste is no longer wanted', async () => {
    let offset = 0
    const endless = async () => chunk('a', ++offset, false)
    await expect(readClipboardRtf('x', endless, () => true)).rejects.toThrow(RTF_TOO_LARGE)
    expect(offset).toBe(220)
    let wanted = 2
    await expect(readClipboardRtf('x', endless, () => wanted-- > 0)).rejects.toThrow(PASTE_CANCELLED)
  })
})
