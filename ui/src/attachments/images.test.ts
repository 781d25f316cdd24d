import { afterEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import { base64OfBytes } from './bytes'
import { forgetPagePictures, loadNoteExportImage, loadNoteImage, noteExportImageUrl, noteImageUrl, readTodoImage, rememberPagePicture, type Fetcher } from './images'

const id = 'a1'.repeat(16)
const info = { id, fileName: '截图', mimeType: 'image/png', width: 4000, height: 6000, byteSize: 10485760 }
let bridge: FakeBridge

function useBridge(answer: (command: string, args: Record<string, unknown> | undefined) => unknown): FakeBridge {
  bridge = createFakeBridge('main', answer)
  setPageBridge(bridge)
  return bridge
}

afterEach(() => {
  setPageBridge(undefined)
  forgetPagePictures()
  vi.useRealTimers()
})

describe('picture addresses', () => {
  it('puts the id, percent-encoded, behind each scheme host', () => {
    expect(noteImageUrl(id)).toBe(`http://note-image.localhost/${id}`)
    expect(noteExportImageUrl('a/b?c')).toBe('http://note-export-image.localhost/a%2Fb%3Fc')
  })
})

describe('loading a note picture', () => {
  it('reads the record and shows the picture through its address', async () => {
    useBridge(() => info)
    await expect(loadNoteImage(id, true)).resolves.toEqual({ ...info, dataUrl: `http://note-image.localhost/${id}` })
    expect(bridge.calls).toEqual([{ command: 'load_note_attachment_info', args: { id } }])
  })

  it.each([
    ['no bytes', { byteSize: 0 }],
    ['one byte above 10 MiB', { byteSize: 10485761 }],
    ['one pixel too many', { width: 4000, height: 6001 }],
    ['a size that is no number', { byteSize: 'many' }],
  ])('refuses a record with %s', async (_name, change) => {
    useBridge(() => ({ ...info, ...change }))
    await expect(loadNoteImage(id, true)).rejects.toThrow('图片超出安全读取范围')
  })

  it('answers from the page in a plain browser', async () => {
    useBridge(() => info)
    await expect(loadNoteImage(id, false)).rejects.toThrow('图片不存在或已被删除')
    rememberPagePicture({ ...info, dataUrl: 'data:image/png;base64,AA==' })
    await expect(loadNoteImage(id, false)).resolves.toMatchObject({ dataUrl: 'data:image/png;base64,AA==' })
    expect(bridge.calls).toEqual([])
  })
})

describe('reading a picture for an export', () => {
  const body = new Uint8Array([0x89, 0x50, 0x4e, 0x47])
  const reply = (status: number, type: string | null, bytes: Uint8Array = body): Fetcher => async () =>
    new Response(status === 204 ? null : (bytes as BlobPart), { status, headers: type ? { 'Content-Type': type } : {} })

  it('fetches the export address without credentials and gives a data URL', async () => {
    const fetcher = vi.fn(reply(200, 'image/png'))
    await expect(loadNoteExportImage(id, fetcher)).resolves.toBe(`data:image/png;base64,${base64OfBytes(body)}`)
    expect(fetcher).toHaveBeenCalledWith(`http://note-export-image.localhost/${id}`, expect.objectContaining({ credentials: 'omit' }))
  })

  it('reads the type from the header in any case, without parameters', async () => {
    await expect(loadNoteExportImage(id, reply(200, 'IMAGE/WEBP; q=1'))).resolves.toMatch(/^data:image\/webp;base64,/)
  })

  it.each([
    ['a refusal of the scheme', reply(403, null), '图片读取失败'],
    ['a failed request', async () => Promise.reject(new TypeError('Failed to fetch')), '图片读取失败'],
    ['an empty body', reply(200, 'image/png', new Uint8Array()), '图片大小或格式异常'],
    ['another type', reply(200, 'image/gif'), '图片大小或格式异常'],
    ['no type', reply(200, null), '图片大小或格式异常'],
  ] as [string, Fetcher, string][])('fails on %s', async (_name, fetcher, text) => {
    await expect(loadNoteExportImage(id, fetcher)).rejects.toThrow(text)
  })

  it('gives up after 15 seconds', async () => {
    vi.useFakeTimers()
    const hanging: Fetcher = (_url, init) => new Promise((_resolve, reject) => init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
    const read = loadNoteExportImage(id, hanging)
    const outcome = expect(read).rejects.toThrow('图片读取失败')
    await vi.advanceTimersByTimeAsync(14999)
    await vi.advanceTimersByTimeAsync(1)
    await outcome
  })
})

describe('reading a to-do picture', () => {
  const picture = (length: number) => Uint8Array.from({ length }, (_, i) => i % 256)
  const todoImage = (byteSize: number) => ({ id, fileName: 'a.png', mimeType: 'image/png', byteSize, width: 1, height: 1 })
  const serve = (data: Uint8Array, cut = 0) =>
    useBridge((_command, args) => base64OfBytes(data.subarray(args!.offset as number, (args!.offset as number) + (args!.length as number) - cut)))

  it('reads the picture in 192 KiB slices, the last one short', async () => {
    const data = picture(200000)
    serve(data)
    const blob = await readTodoImage(todoImage(200000))
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { id, offset: 0, length: 196608 },
      { id, offset: 196608, length: 3392 },
    ])
    expect(bridge.commands()).toEqual(['read_todo_image_chunk', 'read_todo_image_chunk'])
    expect(blob.type).toBe('image/png')
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(data)
  })

  it.each([0, -1, 10485761, Number.NaN])('refuses a recorded size of %d without reading', async (byteSize) => {
    useBridge(() => '')
    await expect(readTodoImage(todoImage(byteSize))).rejects.toThrow('图片大小异常')
    expect(bridge.calls).toEqual([])
  })

  it('refuses a slice shorter than asked, and one that is no Base64', async () => {
    serve(picture(10), 1)
    await expect(readTodoImage(todoImage(10))).rejects.toThrow('图片数据不完整')
    useBridge(() => '%%%')
    await expect(readTodoImage(todoImage(10))).rejects.toThrow('图片数据不完整')
  })
})
