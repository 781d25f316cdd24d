import { afterEach, describe, expect, it, vi } from 'vitest'
import type { Editor } from '@tiptap/core'
import { NodeSelection } from '@tiptap/pm/state'
import { setPageBridge } from '../../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../../testing/fake-bridge'
import { serializeRichNote, type RichNode } from '../../../model/rich-note'
import { NoteEditorSession } from '../session'
import { createClipboardHandlers, MENU_PASTE_FAILED, PICTURE_COPY_UNAVAILABLE, type ClipboardOptions } from './handlers'
import { NO_READABLE_PICTURE, pastedImageFile, PICTURE_DATA_INVALID, PICTURE_TOO_LARGE, PICTURE_TYPE_REFUSED, rewritePastedHtml } from './pictures'
import { plainTextOfSelection, plainTextSlice } from './plain-text'

const NOTE = '7c1e8a52-0d3b-4f6a-9b1e-2f4c6d8e0a13'
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]
const hex = (bytes: number[]) => bytes.map((b) => b.toString(16).padStart(2, '0')).join('')
const pngBytes = (n: number) => [...PNG, n]
const rtfWith = (...pictures: number[][]) => `{\\rtf1 ${pictures.map((p) => `{\\*\\shppict{\\pict\\pngblip ${hex(p)}}}`).join(' x ')}}`
const base64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes))
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))
const rich = (...content: RichNode[]) => serializeRichNote({ type: 'doc', content })

let session: NoteEditorSession | null = null
let bridge: FakeBridge
afterEach(() => {
  session?.destroy()
  session = null
  setPageBridge(undefined)
})

// Each upload is stored under the next id; the bytes sent are kept per upload.
function open(content = rich({ type: 'paragraph' }), options: Partial<ClipboardOptions> = {}) {
  let next = 0
  const sent: string[] = []
  bridge = createFakeBridge('main', (command, args) => {
    if (command === 'begin_note_attachment_upload') return `u${next}`
    if (command === 'append_note_attachment_upload') sent[next] = (sent[next] ?? '') + String(args?.base64Data)
    if (command === 'finish_note_attachment_upload') return { id: (++next).toString(16).padStart(32, '0'), fileName: 'p.png', mimeType: 'image/png', width: 40, height: 20 }
    return null
  })
  setPageBridge(bridge)
  const messages: string[] = []
  session = new NoteEditorSession({
    categoryId: NOTE,
    content,
    element: document.createElement('div'),
    readImageSize: async () => ({ width: 40, height: 20 }),
    onContent: () => undefined,
    onLimit: () => undefined,
    onMessage: (text) => messages.push(text),
    onConflict: () => undefined,
  })
  const s = session
  const handlers = createClipboardHandlers(() => s.editor, {
    session: () => s,
    readOnly: () => false,
    existingMediaOnly: () => false,
    imageBackend: () => null,
    desktop: () => true,
    onMessage: (text) => messages.push(text),
    ...options,
  })
  return { session: s, editor: s.editor, handlers, messages, sent }
}

function pasteEvent(data: Record<string, string>, files: File[] = []): ClipboardEvent {
  const clipboardData = {
    getData: (type: string) => data[type] ?? '',
    items: files.map((file) => ({ kind: 'file', type: file.type, getAsFile: () => file })),
    files,
  }
  return { clipboardData, preventDefault: () => undefined } as unknown as ClipboardEvent
}

const images = (editor: Editor) => {
  const found: Record<string, unknown>[] = []
  editor.state.doc.descendants((node) => void (node.type.name === 'noteImage' && found.push(node.attrs)))
  return found
}
const WORD_HTML = '<p>前<b>粗体</b><img src="file:///C:/Users/a/image001.png" alt="图一">中<v:imagedata src="file:///C:/Users/a/image002.png"></v:imagedata>后</p><script>alert(1)</script>'

