import { afterEach, describe, expect, it } from 'vitest'
import { setPageBridge, type CommandArgs } from '../native/bridge'
import { createFakeBridge, deferred, type FakeBridge } from '../testing/fake-bridge'
import { base64OfBytes, IMAGE_SLICE_BYTES } from './bytes'
import { screenshotName, uploadNoteImage, uploadTodoImage, type ImageSize } from './upload'

const UPLOAD_ID = 'ABCDEF0123456789abcdef0123456789'
const saved = { id: 'f'.repeat(32), fileName: 'a.png', mimeType: 'image/png', width: 40, height: 30 }
const context = { imageIds: ['i1'], fileIds: [], timelineRecord: false }

function bytes(length: number): Uint8Array {
  const out = new Uint8Array(length)
  for (let i = 0; i < length; i++) out[i] = (i * 7) % 251
  return out
}

const png = (length: number, name?: string, type = 'image/png') =>
  name === undefined ? new Blob([bytes(length) as BlobPart], { type }) : new File([bytes(length) as BlobPart], name, { type })
const sized = (width: number, height: number) => async (): Promise<ImageSize> => ({ width, height })

let bridge: FakeBridge

function useBridge(answer: (command: string, args: CommandArgs | undefined) => unknown = () => null): FakeBridge {
  bridge = createFakeBridge('main', (command, args) => {
    if (command === 'begin_note_attachment_upload') return UPLOAD_ID
    if (command === 'finish_note_attachment_upload') return answer(command, args) ?? saved
    return answer(command, args)
  })
  setPageBridge(bridge)
  return bridge
}

afterEach(() => setPageBridge(undefined))

