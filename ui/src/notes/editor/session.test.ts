import { afterEach, describe, expect, it, vi } from 'vitest'
import { redo, undo, undoDepth } from '@tiptap/pm/history'
import { TextSelection } from '@tiptap/pm/state'
import { CellSelection } from '@tiptap/pm/tables'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, deferred, type FakeBridge } from '../../testing/fake-bridge'
import { parseRichNote, serializeRichNote, type RichNode } from '../../model/rich-note'
import { CONFLICT_MESSAGE, FLUSH_UNSAVED_IMAGE, NoteEditorSession, type LimitDialog, type NoteSessionOptions } from './session'
import { RowResizeDrag } from './table-view'
import { externalUrlOf } from './links'
import { installNoteWindowHost } from '../window-host/registry'

const NOTE = '7c1e8a52-0d3b-4f6a-9b1e-2f4c6d8e0a13'
const rich = (...content: RichNode[]) => serializeRichNote({ type: 'doc', content })
const para = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
const text = (value: string): RichNode => ({ type: 'text', text: value })
const storedId = (n: number) => n.toString(16).padStart(32, '0')
const image = (n: number): RichNode => ({ type: 'noteImage', attrs: { attachmentId: storedId(n), byteSize: 10 } })
const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71, 1, 2, 3])], name, { type: 'image/png' })

let session: NoteEditorSession | null = null
let bridge: FakeBridge
afterEach(() => {
  session?.destroy()
  session = null
  setPageBridge(undefined)
})

interface Harness {
  session: NoteEditorSession
  emitted: string[]
  limits: LimitDialog[]
  conflicts: boolean[]
}

function open(content: string, options: Partial<NoteSessionOptions> = {}, answer: FakeBridge['answer'] = () => null): Harness {
  bridge = createFakeBridge('main', answer)
  setPageBridge(bridge)
  const emitted: string[] = []
  const limits: LimitDialog[] = []
  const conflicts: boolean[] = []
  session = new NoteEditorSession({
    categoryId: NOTE,
    content,
    liveContent: true,
    element: document.createElement('div'),
    readImageSize: async () => ({ width: 400, height: 200 }),
    onContent: (value) => emitted.push(value),
    onLimit: (dialog) => limits.push(dialog),
    onMessage: () => undefined,
    onConflict: (shown) => conflicts.push(shown),
    ...options,
  })
  return { session, emitted, limits, conflicts }
}

const typeText = (s: NoteEditorSession, value: string) => s.editor.view.dispatch(s.editor.state.tr.insertText(value))
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

// A bridge that stores every upload under the next id, holding finishes until the test lets them go.
function uploadAnswers(hold?: Promise<unknown>) {
  let next = 100
  return async (command: string) => {
    if (command === 'begin_note_attachment_upload') return 'u1'
    if (command === 'finish_note_attachment_upload') {
      await hold
      return { id: storedId(next++), fileName: 'a.png', mimeType: 'image/png', width: 400, height: 200 }
    }
    return null
  }
}

describe('following another window', () => {
  it('applies an outside save at once when nothing is drafted: caret kept, no undo step, nothing emitted', () => {
    const h = open(rich(para(text('hello world'))))
    const { editor } = h.session
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 4)))
    const depth = undoDepth(editor.state)
    h.session.contentChanged(rich(para(text('hello brave world'))))
    expect(editor.getText()).toBe('hello brave world')
    expect(editor.state.selection.from).toBe(4)
    expect(undoDepth(editor.state)).toBe(depth)
    expect(h.emitted).toEqual([])
    expect(h.conflicts).toEqual([])
  })

  it('keeps a local draft and shows the conflict until the newest version is loaded', async () => {
    const h = open(rich(para(text('hello'))))
    typeText(h.session, '!')
    expect(h.emitted).toHaveLength(1)
    h.session.contentChanged(rich(para(text('from elsewhere'))))
    expect(h.conflicts).toEqual([true])
    expect(h.session.editor.getText()).toBe('!hello')
    expect(CONFLICT_MESSAGE).toBe('另一窗口已更新便签，当前输入草稿未被覆盖。请先复制需要保留的内容。')
    // Typing on does not emit while the newer version waits.
    typeText(h.session, '?')
    expect(h.emitted).toHaveLength(1)
    await expect(h.session.flushUploads()).rejects.toThrow('另一窗口已更新便签，请先保留当前草稿并载入最新内容')
    h.session.applyWaiting()
    expect(h.session.editor.getText()).toBe('from elsewhere')
    expect(h.conflicts).toEqual([true, false])
  })

  it('takes its own echoed text as the base, so a later outside save applies at once', () => {
    const h = open(rich(para(text('a'))))
    typeText(h.session, 'b')
    h.session.contentChanged(h.emitted[0]!)
    h.session.contentChanged(rich(para(text('outside'))))
    expect(h.session.editor.getText()).toBe('outside')
    expect(h.conflicts).toEqual([])
  })

  it('waits for the end of an IME composition before applying', async () => {
    const h = open(rich(para(text('a'))))
    h.session.editor.view.dom.dispatchEvent(new Event('compositionstart'))
    h.session.contentChanged(rich(para(text('outside'))))
    expect(h.session.editor.getText()).toBe('a')
    h.session.editor.view.dom.dispatchEvent(new Event('compositionend'))
    await settle()
    expect(h.session.editor.getText()).toBe('outside')
  })

  it('never writes over a timeline, whatever is typed', () => {
    const timeline = 'zq-timeline-v1:{"version":1,"entries":[]}'
    const h = open(timeline)
    typeText(h.session, 'x')
    h.session.contentChanged(timeline)
    expect(h.emitted).toEqual([])
  })
})

