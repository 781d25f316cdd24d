import { afterEach, describe, expect, it } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import { base64OfBytes, IMAGE_SLICE_BYTES } from './bytes'
import { insertEditorFile, PICKED_IMAGE_INCOMPLETE, readPickedEditorImage, takePickedImages, type ImagePickResult } from './editor-files'

const owner = { kind: 'note', id: 'n1' } as const
let bridge: FakeBridge

function useBridge(answer: (command: string, args: Record<string, unknown> | undefined) => unknown): FakeBridge {
  bridge = createFakeBridge('main', answer)
  setPageBridge(bridge)
  return bridge
}

afterEach(() => setPageBridge(undefined))

// The bytes 0, 1, 2, … of a picture, as the native side would slice them.
const byteAt = (i: number) => (i * 31) & 0xff
function sliceAnswer(size: number, shorten = -1) {
  return (command: string, args: Record<string, unknown> | undefined) => {
    if (command !== 'read_picked_editor_image') return null
    const offset = args!.offset as number
    const length = (args!.length as number) - (offset === shorten ? 1 : 0)
    return base64OfBytes(Uint8Array.from({ length: Math.min(length, size - offset) }, (_, i) => byteAt(offset + i)))
  }
}

describe('picked pictures', () => {
  const size = IMAGE_SLICE_BYTES * 2 + 5
  const pick: ImagePickResult = { token: 't1', files: [{ name: '图.png', mimeType: 'image/png', byteSize: size }, { name: 'b.png', mimeType: 'image/png', byteSize: 3 }] }

  it('reads each slice by offset and joins them into the chosen file, then releases the pick', async () => {
    useBridge(sliceAnswer(size))
    const [file, ...rest] = await takePickedImages(owner, pick, 1)
    expect(rest).toEqual([])
    expect(file!.name).toBe('图.png')
    expect(file!.type).toBe('image/png')
    const bytes = new Uint8Array(await file!.arrayBuffer())
    expect(bytes.length).toBe(size)
    expect(bytes.every((b, i) => b === byteAt(i))).toBe(true)
    expect(bridge.calls.map((c) => [c.command, c.args?.offset, c.args?.length])).toEqual([
      ['read_picked_editor_image', 0, IMAGE_SLICE_BYTES],
      ['read_picked_editor_image', IMAGE_SLICE_BYTES, IMAGE_SLICE_BYTES],
      ['read_picked_editor_image', IMAGE_SLICE_BYTES * 2, 5],
      ['clear_editor_image_pick', undefined, undefined],
    ])
    expect(bridge.calls.at(-1)!.args).toEqual({ token: 't1' })
  })

  it.each([
    ['a short slice', sliceAnswer(size, IMAGE_SLICE_BYTES)],
    ['text that is not Base64', () => '%%%'],
    ['a reply that is not text', () => ({ bytes: [] })],
  ])('refuses %s and still releases the pick', async (_, answer) => {
    useBridge((command, args) => (command === 'clear_editor_image_pick' ? null : answer(command, args)))
    await expect(takePickedImages(owner, pick, 2)).rejects.toThrow(PICKED_IMAGE_INCOMPLETE)
    expect(bridge.calls.at(-1)!.command).toBe('clear_editor_image_pick')
  })

  it('passes the slice request through unchanged', async () => {
    useBridge(() => base64OfBytes(new Uint8Array([1, 2, 3])))
    await expect(readPickedEditorImage({ kind: 'todo', id: 't1', stepId: 's1' }, 'tok', 1, 9, 3)).resolves.toEqual(new Uint8Array([1, 2, 3]))
    expect(bridge.calls[0]).toEqual({ command: 'read_picked_editor_image', args: { owner: { kind: 'todo', id: 't1', stepId: 's1' }, token: 'tok', index: 1, offset: 9, length: 3 } })
  })
})

describe('inserting a file', () => {
  it('sends the owner, the active ids and the context (null when absent)', async () => {
    useBridge(() => null)
    await expect(insertEditorFile(owner, ['f1'])).resolves.toBeNull()
    await insertEditorFile(owner, [], { fileIds: ['f2'], timelineRecord: true })
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { owner, activeIds: ['f1'], context: null },
      { owner, activeIds: [], context: { fileIds: ['f2'], timelineRecord: true } },
    ])
  })
})
