import { afterEach, describe, expect, it } from 'vitest'
import { Editor } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { noteEditorExtensions } from './schema'
import { foldingKey, noteSections } from './headings'

let editor: Editor | null = null
afterEach(() => editor?.destroy())

const h = (level: number, text: string) => ({ type: 'heading', attrs: { level }, content: [{ type: 'text', text }] })
const p = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] })

function open(content: unknown[]) {
  editor = new Editor({
    element: document.createElement('div'),
    extensions: noteEditorExtensions({ headingNavigation: true, remarkMode: () => false, onRemarkLimit: () => undefined, quota: () => ({ label: '便签', countLimit: 100, byteLimit: 1e9 }), onQuotaRefusal: () => undefined }),
    content: { type: 'doc', content } as never,
  })
  return editor
}
const hidden = (e: Editor) => [...e.view.dom.querySelectorAll('.note-heading-hidden')].map((n) => n.textContent!.replace(/[▾▸]/g, ''))
const states = (e: Editor) => [...e.view.dom.querySelectorAll('[data-note-fold-state]')].map((n) => n.getAttribute('data-note-fold-state'))

describe('heading sections', () => {
  it('nest by level and end at the next heading of the same or a higher level; a subheading is body', () => {
    const e = open([h(1, 'A'), p('a'), h(2, 'B'), p('b'), h(1, 'C'), h(3, '  ')])
    const sections = noteSections(e.state.doc)
    expect(sections.map((s) => [s.title, s.parent, s.end > s.bodyStart])).toEqual([
      ['A', null, true],
      ['B', 0, true],
      ['C', null, true],
      ['', 2, false],
    ])
    expect(sections[0]!.end).toBe(sections[2]!.pos)
    expect(sections[1]!.end).toBe(sections[2]!.pos)
  })

  it('folds a section, hides its body, and unfolds it again when the caret goes inside', () => {
    const e = open([h(1, 'A'), p('a'), h(2, 'B'), p('b'), h(1, 'C')])
    const [a] = noteSections(e.state.doc)
    e.view.dispatch(e.state.tr.setMeta(foldingKey, { toggle: a!.pos }))
    expect(hidden(e)).toEqual(['a', 'B', 'b'])
    expect(states(e)).toEqual(['closed', 'open', 'empty'])
    // Typing elsewhere keeps the fold; the fold positions follow the edit.
    e.view.dispatch(e.state.tr.insertText('zz', e.state.doc.content.size - 1))
    expect(hidden(e)).toEqual(['a', 'B', 'b'])
    e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, a!.bodyStart + 1)))
    expect(hidden(e)).toEqual([])
  })

  it('marks the heading chosen in the outline through edits and selection changes until told to stop', () => {
    const e = open([p('intro'), h(1, 'A'), p('a'), h(2, 'B'), p('b')])
    const [, b] = noteSections(e.state.doc)
    const marked = () => [...e.view.dom.querySelectorAll('.is-outline-jump-target')].map((n) => n.textContent!.replace(/[▾▸]/g, ''))
    e.view.dispatch(e.state.tr.setMeta(foldingKey, { jump: b!.pos }))
    expect(marked()).toEqual(['B'])
    e.view.dispatch(e.state.tr.insertText('新', 1))
    e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, 3)))
    expect(marked()).toEqual(['B'])
    e.view.dispatch(e.state.tr.setMeta(foldingKey, { jump: null }))
    expect(marked()).toEqual([])
  })

  it('moves the caret to the end of the heading when folding the section that holds it', () => {
    const e = open([h(1, 'Title'), p('body')])
    e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, 10)))
    e.view.dispatch(e.state.tr.setMeta(foldingKey, { all: true }))
    expect(e.state.selection.head).toBe(6)
    expect(hidden(e)).toEqual(['body'])
  })
})