describe('pasting a word processor document', () => {
  it('puts the two RTF pictures of two file: pictures in their places and uploads both', async () => {
    const rtf = rtfWith(pngBytes(1), pngBytes(2))
    const readChunk = vi.fn(async () => ({ data: rtf, nextOffset: rtf.length, sequence: 3, done: true }))
    const h = open(undefined, { readChunk })
    expect(h.handlers.handlePaste(h.editor.view, pasteEvent({ 'text/html': WORD_HTML, 'text/plain': '前粗体中后' }))).toBe(true)
    await vi.waitFor(() => expect(images(h.editor).map((a) => a.status)).toEqual(['ready', 'ready']))
    expect(readChunk).toHaveBeenCalledWith({ expectedText: '前粗体中后', offset: 0 })
    const paragraph = h.editor.getJSON().content![0]!.content! as RichNode[]
    expect(paragraph.map((n) => (n.type === 'text' ? n.text : n.attrs!.alt))).toEqual(['前', '粗体', '图一', '中', '文档图片', '后'])
    expect(paragraph[1]!.marks).toEqual([{ type: 'bold' }])
    expect(h.sent).toEqual([base64(pngBytes(1)), base64(pngBytes(2))])
    expect(h.editor.getText()).not.toContain('alert')
  })

  it('takes the RTF the paste event carries without asking the native side', async () => {
    const readChunk = vi.fn()
    const h = open(undefined, { readChunk })
    h.handlers.handlePaste(h.editor.view, pasteEvent({ 'text/html': WORD_HTML, 'text/plain': 'x', 'text/rtf': rtfWith(pngBytes(5), pngBytes(6)) }))
    await vi.waitFor(() => expect(images(h.editor).map((a) => a.status)).toEqual(['ready', 'ready']))
    expect(readChunk).not.toHaveBeenCalled()
    expect(h.sent).toEqual([base64(pngBytes(5)), base64(pngBytes(6))])
  })

  it('falls back to the HTML when the RTF read fails: the text stays, the pictures become error nodes', async () => {
    const h = open(undefined, { readChunk: async () => Promise.reject(new Error('复制的内容已改变，请重新粘贴')) })
    h.handlers.handlePaste(h.editor.view, pasteEvent({ 'text/html': WORD_HTML, 'text/plain': '前粗体中后' }))
    await vi.waitFor(() => expect(images(h.editor).map((a) => a.status)).toEqual(['error', 'error']))
    expect(images(h.editor).map((a) => a.error)).toEqual([NO_READABLE_PICTURE, NO_READABLE_PICTURE])
    expect(h.editor.getText()).toContain('前粗体中')
    expect(bridge.commands()).not.toContain('begin_note_attachment_upload')
  })

  it('turns a remote picture, which the page may not fetch, into an error node', async () => {
    const h = open(undefined, { sources: { fetcher: () => Promise.reject(new TypeError('Refused to connect')) } })
    h.handlers.handlePaste(h.editor.view, pasteEvent({ 'text/html': '<p>看<img src="https://example.com/a.png"></p>', 'text/plain': '看' }))
    await vi.waitFor(() => expect(images(h.editor).map((a) => a.status)).toEqual(['error']))
    expect(String(images(h.editor)[0]!.error)).toMatch(/^无法读取文档图片/)
  })

  it('matches a clipboard file by the last segment of the source, before the RTF and the running index', async () => {
    const named = new File([new Uint8Array(pngBytes(9))], 'image002.png', { type: 'image/png' })
    const h = open(undefined, { readChunk: async () => ({ data: rtfWith(pngBytes(1)), nextOffset: 1, sequence: 1, done: true }) })
    h.handlers.handlePaste(h.editor.view, pasteEvent({ 'text/html': WORD_HTML, 'text/plain': 'x' }, [named]))
    await vi.waitFor(() => expect(images(h.editor).map((a) => a.status)).toEqual(['ready', 'ready']))
    expect(h.sent).toEqual([base64(pngBytes(1)), base64(pngBytes(9))])
  })
})

describe('pictures from pasted sources', () => {
  const tooLong = 'A'.repeat(Math.ceil(10485760 / 3) * 4 + 4097)
  it.each([
    ['a PNG data URL', `data:image/png;base64,${base64(pngBytes(1))}`, 'image/png'],
    ['a WebP data URL', `data:image/webp;base64,${base64([82, 73, 70, 70])}`, 'image/webp'],
    ['a GIF data URL', `data:image/gif;base64,${base64([71, 73, 70])}`, NO_READABLE_PICTURE],
    ['a local file', 'file:///C:/a.png', NO_READABLE_PICTURE],
    ['a mail part', 'cid:image001.png@01D', NO_READABLE_PICTURE],
    ['an empty data URL', 'data:image/png;base64,', PICTURE_TYPE_REFUSED],
    ['undecodable Base64', 'data:image/png;base64,@@@@', PICTURE_DATA_INVALID],
    ['Base64 beyond 10 MB', `data:image/png;base64,${tooLong}`, PICTURE_TOO_LARGE],
  ])('%s', async (_name, source, expected) => {
    const outcome = await pastedImageFile(source).then((file) => file.type, (error: Error) => error.message)
    expect(outcome).toBe(expected)
  })

  it.each([
    ['a failed status', new Response('', { status: 404 }), '无法读取文档图片（404）'],
    ['a declared length above 10 MB', new Response('x', { headers: { 'Content-Length': '10485761' } }), PICTURE_TOO_LARGE],
    ['a body that is no picture', new Response('<html>'), PICTURE_TYPE_REFUSED],
    ['a JPEG body', new Response(new Uint8Array([0xff, 0xd8, 0xff, 0xe0])), 'image/jpeg'],
  ])('fetched over http: %s', async (_name, response, expected) => {
    const outcome = await pastedImageFile('http://host/p', '粘贴图片', { fetcher: async () => response }).then((file) => file.type, (error: Error) => error.message)
    expect(outcome).toBe(expected)
  })

  it('drops a picture the slot refuses and strips active elements', () => {
    let free = 1
    const html = rewritePastedHtml('<p>a<img src="cid:1">b<img src="cid:2"></p><iframe></iframe><style>p{}</style>', [], null, ({ picture }) => {
      picture.catch(() => undefined)
      return free-- > 0 ? { attachmentId: 'pending-1' } : null
    })
    expect(html).toBe('<p>a<span data-note-image="" attachmentid="pending-1"></span>b</p>')
  })
})

