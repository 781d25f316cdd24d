import { describe, expect, it } from 'vitest'
import { documentPlainText, noteImageIdsOf, parseRichNote, richNoteOfBlocks, serializeRichNote, storedBlockText, type RichNode } from './document'
import { richNotePlainText } from './timeline'

const P = 'zq-rich-note-v1:'
const id = 'ab'.repeat(16)
const image = (attachmentId: string, extra: Record<string, unknown> = {}): RichNode => ({ type: 'noteImage', attrs: { attachmentId, byteSize: 3, ...extra } })
const file = (fileId: string): RichNode => ({ type: 'editorFile', attrs: { fileId, fileName: 'a.pdf', extension: 'pdf', byteSize: 9 } })
const stored = (doc: unknown) => `${P}${JSON.stringify(doc)}`

describe('parsing a stored string', () => {
  const cases: [name: string, text: string, expected: RichNode][] = [
    ['an empty string', '', { type: 'doc', content: [{ type: 'paragraph' }] }],
    [
      'two lines around an empty one',
      'a\n\nb',
      { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'a' }] }, { type: 'paragraph' }, { type: 'paragraph', content: [{ type: 'text', text: 'b' }] }] },
    ],
    ['malformed JSON, read as its own text', `${P}{"type":`, { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: `${P}{"type":` }] }] }],
    ['a root that is no doc', stored({ type: 'paragraph' }), { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: `${P}{"type":"paragraph"}` }] }] }],
    ['a doc whose content is no array', stored({ type: 'doc', content: {} }), { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: `${P}{"type":"doc","content":{}}` }] }] }],
    ['the prefix in another case is plain text', 'ZQ-RICH-NOTE-V1:{}', { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'ZQ-RICH-NOTE-V1:{}' }] }] }],
    ['a doc without content', stored({ type: 'doc' }), { type: 'doc', content: [{ type: 'paragraph' }] }],
    ['a lone image', stored({ type: 'doc', content: [image(id)] }), { type: 'doc', content: [{ type: 'paragraph', content: [image(id), { type: 'text', text: ' ' }] }] }],
    ['a pending image only', stored({ type: 'doc', content: [image('pending-1')] }), { type: 'doc', content: [{ type: 'paragraph' }] }],
    [
      'a pending image deep in a list',
      stored({ type: 'doc', content: [{ type: 'bulletList', content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [image('pending-x'), { type: 'text', text: 'k' }] }] }] }] }),
      { type: 'doc', content: [{ type: 'bulletList', content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'k' }] }] }] }] },
    ],
    [
      'files directly in the doc, a list item and a cell',
      stored({ type: 'doc', content: [file('f1'), { type: 'listItem', content: [file('f2')] }, { type: 'tableCell', content: [file('f3')] }] }),
      {
        type: 'doc',
        content: [
          { type: 'paragraph', content: [file('f1')] },
          { type: 'listItem', content: [{ type: 'paragraph', content: [file('f2')] }] },
          { type: 'tableCell', content: [{ type: 'paragraph', content: [file('f3')] }] },
        ],
      },
    ],
    ['a file inside a paragraph stays', stored({ type: 'doc', content: [{ type: 'paragraph', content: [file('f')] }] }), { type: 'doc', content: [{ type: 'paragraph', content: [file('f')] }] }],
  ]
  it.each(cases)('%s', (_name, text, expected) => {
    expect(parseRichNote(text)).toEqual(expected)
  })
})