describe('pictures', () => {
  it('inserts up to the free slots and shows the count dialog for the rest', () => {
    const cases = [
      { present: 100, files: 1, inserted: 0 },
      { present: 99, files: 3, inserted: 1 },
      { present: 0, files: 2, inserted: 2 },
    ]
    for (const { present, files, inserted } of cases) {
      const h = open(rich(para(...Array.from({ length: present }, (_, i) => image(i + 1)))), {}, uploadAnswers(new Promise(() => undefined)))
      const ids = h.session.insertImages(Array.from({ length: files }, (_, i) => png(`p${i}.png`)))
      expect(ids, `${present} present`).toHaveLength(inserted)
      expect(h.limits.map((d) => d.title), `${present} present`).toEqual(files > inserted ? ['附件数量已达上限'] : [])
      if (files > inserted) expect(h.limits[0]!.message).toBe(`此便签最多添加 100 个附件，目前已有 ${present + inserted} 个。`)
      session!.destroy()
    }
  })

  it('uploads one after another and writes the stored id and a 96 px box width without an undo step', async () => {
    const h = open(rich(para(text('x'))), {}, uploadAnswers())
    h.session.insertImages([png('a.png'), png('b.png')])
    const depth = undoDepth(h.session.editor.state)
    await h.session.flushUploads()
    const finishes = bridge.calls.filter((c) => c.command === 'finish_note_attachment_upload')
    expect(finishes).toHaveLength(2)
    // The second upload's context lists the first, stored picture and not its own pending id.
    expect((finishes[1]!.args!.context as { imageIds: string[] }).imageIds).toEqual([storedId(100)])
    const saved = parseRichNote(h.emitted.at(-1)!)
    const images = saved.content![0]!.content!.filter((n) => n.type === 'noteImage')
    expect(images.map((n) => [n.attrs!.attachmentId, n.attrs!.width, n.attrs!.naturalWidth])).toEqual([
      [storedId(100), 96, 400],
      [storedId(101), 96, 400],
    ])
    expect(undoDepth(h.session.editor.state)).toBe(depth)
  })

  it('reconciles a picture deleted while it was uploading away once the upload finishes', async () => {
    const gate = deferred()
    const h = open(rich(para(image(7))), {}, uploadAnswers(gate.promise))
    h.session.editor.commands.setTextSelection(h.session.editor.state.doc.content.size - 1)
    const [id] = h.session.insertImages([png('a.png')])
    const { editor } = h.session
    await vi.waitFor(() => expect(bridge.commands()).toContain('finish_note_attachment_upload'))
    let at = -1
    editor.state.doc.descendants((node, pos) => void (node.attrs.attachmentId === id && (at = pos)))
    editor.view.dispatch(editor.state.tr.delete(at, at + 1))
    gate.resolve(null)
    await h.session.flushUploads()
    const reconcile = bridge.calls.find((c) => c.command === 'reconcile_note_attachments')
    expect(reconcile?.args).toEqual({ categoryId: NOTE, activeIds: [storedId(7)] })
  })

  it('fails the flush while a picture is in error, and a retry that succeeds lets it pass', async () => {
    let fail = true
    const h = open(rich(para(text('x'))), {}, async (command) => {
      if (command === 'begin_note_attachment_upload') return 'u1'
      if (command === 'finish_note_attachment_upload') {
        if (fail) throw new Error('磁盘已满')
        return { id: storedId(5), fileName: 'a.png', mimeType: 'image/png', width: 50, height: 50 }
      }
      return null
    })
    const [id] = h.session.insertImages([png('a.png')])
    await expect(h.session.flushUploads()).rejects.toThrow(FLUSH_UNSAVED_IMAGE)
    expect(h.limits.at(-1)!.message).toBe('磁盘已满')
    fail = false
    h.session.retryUpload(id!)
    await expect(h.session.flushUploads()).resolves.toBeUndefined()
  })

  it('drops a late upload result after closing and still reconciles the last document', async () => {
    const gate = deferred()
    const h = open(rich(para(image(3))), {}, uploadAnswers(gate.promise))
    h.session.insertImages([png('a.png')])
    const before = h.emitted.length
    h.session.destroy()
    gate.resolve(null)
    await settle()
    await settle()
    const reconciles = bridge.calls.filter((c) => c.command === 'reconcile_note_attachments')
    expect(reconciles.at(-1)!.args).toEqual({ categoryId: NOTE, activeIds: [storedId(3)] })
    expect(h.emitted).toHaveLength(before)
  })
})

