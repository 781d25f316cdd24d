import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import type { Editor } from '@tiptap/core'
import { serializeRichNote, type RichNode } from '../../model/rich-note'
import { createTestStore, releaseTestStores } from '../../stores/app/testing'
import RichNoteEditor from './RichNoteEditor.vue'

const NOTE = 'b0c1d2e3-f4a5-4b6c-8d7e-9f0a1b2c3d4e'
let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  releaseTestStores()
  document.body.innerHTML = ''
})

const rich = (...content: RichNode[]) => serializeRichNote({ type: 'doc', content })
async function mountEditor(content: string, props: Record<string, unknown> = {}, answer?: (command: string, args: unknown) => unknown) {
  const test = createTestStore({ answer })
  wrapper = mount(RichNoteEditor, { props: { categoryId: NOTE, content, ...props }, attachTo: document.body, global: { plugins: [getActivePinia()!] } })
  await flushPromises()
  return { wrapper, bridge: test.bridge, editor: (wrapper.vm as unknown as { editor: Editor }).editor }
}

describe('checkbox items', () => {
  const tasks = rich({ type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [{ type: 'paragraph', content: [{ type: 'text', text: 'buy milk' }] }] }] })

  it('checks the item in an editable note and snaps back in a read-only one', async () => {
    for (const readOnly of [false, true]) {
      const { wrapper: w, editor } = await mountEditor(tasks, { readOnly })
      const box = w.find<HTMLInputElement>('input[type="checkbox"]')
      expect(box.attributes('aria-label')).toBe('复选框列表项')
      const described = document.getElementById(box.attributes('aria-describedby')!)
      expect(described?.textContent).toBe('buy milk')
      box.element.checked = true
      await box.trigger('change')
      expect(editor.state.doc.firstChild!.firstChild!.attrs.checked, `readOnly ${readOnly}`).toBe(!readOnly)
      expect(box.element.checked).toBe(!readOnly)
      w.unmount()
      wrapper = null
    }
  })
})

describe('attached files', () => {
  const file = (extension: string): RichNode => ({ type: 'editorFile', attrs: { fileId: 'a'.repeat(32), fileName: `plan.${extension}`, extension, byteSize: 1536 } })

  it('shows name and size, and offers opening only for the openable extensions', async () => {
    for (const [extension, openable] of [
      ['pdf', true],
      ['exe', false],
    ] as const) {
      const { wrapper: w } = await mountEditor(rich({ type: 'paragraph', content: [file(extension)] }))
      expect(w.find('.editor-file-name').text()).toBe(`plan.${extension}`)
      expect(w.find('.editor-file-size').text()).toBe('1.5 KB')
      await w.find('.editor-file-line').trigger('mouseenter')
      const [open, save] = w.findAll('.editor-file-strip button')
      expect(open!.attributes('disabled') === undefined, extension).toBe(openable)
      expect(open!.attributes('title')).toBe(openable ? '打开' : '另存后使用本机软件打开')
      expect(save!.attributes('disabled')).toBeUndefined()
      w.unmount()
      wrapper = null
    }
  })

  it('saves through the note owner and shows a failure under the line without "Error: "', async () => {
    const { wrapper: w, bridge } = await mountEditor(rich({ type: 'paragraph', content: [file('pdf')] }), {}, (command) => {
      if (command === 'save_editor_file_as') throw new Error('Error: 磁盘不可写')
      return null
    })
    await w.find('.editor-file-line').trigger('mouseenter')
    await w.findAll('.editor-file-strip button')[1]!.trigger('click')
    await flushPromises()
    expect(bridge.calls.find((c) => c.command === 'save_editor_file_as')?.args).toEqual({ owner: { kind: 'note', id: NOTE }, id: 'a'.repeat(32) })
    expect(w.find('.editor-file-error').text()).toBe('磁盘不可写')
    expect(document.querySelector('.editor-native-picker-guard')).toBeNull()
  })
})

