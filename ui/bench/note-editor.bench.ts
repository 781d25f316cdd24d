// The rich note editor over long notes (a picture every 20 paragraphs, a reference every 10, a table
// every 200): time to a ready editor and to one typed character in the middle, against the same
// document's HTML set into a plain element. The goal is linear growth between the two sizes.
// Run: npx vitest run --config bench/vitest.config.ts bench/note-editor.bench.ts
import { it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { Editor } from '@tiptap/core'
import { createPinia, setActivePinia } from 'pinia'
import { noteImageIdsOf, renderNoteHtml, serializeRichNote, type RichNode } from '../src/model/rich-note'
import RichNoteEditor from '../src/notes/editor/RichNoteEditor.vue'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!

function longNote(paragraphs: number): RichNode {
  const content: RichNode[] = []
  for (let i = 0; i < paragraphs; i++) {
    if (i % 200 === 199) {
      const cell = (text: string): RichNode => ({ type: 'tableCell', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })
      content.push({ type: 'table', content: [0, 1].map((r) => ({ type: 'tableRow', content: [cell(`r${r}a`), cell(`r${r}b`)] })) })
      continue
    }
    if (i % 50 === 0) content.push({ type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: `第 ${i} 节` }] })
    const inline: RichNode[] = [{ type: 'text', text: `第 ${i} 段：今天整理了需要跟进的事项和一些想法。` }]
    if (i % 10 === 0) inline.push({ type: 'noteReference', attrs: { noteId: `note-${i}`, kind: null, entryId: null, label: `@便签${i}`, followTitle: false } })
    if (i % 20 === 0) inline.push({ type: 'noteImage', attrs: { attachmentId: (i + 1).toString(16).padStart(32, '0'), width: 96, naturalWidth: 400, naturalHeight: 300, byteSize: 1000 } })
    content.push({ type: 'paragraph', content: inline })
  }
  return { type: 'doc', content }
}

const pinia = createPinia()

function measure(paragraphs: number) {
  const doc = longNote(paragraphs)
  const content = serializeRichNote(doc)
  const host = document.createElement('div')
  document.body.append(host)
  const readyStart = performance.now()
  const wrapper = mount(RichNoteEditor, { props: { categoryId: 'bench', content, headingNavigation: true, liveContent: true }, attachTo: host, global: { plugins: [pinia] } })
  const editor = (wrapper.vm as unknown as { editor: Editor }).editor
  const ready = performance.now() - readyStart
  const middle = Math.floor(editor.state.doc.content.size / 2)
  const typing: number[] = []
  for (let i = 0; i < 20; i++) {
    const start = performance.now()
    editor.view.dispatch(editor.state.tr.insertText('字', middle))
    typing.push(performance.now() - start)
  }
  wrapper.unmount()
  host.remove()
  const pictures = new Map(noteImageIdsOf(doc).map((id) => [id, 'data:image/png;base64,iVBORw0KGgo=']))
  const plain = document.createElement('div')
  const baselineStart = performance.now()
  plain.innerHTML = renderNoteHtml(doc, pictures)
  document.body.append(plain)
  const baseline = performance.now() - baselineStart
  plain.remove()
  return { ready, typed: median(typing), baseline }
}

it('long notes open and type in linear time', async () => {
  setActivePinia(pinia)
  measure(200)
  await flushPromises()
  const small = measure(2000)
  const large = measure(10000)
  for (const [size, result] of [
    [2000, small],
    [10000, large],
  ] as const)
    console.log(`${size} paragraphs: ready ${result.ready.toFixed(1)} ms, one character ${result.typed.toFixed(2)} ms, HTML baseline ${result.baseline.toFixed(1)} ms`)
  console.log(`ratio 10000/2000: ready ${(large.ready / small.ready).toFixed(2)}x, character ${(large.typed / small.typed).toFixed(2)}x, baseline ${(large.baseline / small.baseline).toFixed(2)}x (linear is 5x)`)
})