describe('pictures of the note\'s own window', () => {
  afterEach(() => installNoteWindowHost(null))

  it('keeps the pictures its window finished but has not saved when the panel\'s editor reconciles', async () => {
    installNoteWindowHost({ flushAll: async () => {}, openNote: async () => {}, isOpen: () => true, finishedImages: (noteId) => (noteId === NOTE ? [storedId(9), storedId(3)] : [storedId(8)]) })
    const h = open(rich(para(image(3))))
    h.session.destroy()
    await settle()
    const reconciles = bridge.calls.filter((c) => c.command === 'reconcile_note_attachments')
    expect(reconciles.at(-1)!.args).toEqual({ categoryId: NOTE, activeIds: [storedId(3), storedId(9)] })
  })
})

describe('remark limit', () => {
  it('refuses a paste that would pass 5000 characters as a whole, and allows one that ends at 5000', () => {
    for (const [length, accepted] of [
      [5001, false],
      [5000, true],
    ] as const) {
      const h = open('abc', { remarkMode: true })
      h.session.editor.commands.setTextSelection(4)
      h.session.editor.view.pasteText('字'.repeat(length - 3))
      expect(h.session.editor.getText().length, `${length}`).toBe(accepted ? length : 3)
      session!.destroy()
    }
  })
})

describe('keyboard', () => {
  const press = (s: NoteEditorSession, key: string) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
    let handled = false
    s.editor.view.someProp('handleKeyDown', (f) => (handled = f(s.editor.view, event) || handled))
    return handled
  }

  it('turns "## word" into a level-2 heading followed by an empty paragraph on Enter', () => {
    const cases = [
      { line: '## word', doc: [{ type: 'heading', attrs: { level: 2 }, content: [text('word')] }, { type: 'paragraph' }] },
      { line: '＃ 全角', doc: [{ type: 'heading', attrs: { level: 1 }, content: [text('全角')] }, { type: 'paragraph' }] },
      { line: '####### seven', doc: null },
      { line: '##', doc: null },
    ]
    for (const { line, doc } of cases) {
      const h = open(line, { headingNavigation: true })
      h.session.editor.commands.setTextSelection(h.session.editor.state.doc.content.size - 1)
      press(h.session, 'Enter')
      if (doc) expect(h.session.editor.getJSON().content, line).toEqual(doc)
      else expect(h.session.editor.state.doc.child(0).type.name, line).toBe('paragraph')
      session!.destroy()
    }
  })

  it('deletes a file with Backspace after it as one step that a single undo restores', () => {
    const file = { type: 'editorFile', attrs: { fileId: 'f'.repeat(32), fileName: 'plan.pdf', extension: 'pdf', byteSize: 2048 } }
    const h = open(rich(para(text('see '), file)))
    const { editor } = h.session
    typeText(h.session, '')
    editor.commands.setTextSelection(editor.state.doc.content.size - 1)
    // A typed character just before must not fold into the same undo step as the deletion.
    editor.view.dispatch(editor.state.tr.insertText('x', 1))
    editor.commands.setTextSelection(editor.state.doc.content.size - 1)
    expect(press(h.session, 'Backspace')).toBe(true)
    expect(JSON.stringify(editor.getJSON())).not.toContain('editorFile')
    undo(editor.state, editor.view.dispatch)
    expect(editor.getJSON().content![0]!.content).toEqual([text('xsee '), file])
    void redo
  })
})

