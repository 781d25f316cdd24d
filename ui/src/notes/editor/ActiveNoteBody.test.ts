import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import type { Editor } from '@tiptap/core'
import { createTestStore, noteRow, releaseTestStores } from '../../stores/app/testing'
import { parseRichNote } from '../../model/rich-note'
import ActiveNoteBody from './ActiveNoteBody.vue'
import RichNoteEditor from './RichNoteEditor.vue'

afterEach(() => {
  releaseTestStores()
  document.body.innerHTML = ''
})

describe('the active note in the panel', () => {
  it('writes what is typed into the note through the store and follows a switch to another note', async () => {
    const { store } = createTestStore({
      snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }, { ...noteRow('n1', 1), content: 'first line' }, { ...noteRow('n2', 2), content: 'other' }], settings: { activeCategoryId: 'n1' } },
    })
    await store.initialize()
    const wrapper = mount(ActiveNoteBody, { attachTo: document.body, global: { plugins: [getActivePinia()!] } })
    await flushPromises()
    const editor = (wrapper.findComponent(RichNoteEditor).vm as unknown as { editor: Editor }).editor
    expect(editor.getText()).toBe('first line')
    editor.view.dispatch(editor.state.tr.insertText('!', editor.state.doc.content.size - 1))
    const note = store.snapshot.categories.find((c) => c.id === 'n1')!
    expect(parseRichNote(note.content).content).toEqual([{ type: 'paragraph', content: [{ type: 'text', text: 'first line!' }] }])
    store.activateCategory('n2')
    await flushPromises()
    const next = (wrapper.findComponent(RichNoteEditor).vm as unknown as { editor: Editor }).editor
    expect(next.getText()).toBe('other')
    wrapper.unmount()
  })
})