describe('uploading a picture', () => {
  it('begins with the size, sends 192 KiB slices at their offsets and finishes with the record', async () => {
    useBridge()
    const file = png(2 * IMAGE_SLICE_BYTES + 6784, 'a.png')
    await expect(uploadNoteImage(file, { categoryId: 'note-1', context, readSize: sized(40, 30) })).resolves.toEqual(saved)
    const all = bytes(file.size)
    expect(bridge.calls).toEqual([
      { command: 'begin_note_attachment_upload', args: { expectedSize: file.size } },
      { command: 'append_note_attachment_upload', args: { uploadId: UPLOAD_ID, offset: 0, base64Data: base64OfBytes(all.subarray(0, IMAGE_SLICE_BYTES)) } },
      { command: 'append_note_attachment_upload', args: { uploadId: UPLOAD_ID, offset: IMAGE_SLICE_BYTES, base64Data: base64OfBytes(all.subarray(IMAGE_SLICE_BYTES, 2 * IMAGE_SLICE_BYTES)) } },
      { command: 'append_note_attachment_upload', args: { uploadId: UPLOAD_ID, offset: 2 * IMAGE_SLICE_BYTES, base64Data: base64OfBytes(all.subarray(2 * IMAGE_SLICE_BYTES)) } },
      {
        command: 'finish_note_attachment_upload',
        args: { context, uploadId: UPLOAD_ID, categoryId: 'note-1', fileName: 'a.png', mimeType: 'image/png', expectedSize: file.size, width: 40, height: 30 },
      },
    ])
    expect((bridge.calls[1]!.args!.base64Data as string).length).toBe(262144)
    expect((bridge.calls[3]!.args!.base64Data as string).length).toBe(9048)
  })

  it('sends one slice at a time, each after the previous one was answered', async () => {
    const first = deferred()
    useBridge((command, args) => (command === 'append_note_attachment_upload' && args?.offset === 0 ? first.promise : null))
    const done = uploadNoteImage(png(IMAGE_SLICE_BYTES + 1, 'a.png'), { categoryId: 'n', readSize: sized(1, 1) })
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(bridge.commands()).toEqual(['begin_note_attachment_upload', 'append_note_attachment_upload'])
    first.resolve(null)
    await done
    expect(bridge.commands().slice(2)).toEqual(['append_note_attachment_upload', 'finish_note_attachment_upload'])
  })

  const refused: [name: string, file: Blob, size: ImageSize | null, text: string][] = [
    ['a GIF', png(10, 'a.gif', 'image/gif'), { width: 1, height: 1 }, '仅支持 PNG、JPEG 和 WebP 图片'],
    ['a file without a type', png(10, 'a', ''), { width: 1, height: 1 }, '仅支持 PNG、JPEG 和 WebP 图片'],
    ['an empty picture', png(0, 'a.png'), { width: 1, height: 1 }, '单张图片不能超过 10 MB'],
    ['one byte above 10 MiB', png(10485761, 'a.png'), { width: 1, height: 1 }, '单张图片不能超过 10 MB'],
    ['a picture the page cannot read', png(10, 'a.png'), null, '无法读取该图片'],
    ['12001 pixels wide', png(10, 'a.png'), { width: 12001, height: 1 }, '图片尺寸过大，请先缩小后再粘贴'],
    ['12000 by 2001 pixels', png(10, 'a.png'), { width: 12000, height: 2001 }, '图片尺寸过大，请先缩小后再粘贴'],
  ]
  it.each(refused)('refuses %s before anything is sent', async (_name, file, size, text) => {
    useBridge()
    const readSize = async () => {
      if (!size) throw new Error('decode')
      return size
    }
    await expect(uploadNoteImage(file, { categoryId: 'n', readSize })).rejects.toThrow(text)
    expect(bridge.calls).toEqual([])
  })

  it.each([
    ['IMAGE/JPEG', { width: 12000, height: 2000 }],
    ['image/webp', { width: 1, height: 12000 }],
  ])('takes %s at %j', async (type, size) => {
    useBridge()
    await uploadNoteImage(png(10485760, 'big', type), { categoryId: 'n', readSize: sized(size.width, size.height) })
    expect(bridge.calls.at(-1)!.args).toMatchObject({ mimeType: type.toLowerCase(), width: size.width, height: size.height, expectedSize: 10485760 })
  })

  const failures: [name: string, failing: string, abortFails: boolean][] = [
    ['a slice out of order', 'append_note_attachment_upload', false],
    ['a quota refusal at the finish', 'finish_note_attachment_upload', false],
    ['a finish refused and an abort that fails too', 'finish_note_attachment_upload', true],
  ]
  it.each(failures)('aborts after %s and reports the failed step', async (_name, failing, abortFails) => {
    const text = failing === 'append_note_attachment_upload' ? '图片分块顺序异常，请重新粘贴' : 'ATTACHMENT_COUNT|便签|100|100'
    useBridge((command) => {
      if (command === failing) return Promise.reject(text)
      if (command === 'abort_note_attachment_upload' && abortFails) return Promise.reject('无法清理图片缓存：busy')
      return null
    })
    await expect(uploadNoteImage(png(10, 'a.png'), { categoryId: 'n', readSize: sized(1, 1) })).rejects.toBe(text)
    expect(bridge.calls.at(-1)).toEqual({ command: 'abort_note_attachment_upload', args: { uploadId: UPLOAD_ID } })
    expect(bridge.commands().filter((c) => c === failing)).toHaveLength(1)
  })

  it('has nothing to abort when the begin fails', async () => {
    bridge = createFakeBridge('main', () => Promise.reject('单张图片不能超过 10 MB'))
    setPageBridge(bridge)
    await expect(uploadNoteImage(png(10, 'a.png'), { categoryId: 'n', readSize: sized(1, 1) })).rejects.toBe('单张图片不能超过 10 MB')
    expect(bridge.commands()).toEqual(['begin_note_attachment_upload'])
  })

  it('names an unnamed note picture after the local time and leaves out a missing context', async () => {
    useBridge()
    const now = new Date(2026, 0, 2, 3, 4, 5)
    await uploadNoteImage(png(10), { categoryId: 'n', readSize: sized(1, 1), now: () => now })
    const finish = bridge.calls.at(-1)!.args!
    expect(finish.fileName).toBe(screenshotName(now))
    expect(finish.fileName).toMatch(/^截图-2026-0?1-0?2-0?3-04-05$/)
    expect(finish).not.toHaveProperty('context')
  })

  it('finishes a to-do picture for the to-do or its step', async () => {
    const todo = { id: 'e'.repeat(32), fileName: '截图', mimeType: 'image/png', byteSize: 10, width: 2, height: 3 }
    useBridge((command) => (command === 'finish_todo_image_upload' ? todo : null))
    await expect(uploadTodoImage(png(10), { todoId: 't1', readSize: sized(2, 3) })).resolves.toEqual(todo)
    await uploadTodoImage(png(10, 'b.png'), { todoId: 't1', stepId: 's1', context, readSize: sized(2, 3) })
    const finishes = bridge.calls.filter((c) => c.command === 'finish_todo_image_upload').map((c) => c.args)
    expect(finishes).toEqual([
      { uploadId: UPLOAD_ID, todoId: 't1', fileName: '截图', mimeType: 'image/png', expectedSize: 10, width: 2, height: 3 },
      { context, uploadId: UPLOAD_ID, todoId: 't1', stepId: 's1', fileName: 'b.png', mimeType: 'image/png', expectedSize: 10, width: 2, height: 3 },
    ])
  })
})