describe('serialising a document', () => {
  const cases: [name: string, doc: RichNode, expected: string][] = [
    ['the document of an empty string', parseRichNote(''), `${P}{"type":"doc","content":[{"type":"paragraph"}]}`],
    ['an empty root', { type: 'doc', content: [] }, `${P}{"type":"doc","content":[{"type":"paragraph"}]}`],
    ['a root left empty by a pending image', { type: 'doc', content: [image('pending-7')] }, `${P}{"type":"doc","content":[{"type":"paragraph"}]}`],
    [
      'editing attributes of a picture dropped, attribute order kept',
      { type: 'doc', content: [{ type: 'paragraph', content: [image(id, { src: 'blob:x', status: 'ready', width: 96 })] }] },
      `${P}{"type":"doc","content":[{"type":"paragraph","content":[{"type":"noteImage","attrs":{"attachmentId":"${id}","byteSize":3,"width":96}}]}]}`,
    ],
    [
      'a paragraph emptied by a pending picture loses its content',
      { type: 'doc', content: [{ type: 'paragraph', content: [image('pending-1', { src: 'blob:y' })] }, { type: 'paragraph', content: [] }] },
      `${P}{"type":"doc","content":[{"type":"paragraph"},{"type":"paragraph"}]}`,
    ],
    [
      'marks and unknown members travel as written',
      { type: 'doc', content: [{ type: 'paragraph', attrs: { textAlign: 'center' }, content: [{ type: 'text', text: '"粗"', marks: [{ type: 'bold' }, { type: 'textStyle', attrs: { color: '#f00', fontSize: '16px' } }] }] }] },
      `${P}{"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":"center"},"content":[{"type":"text","text":"\\"粗\\"","marks":[{"type":"bold"},{"type":"textStyle","attrs":{"color":"#f00","fontSize":"16px"}}]}]}]}`,
    ],
  ]
  it.each(cases)('%s', (_name, doc, expected) => {
    expect(serializeRichNote(doc)).toBe(expected)
    // Block by block, as the editor writes it, the same text.
    expect(richNoteOfBlocks((doc.content ?? []).map(storedBlockText).filter(Boolean))).toBe(expected)
  })

  it('leaves the document it was given unchanged', () => {
    const doc: RichNode = { type: 'doc', content: [{ type: 'paragraph', content: [image(id, { src: 'blob:x' }), image('pending-2')] }] }
    const before = JSON.stringify(doc)
    serializeRichNote(doc)
    expect(JSON.stringify(doc)).toBe(before)
  })

  it('reads back what it wrote', () => {
    const text = `${P}{"type":"doc","content":[{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"标题"}]},{"type":"paragraph","content":[{"type":"noteImage","attrs":{"attachmentId":"${id}"}},{"type":"text","text":" "}]}]}`
    expect(serializeRichNote(parseRichNote(text))).toBe(text)
  })
})

describe('the readable text', () => {
  const doc = (...content: RichNode[]) => stored({ type: 'doc', content })
  const para = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
  const text = (t: string): RichNode => ({ type: 'text', text: t })
  const cases: [name: string, stored: string, expected: string][] = [
    ['plain text is itself, trimmed', '  hello\nworld  ', 'hello\nworld'],
    ['paragraphs and a hard break', doc(para(text('a'), { type: 'hardBreak' }, text('b')), para(text('c'))), 'a\nb\nc'],
    ['a reference gives its label, a picture nothing', doc(para(text('见'), { type: 'noteReference', attrs: { noteId: 'n', label: '@周报' } }, image(id))), '见@周报'],
    ['a rule between paragraphs', doc(para(text('a')), { type: 'horizontalRule' }, para(text('b'))), 'a\n\n---\nb'],
    ['runs of empty paragraphs become one empty line', doc(para(text('a')), para(), para(), para(), para(text('b'))), 'a\n\nb'],
    ['list items and task items end their lines', doc({ type: 'taskList', content: [{ type: 'taskItem', content: [para(text('x'))] }, { type: 'taskItem', content: [para(text('y'))] }] }), 'x\n\ny'],
  ]
  it.each(cases)('%s', (_name, input, expected) => {
    expect(richNotePlainText(input)).toBe(expected)
  })

  it('collects stored picture ids once, in order, and no pending or malformed ones', () => {
    const other = 'CD'.repeat(16)
    const tree: RichNode = { type: 'doc', content: [para(image(other), image(id)), para(image(other), image('pending-1'), image('x'.repeat(32)), image(id.slice(1)))] }
    expect(noteImageIdsOf(tree)).toEqual([other, id])
    expect(documentPlainText(tree)).toBe('')
  })
})