describe('pictures', () => {
  it('tells a pending, an invalid and a failed picture apart', async () => {
    const image = (attrs: Record<string, unknown>): RichNode => ({ type: 'noteImage', attrs })
    const { editor, wrapper: w } = await mountEditor(rich({ type: 'paragraph', content: [{ type: 'text', text: 'x' }] }))
    editor.commands.insertContent([
      image({ attachmentId: 'pending-1', status: 'uploading' }),
      image({ attachmentId: 'pending-2' }),
      image({ attachmentId: 'not-an-id' }),
      image({ attachmentId: 'pending-3', status: 'error', error: '' }),
    ] as never)
    await flushPromises()
    const texts = w.findAll('.note-image-frame').map((frame) => frame.text().replace(/\s+/g, ' ').trim())
    expect(texts).toEqual(['正在保存图片…', '图片保存未完成，请删除后重新粘贴', '图片数据无效', '图片保存失败重试删除'])
  })

  it('raises a retry for a failed upload from its button', async () => {
    const { editor, wrapper: w } = await mountEditor(rich({ type: 'paragraph' }))
    editor.commands.insertContent({ type: 'noteImage', attrs: { attachmentId: 'pending-9', status: 'error', error: '网络错误' } } as never)
    await flushPromises()
    const seen: unknown[] = []
    ;(w.element as HTMLElement).addEventListener('note-image-retry', (event: Event) => seen.push((event as CustomEvent).detail))
    await w.find('.note-image-error button').trigger('click')
    expect(seen).toEqual(['pending-9'])
  })
})

describe('marks over the text', () => {
  it('marks every case-insensitive hit, a reference as a whole, counting from the index base', async () => {
    const content = rich({
      type: 'paragraph',
      content: [
        { type: 'text', text: 'Plan the plan; ' },
        { type: 'noteReference', attrs: { noteId: 'n1', kind: null, entryId: null, label: '@Planning', followTitle: false } },
      ],
    })
    const { wrapper: w } = await mountEditor(content, { searchKeyword: 'plan', searchIndexBase: 3, searchActiveIndex: 4 })
    const marks = w.findAll('.todo-editor-search-mark')
    expect(marks.map((m) => [m.text(), m.attributes('data-search-index'), m.classes('is-active')])).toEqual([
      ['Plan', '3', false],
      ['plan', '4', true],
      ['@Planning', '5', false],
    ])
    await w.setProps({ searchKeyword: '' })
    expect(w.findAll('.todo-editor-search-mark')).toHaveLength(0)
  })

  it('shows one button before the text of each generated to-do, ✓ when done, that opens it', async () => {
    const sourced = (text: string, todoId: string) => ({ type: 'text', text, marks: [{ type: 'todoSource', attrs: { todoId } }] })
    const opened: string[] = []
    const content = rich({ type: 'paragraph', content: [sourced('call ', 't1'), { type: 'text', text: 'and ' }, sourced('mail', 't2'), sourced(' ok', 't1')] })
    const { wrapper: w } = await mountEditor(content, { generatedTodos: [{ id: 't1', isDone: false }, { id: 't2', isDone: true }], openGeneratedTodo: (id: string) => opened.push(id) })
    const buttons = w.findAll('.note-generated-todo-button')
    expect(buttons.map((b) => [b.text(), b.attributes('aria-label')])).toEqual([
      ['○', '打开生成的待办'],
      ['✓', '打开已完成待办'],
    ])
    expect(w.findAll('.note-generated-todo-text').map((t) => t.element.textContent)).toEqual(['call ', 'mail', ' ok'])
    await buttons[1]!.trigger('click')
    expect(opened).toEqual(['t2'])
  })
})

describe('selecting a node view', () => {
  it('follows node selections, a text range over it and the caret leaving it', async () => {
    const file: RichNode = { type: 'editorFile', attrs: { fileId: 'b'.repeat(32), fileName: 'plan.pdf', extension: 'pdf', byteSize: 10 } }
    const { wrapper: w, editor } = await mountEditor(rich({ type: 'paragraph', content: [{ type: 'text', text: 'ab' }, file, { type: 'text', text: 'cd' }] }))
    const view = () => w.find('[data-node-view-wrapper]').classes()
    // The file sits at 3: "ab" fills 1..3 inside the paragraph.
    editor.commands.setNodeSelection(3)
    await flushPromises()
    expect(view()).toContain('ProseMirror-selectednode')
    editor.commands.setTextSelection(2)
    await flushPromises()
    expect(view()).not.toContain('ProseMirror-selectednode')
    editor.commands.setTextSelection({ from: 1, to: 6 })
    await flushPromises()
    expect(view()).toContain('ProseMirror-selectednode')
    editor.commands.setTextSelection(6)
    await flushPromises()
    expect(view()).not.toContain('ProseMirror-selectednode')
  })
})
