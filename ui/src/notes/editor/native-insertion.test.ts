import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../../native/bridge'
import { base64OfBytes } from '../../attachments/bytes'
import { createFakeBridge, deferred, type FakeBridge } from '../../testing/fake-bridge'
import { serializeRichNote, type RichNode } from '../../model/rich-note'
import { NoteEditorSession, type LimitDialog } from './session'

const NOTE = '0d9c8b7a-6f5e-4d3c-8b2a-1f0e9d8c7b6a'
const stored = (n: number) => n.toString(16).padStart(32, '0')
const image = (n: number): RichNode => ({ type: 'noteImage', attrs: { attachmentId: stored(n), byteSize: 1 } })
const rich = (...inline: RichNode[]) => serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: inline }] })

let session: NoteEditorSession | null = null
let bridge: FakeBridge
beforeEach(() => {
  ;(window as unknown as { qt?: unknown }).qt = { webChannelTransport: {} }
})
afterEach(() => {
  session?.destroy()
  session = null
  delete (window as unknown as { qt?: unknown }).qt
  setPageBridge(undefined)
})

function open(content: string, answer: FakeBridge['answer']) {
  bridge = createFakeBridge('main', answer)
  setPageBridge(bridge)
  const limits: LimitDialog[] = []
  const messages: string[] = []
  session = new NoteEditorSession({
    categoryId: NOTE,
    content,
    element: document.createElement('div'),
    readImageSize: async () => ({ width: 10, height: 10 }),
    onContent: () => undefined,
    onLimit: (dialog) => limits.push(dialog),
    onMessage: (text) => messages.push(text),
    onConflict: () => undefined,
  })
  return { session, limits, messages }
}

describe('pictures from the pick dialog', () => {
  it('with one free slot reads and uploads one of three, then shows the dialog and clears the pick', async () => {
    const bytes = new Uint8Array([1, 2, 3, 4])
    const h = open(rich(...Array.from({ length: 99 }, (_, i) => image(i + 1))), (command) => {
      if (command === 'pick_editor_images')
        return { token: 't1', files: ['a', 'b', 'c'].map((name) => ({ name: `${name}.png`, mimeType: 'image/png', byteSize: bytes.length })) }
      if (command === 'read_picked_editor_image') return base64OfBytes(bytes)
      if (command === 'begin_note_attachment_upload') return 'u'
      if (command === 'finish_note_attachment_upload') return { id: stored(500), fileName: 'a.png', mimeType: 'image/png', width: 10, height: 10 }
      return null
    })
    await h.session.pickImages(() => undefined)
    const reads = bridge.calls.filter((c) => c.command === 'read_picked_editor_image')
    expect(reads.map((c) => c.args!.index)).toEqual([0])
    expect(bridge.commands()).toContain('clear_editor_image_pick')
    expect(JSON.stringify(h.session.editor.getJSON())).toContain(stored(500))
    expect(h.limits.map((d) => d.title)).toEqual(['附件数量已达上限'])
  })

  it('shows the dialog at once when no slot is free and never opens the pick', async () => {
    const h = open(rich(...Array.from({ length: 100 }, (_, i) => image(i + 1))), () => null)
    await h.session.pickImages(() => undefined)
    expect(bridge.commands()).toEqual([])
    expect(h.limits[0]!.message).toBe('此便签最多添加 100 个附件，目前已有 100 个。')
  })
})

describe('attached files', () => {
  it('inserts where the caret was when the command started, mapped through later typing', async () => {
    const reply = deferred()
    const h = open(rich({ type: 'text', text: 'abcd' }), (command) => (command === 'insert_editor_file' ? reply.promise : null))
    const { editor } = h.session
    editor.commands.setTextSelection(3)
    const done = h.session.insertFile()
    await vi.waitFor(() => expect(bridge.commands()).toContain('insert_editor_file'))
    expect(h.messages).toEqual(['正在插入附件…'])
    editor.view.dispatch(editor.state.tr.insertText('XY', 1))
    reply.resolve({ id: 'f'.repeat(32), fileName: 'plan.pdf', extension: 'pdf', byteSize: 9 })
    await done
    const inline = (editor.getJSON() as RichNode).content![0]!.content!
    expect(inline.map((n) => n.text ?? n.type)).toEqual(['XYab', 'editorFile', 'cd'])
    expect(bridge.calls.find((c) => c.command === 'insert_editor_file')!.args).toEqual({
      owner: { kind: 'note', id: NOTE },
      activeIds: [],
      context: { imageIds: [], fileIds: [], timelineRecord: false },
    })
  })

  it('inserts nothing when the dialog is cancelled, and offers another choice after a size refusal', async () => {
    let answer: unknown = null
    const h = open(rich({ type: 'text', text: 'x' }), (command) => {
      if (command !== 'insert_editor_file') return null
      if (answer instanceof Error) throw answer
      return answer
    })
    await h.session.insertFile()
    expect(JSON.stringify(h.session.editor.getJSON())).not.toContain('editorFile')
    answer = new Error('EDITOR_FILE_LIMIT|26214400|30000000|plan.zip')
    await h.session.insertFile()
    expect(h.limits.at(-1)).toMatchObject({ title: '附件太大' })
    expect(typeof h.limits.at(-1)!.retry).toBe('function')
  })
})
