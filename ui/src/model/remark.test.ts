import { describe, expect, it } from 'vitest'
import { remarkDocumentForNotes, remarkPlainText, remarkSegments, serialiseRichNote, type RichNode } from './remark'

const fileId = 'a'.repeat(32)
const doc: RichNode = {
  type: 'doc',
  content: [
    { type: 'paragraph', content: [{ type: 'text', text: '见 ' }, { type: 'noteReference', attrs: { noteId: 'n1', label: '周报' } }] },
    { type: 'paragraph' },
    { type: 'paragraph', content: [{ type: 'editorFile', attrs: { fileId, fileName: 'plan\n.pdf' } }] },
  ],
}

describe('remarks', () => {
  it('reads the plain text without object marks and blank lines', () => {
    expect(remarkPlainText(serialiseRichNote(doc))).toBe('见 周报')
    expect(remarkPlainText('  plain \n\n text ')).toBe('plain \n text')
  })

  it('builds link and file segments when the notes match the document', () => {
    expect(remarkSegments(serialiseRichNote(doc), '见 周报')).toEqual([
      { kind: 'text', text: '见 ' },
      { kind: 'link', text: '周报', link: { noteId: 'n1', label: '周报', from: 2, to: 4 } },
      { kind: 'text', text: '\n' },
      { kind: 'file', id: fileId, name: 'plan .pdf' },
    ])
  })

  it('shows changed notes as text followed by the files', () => {
    expect(remarkSegments(serialiseRichNote(doc), '改过了')).toEqual([
      { kind: 'text', text: '改过了' },
      { kind: 'file', id: fileId, name: 'plan .pdf' },
    ])
    expect(remarkSegments(null, '')).toEqual([])
  })

  it('keeps the document when its text equals the notes and rebuilds it otherwise, keeping its files', () => {
    expect(remarkDocumentForNotes(serialiseRichNote(doc), '见 周报')).toEqual(doc)
    const rebuilt = remarkDocumentForNotes(serialiseRichNote(doc), '新的备注')
    expect(rebuilt.content![0]).toEqual({ type: 'paragraph', content: [{ type: 'text', text: '新的备注' }] })
    expect(rebuilt.content!.at(-1)!.content![0]!.type).toBe('editorFile')
  })

  it('makes a document with image nodes from notes without one', () => {
    const made = remarkDocumentForNotes(null, '图', [{ attachmentId: 'i', fileName: 'a.png', mimeType: 'image/png', naturalWidth: 10, naturalHeight: 20 }])
    expect(made.content!.at(-1)!.content![0]).toEqual({
      type: 'noteImage',
      attrs: { attachmentId: 'i', fileName: 'a.png', mimeType: 'image/png', naturalWidth: 10, naturalHeight: 20, alt: 'a.png', width: 96 },
    })
  })
})

describe('stored remarks', () => {
  // A remark saved while a picture uploads must not carry the pending node or its local address.
  it('leaves pending pictures and editing attributes out of the stored text', () => {
    const id = 'c'.repeat(32)
    const remark: RichNode = {
      type: 'doc',
      content: [{ type: 'paragraph', content: [{ type: 'noteImage', attrs: { attachmentId: 'pending-1', src: 'blob:a' } }, { type: 'noteImage', attrs: { attachmentId: id, src: 'blob:b', status: 'ready' } }] }],
    }
    expect(serialiseRichNote(remark)).toBe(`zq-rich-note-v1:{"type":"doc","content":[{"type":"paragraph","content":[{"type":"noteImage","attrs":{"attachmentId":"${id}"}}]}]}`)
  })
})