describe('copying', () => {
  const stored = (n: number): RichNode => ({ type: 'noteImage', attrs: { attachmentId: n.toString(16).padStart(32, '0'), fileName: 'a.png', alt: '图', width: 50 } })
  function fakeClipboard() {
    const written: Record<string, Blob>[] = []
    class Item {
      constructor(readonly parts: Record<string, Blob>) {
        written.push(parts)
      }
    }
    vi.stubGlobal('ClipboardItem', Item)
    return { written, clipboard: { write: async () => undefined } as unknown as Clipboard }
  }
  afterEach(() => vi.unstubAllGlobals())
  const backend = { load: async () => ({ src: 'blob:stored' }), save: async () => Promise.reject(new Error('unused')), reconcile: async () => null }

  it('writes HTML, plain text and a PNG for a lone picture, and only HTML and text beside words', async () => {
    const board = fakeClipboard()
    vi.stubGlobal('fetch', async () => new Response(new Blob([new Uint8Array(pngBytes(4))], { type: 'image/png' })))
    const h = open(rich({ type: 'paragraph', content: [{ type: 'text', text: '看' }, stored(1)] }), { clipboard: () => board.clipboard, imageBackend: () => backend })
    h.editor.view.dispatch(h.editor.state.tr.setSelection(NodeSelection.create(h.editor.state.doc, 2)))
    expect(h.handlers.copy(h.editor.view, new Event('copy'))).toBe(true)
    await vi.waitFor(() => expect(board.written).toHaveLength(1))
    expect(Object.keys(board.written[0]!).sort()).toEqual(['image/png', 'text/html', 'text/plain'])
    expect(await board.written[0]!['text/html']!.text()).toContain(`src="data:image/png;base64,${base64(pngBytes(4))}"`)
    h.editor.commands.selectAll()
    h.handlers.copy(h.editor.view, new Event('copy'))
    await vi.waitFor(() => expect(board.written).toHaveLength(2))
    expect(Object.keys(board.written[1]!).sort()).toEqual(['text/html', 'text/plain'])
    expect(await board.written[1]!['text/plain']!.text()).toBe('看')
  })

  it('cuts after writing, and says so when the page has no picture clipboard', async () => {
    const board = fakeClipboard()
    vi.stubGlobal('fetch', async () => new Response(new Blob([new Uint8Array(pngBytes(4))], { type: 'image/png' })))
    const h = open(rich({ type: 'paragraph', content: [stored(1)] }), { clipboard: () => board.clipboard, imageBackend: () => backend })
    h.editor.view.dispatch(h.editor.state.tr.setSelection(NodeSelection.create(h.editor.state.doc, 1)))
    h.handlers.cut(h.editor.view, new Event('cut'))
    await vi.waitFor(() => expect(images(h.editor)).toEqual([]))
    const bare = open(rich({ type: 'paragraph', content: [stored(2)] }), { clipboard: () => undefined })
    bare.editor.commands.selectAll()
    bare.handlers.copy(bare.editor.view, new Event('copy'))
    await settle()
    expect(bare.messages).toEqual([PICTURE_COPY_UNAVAILABLE])
  })

  it('copies text with a newline between blocks and for a break, and a reference by its label', () => {
    const h = open(
      rich(
        { type: 'paragraph', content: [{ type: 'text', text: '一' }, { type: 'hardBreak' }, { type: 'text', text: '二' }] },
        { type: 'paragraph', content: [{ type: 'noteReference', attrs: { noteId: 'n', label: '周报' } }] },
      ),
    )
    h.editor.commands.selectAll()
    expect(plainTextOfSelection(h.editor.state)).toBe('一\n二\n周报')
  })
})

describe('the plain-text clipboard and the menu', () => {
  it('pastes a paragraph per line (CR LF, CR and empty lines) in the marks at the caret', () => {
    const h = open(rich({ type: 'paragraph', content: [{ type: 'text', text: 'ab', marks: [{ type: 'bold' }] }] }))
    h.editor.commands.setTextSelection(2)
    const { state } = h.editor
    h.editor.view.dispatch(state.tr.replaceSelection(plainTextSlice('x\r\ny\rz\n\nw', state.selection.$from, state.schema)))
    const bold = (text: string) => ({ type: 'text', text, marks: [{ type: 'bold' }] })
    expect(h.editor.getJSON().content).toEqual([
      { type: 'paragraph', content: [bold('ax')] },
      { type: 'paragraph', content: [bold('y')] },
      { type: 'paragraph', content: [bold('z')] },
      { type: 'paragraph' },
      { type: 'paragraph', content: [bold('wb')] },
    ])
  })

  it('reports a clipboard the menu cannot read', async () => {
    const h = open(undefined, { clipboard: () => ({ read: () => Promise.reject(new Error('denied')) }) as unknown as Clipboard })
    document.execCommand = () => false
    await h.handlers.menuPaste()
    expect(h.messages).toEqual([MENU_PASTE_FAILED])
  })
})