describe('Tab, ArrowDown and links', () => {
  const press = (s: NoteEditorSession, key: string, shiftKey = false) => {
    const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true })
    let handled = false
    s.editor.view.someProp('handleKeyDown', (f) => (handled = f(s.editor.view, event) || handled))
    return handled
  }

  it('indents list items, types a tab elsewhere, and outdents selected lines by a tab or four spaces', () => {
    const list = open(rich({ type: 'bulletList', content: [{ type: 'listItem', content: [para(text('one'))] }, { type: 'listItem', content: [para(text('two'))] }] }))
    list.session.editor.commands.setTextSelection(list.session.editor.state.doc.content.size - 4)
    press(list.session, 'Tab')
    const items = (list.session.editor.getJSON() as RichNode).content![0]!.content!
    expect(items).toHaveLength(1)
    expect(items[0]!.content![1]!.type).toBe('bulletList')
    session!.destroy()

    const plain = open('ab\n\tcd\n      ef')
    const { editor } = plain.session
    editor.commands.setTextSelection(2)
    press(plain.session, 'Tab')
    expect(editor.getText({ blockSeparator: '|' })).toBe('a\tb|\tcd|      ef')
    editor.commands.setTextSelection({ from: 1, to: editor.state.doc.content.size - 1 })
    press(plain.session, 'Tab', true)
    expect(editor.getText({ blockSeparator: '|' })).toBe('a\tb|cd|  ef')
  })

  it('adds a paragraph below a trailing table on ArrowDown at the very end', () => {
    const h = open(rich({ type: 'table', content: [{ type: 'tableRow', content: [{ type: 'tableCell', content: [para(text('x'))] }] }] }))
    const { editor } = h.session
    editor.commands.setTextSelection(editor.state.doc.content.size - 4)
    expect(press(h.session, 'ArrowDown')).toBe(true)
    expect(editor.state.doc.lastChild!.type.name).toBe('paragraph')
    expect(editor.state.selection.$from.parent.type.name).toBe('paragraph')
  })

  it('opens only web addresses, a "www." one as https', () => {
    const cases: [string, string | null][] = [
      ['https://example.org/a', 'https://example.org/a'],
      ['www.example.org', 'https://www.example.org/'],
      ['http://x.test', 'http://x.test/'],
      ['javascript:alert(1)', null],
      ['file:///etc/passwd', null],
      ['not a url', null],
    ]
    for (const [href, url] of cases) {
      if (url) expect(externalUrlOf(href), href).toBe(url)
      else expect(() => externalUrlOf(href), href).toThrow('仅允许打开 HTTP 或 HTTPS 网页')
    }
  })
})

describe('tables', () => {
  const cell = (value: string) => ({ type: 'tableCell', content: [para(text(value))] })
  const grid = () => rich({ type: 'table', content: [{ type: 'tableRow', content: [cell('a'), cell('b')] }, { type: 'tableRow', content: [cell('c'), cell('d')] }] })
  const cellPositions = (s: NoteEditorSession) => {
    const found: number[] = []
    s.editor.state.doc.descendants((node, pos) => void (node.type.name === 'tableCell' && found.push(pos)))
    return found
  }

  it('merges a 2×2 selection into one cell holding only the top-left content', () => {
    const h = open(grid())
    const cells = cellPositions(h.session)
    const { editor } = h.session
    editor.view.dispatch(editor.state.tr.setSelection(CellSelection.create(editor.state.doc, cells[0]!, cells[3]!)))
    expect(editor.commands.mergeCells()).toBe(true)
    const table = editor.getJSON().content![0]! as RichNode
    const merged = table.content![0]!.content!
    expect(merged).toHaveLength(1)
    expect(merged[0]!.attrs).toMatchObject({ colspan: 2, rowspan: 2 })
    expect(merged[0]!.content).toEqual([para(text('a'))])
  })

  it('clamps a dragged row to 25..1200 px and writes it once on release', () => {
    for (const [movement, stored] of [
      [3000, 1200],
      [-500, 25],
      [12.4, 52],
    ] as const) {
      const h = open(grid())
      const { editor } = h.session
      const rowPos = 1
      const drag = new RowResizeDrag(editor.view, rowPos, 40, 100)
      drag.move(100 + movement)
      expect(drag.finish()).toBe(true)
      expect(editor.state.doc.nodeAt(rowPos)!.attrs.rowHeight, `${movement}`).toBe(stored)
      session!.destroy()
    }
  })

  it('leaves the row alone when the document changed during the drag or nothing moved', () => {
    const h = open(grid())
    const { editor } = h.session
    const still = new RowResizeDrag(editor.view, 1, 40, 100)
    expect(still.finish()).toBe(false)
    const drag = new RowResizeDrag(editor.view, 1, 40, 100)
    drag.move(200)
    editor.view.dispatch(editor.state.tr.insertText('z', 4))
    expect(drag.finish()).toBe(false)
    expect(editor.state.doc.nodeAt(1)!.attrs.rowHeight).toBeNull()
  })
})

describe('malformed content', () => {
  it('shows a document the editor cannot hold as its stored text and writes nothing back', () => {
    const stored = 'zq-rich-note-v1:{"type":"doc","content":[{"type":"mystery","content":[{"type":"text","text":"keep me"}]}]}'
    const h = open(stored)
    expect(h.session.editor.getText()).toBe(stored)
    expect(h.emitted).toEqual([])
    h.session.contentChanged('zq-rich-note-v1:{"type":"doc","content":[{"type":"paragraph","content":[{"type":"bogus"}]}]}')
    expect(h.session.editor.getText()).toContain('"bogus"')
  })
})
