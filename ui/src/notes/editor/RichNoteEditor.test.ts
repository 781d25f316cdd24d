import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { TextSelection } from '@tiptap/pm/state'
import { getActivePinia } from 'pinia'
import { serializeRichNote, type RichNode } from '../../model/rich-note'
import { createTestStore, releaseTestStores } from '../../stores/app/testing'
import RichNoteEditor from './RichNoteEditor.vue'
import { imageFrameWidth, resizedFrameWidth, storedImageWidth, uploadedImageWidth } from './image-width'
import { mentionQuery, type ReferenceChoice } from './mentions'

const NOTE = '3f2b7c1a-8d4e-4a6b-9c0d-1e2f3a4b5c6d'
let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  releaseTestStores()
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

const rich = (...content: RichNode[]) => serializeRichNote({ type: 'doc', content })
async function mountEditor(props: Record<string, unknown>) {
  createTestStore()
  wrapper = mount(RichNoteEditor, { props: { categoryId: NOTE, ...props }, attachTo: document.body, global: { plugins: [getActivePinia()!] } })
  await flushPromises()
  return wrapper
}
const editorOf = (w: VueWrapper) => (w.vm as unknown as { editor: import('@tiptap/core').Editor }).editor

describe('picture frame width', () => {
  it('follows the stored width, the upload state and the natural width', () => {
    const cases: [Record<string, unknown>, number][] = [
      [{ width: null, naturalWidth: 50 }, 96],
      [{ width: null, naturalWidth: 1000 }, 300],
      [{ width: null, naturalWidth: null }, 220],
      [{ width: 140, naturalWidth: 1000 }, 140],
      [{ width: null, naturalWidth: 1000, status: 'uploading' }, 96],
      [{ width: 0, naturalWidth: 180 }, 180],
    ]
    for (const [attrs, width] of cases) expect(imageFrameWidth(attrs), JSON.stringify(attrs)).toBe(width)
  })

  it('stops resizing at 96 × the reading unit and at the editor width, and stores unit-free pixels', () => {
    expect(resizedFrameWidth(200, -500, 600, 1.25)).toBe(120)
    expect(resizedFrameWidth(200, 900, 600, 1.25)).toBe(600)
    expect(resizedFrameWidth(200, 50, 600, 1)).toBe(250)
    expect(storedImageWidth(120, 1.25)).toBe(96)
    expect(uploadedImageWidth(400, 200)).toBe(96)
    expect(uploadedImageWidth(100, 400)).toBe(24)
    expect(uploadedImageWidth(30, 20)).toBe(30)
  })

  it('shows in the note at those widths', async () => {
    const image = (n: number, naturalWidth: number): RichNode => ({ type: 'noteImage', attrs: { attachmentId: String(n).repeat(32), naturalWidth, width: null } })
    const w = await mountEditor({ content: rich({ type: 'paragraph', content: [image(1, 50), image(2, 1000)] }) })
    const widths = [...(w.element as HTMLElement).querySelectorAll<HTMLElement>('.note-image-frame')].map((frame) => frame.style.width)
    expect(widths).toEqual(['calc(96px * var(--reading-unit, 1))', 'calc(300px * var(--reading-unit, 1))'])
  })
})

describe('RichNoteEditor', () => {
  it('makes no editor for a timeline and never writes over it', async () => {
    const timeline = 'zq-timeline-v1:{"version":1,"entries":[]}'
    const w = await mountEditor({ content: timeline, liveContent: true })
    expect(w.find('.ProseMirror').exists()).toBe(false)
    await w.setProps({ content: timeline + ' ' })
    w.unmount()
    wrapper = null
    expect(w.emitted('update:content')).toBeUndefined()
  })

  it('registers its flush with the store, which refuses leaving while a picture is unsaved', async () => {
    const pending: RichNode = { type: 'noteImage', attrs: { attachmentId: 'pending-1', status: 'error', error: '失败' } }
    const { store } = createTestStore()
    wrapper = mount(RichNoteEditor, { props: { categoryId: NOTE, content: rich({ type: 'paragraph' }) }, attachTo: document.body, global: { plugins: [getActivePinia()!] } })
    await flushPromises()
    const editor = editorOf(wrapper)
    editor.commands.insertContent(pending as never)
    expect(await store.flushPendingNoteUploads()).toBe(false)
    expect(store.lastError).toBe('便签图片尚未保存，请在便签中重试上传后再离开')
  })

  it('opens the reference picker for "@" after 的 but not after a Latin letter, and inserts the chosen reference', async () => {
    const openReferencePicker = vi.fn(async (): Promise<ReferenceChoice | null> => ({ kind: 'note', id: 'n-42', title: '周报' }))
    const w = await mountEditor({ content: rich({ type: 'paragraph' }), noteReferences: { openReferencePicker } })
    const editor = editorOf(w)
    editor.view.dom.focus()
    await flushPromises()
    expect(editor.isFocused).toBe(true)
    editor.view.dispatch(editor.state.tr.insertText('mail a@'))
    expect(openReferencePicker).not.toHaveBeenCalled()
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 1)).insertText('', 1, editor.state.doc.content.size - 1))
    editor.view.dispatch(editor.state.tr.insertText('看的@周'))
    expect(openReferencePicker).toHaveBeenLastCalledWith('周', expect.anything())
    await flushPromises()
    const paragraph = editor.getJSON().content![0]!
    expect(paragraph.content).toEqual([
      { type: 'text', text: '看的' },
      { type: 'noteReference', attrs: { noteId: 'n-42', kind: null, entryId: null, label: '周报', followTitle: true } },
    ])
  })
})

describe('right click', () => {
  it('opens the editor menu in context mode, whose bold applies to the kept selection', async () => {
    const w = await mountEditor({ content: rich({ type: 'paragraph', content: [{ type: 'text', text: 'hello world' }] }) })
    const editor = editorOf(w)
    editor.commands.setTextSelection({ from: 1, to: 6 })
    await w.find('.ProseMirror').trigger('contextmenu', { clientX: 10, clientY: 10 })
    const menu = w.find('.editor-insert-menu.is-context')
    expect(menu.exists()).toBe(true)
    await menu.findAll('button').find((b) => b.text() === '加粗')!.trigger('click')
    expect(w.find('.editor-insert-menu').exists()).toBe(false)
    expect(editor.getJSON().content![0]!.content![0]).toEqual({ type: 'text', text: 'hello', marks: [{ type: 'bold' }] })
  })
})

describe('references in the text', () => {
  const reference = { type: 'noteReference', attrs: { noteId: 'n-7', kind: null, entryId: null, label: '@计划', followTitle: false } }

  it('asks the picker for fresh titles when the note holds references, and opens a clicked one', async () => {
    const activateReference = vi.fn()
    const refreshTargets = vi.fn()
    const picker = { openReferencePicker: async () => null, activateReference, refreshTargets }
    const w = await mountEditor({ content: rich({ type: 'paragraph', content: [{ type: 'text', text: '见 ' }, reference] }), noteReferences: picker })
    expect(refreshTargets).toHaveBeenCalledTimes(1)
    const element = w.find('[data-note-reference]')
    const editor = editorOf(w)
    expect(activateReference).not.toHaveBeenCalled()
    const event = new MouseEvent('click', { bubbles: true })
    Object.defineProperty(event, 'target', { value: element.element })
    editor.view.someProp('handleClick', (f) => f(editor.view, 0, event))
    expect(activateReference).toHaveBeenCalledWith(reference.attrs)
  })

  it('refuses a mention that would take a remark past 5000 characters', async () => {
    const picker = { openReferencePicker: async (): Promise<ReferenceChoice | null> => ({ kind: 'todo', id: 't-1', title: '很长的标题' }) }
    const w = await mountEditor({ content: 'x'.repeat(4997), remarkMode: true, noteReferences: picker })
    const editor = editorOf(w)
    editor.view.dom.focus()
    await flushPromises()
    editor.commands.setTextSelection(editor.state.doc.content.size - 1)
    editor.view.dispatch(editor.state.tr.insertText(' @'))
    await flushPromises()
    expect(editor.getText()).toBe('x'.repeat(4997) + ' @')
    expect(w.find('.rich-note-message').text()).toBe('插入后会超过详情备注字数上限')
  })
})

describe('mention rule', () => {
  it('needs a marker that does not follow a Latin letter, digit or address character', () => {
    const cases: [string, string | null][] = [
      ['a@', null],
      ['的@', ''],
      ['@周报', '周报'],
      ['x ＠ab', 'ab'],
      ['me.@x', null],
      ['a/@x', null],
      ['@a b', null],
      ['@' + 'x'.repeat(32), 'x'.repeat(32)],
      ['@' + 'x'.repeat(33), null],
      ['@周，', null],
    ]
    for (const [text, query] of cases) expect(mentionQuery(text)?.query ?? null, text).toBe(query)
  })
})

describe('the outline', () => {
  const heading = (text: string): RichNode => ({ type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text }] })
  const paragraph = (text: string): RichNode => ({ type: 'paragraph', content: [{ type: 'text', text }] })

  it('gives a heading near the end room to reach the top, and takes it back once scrolled away', async () => {
    const w = await mountEditor({ content: rich(heading('开头'), paragraph('a'), heading('结尾'), paragraph('b')), headingNavigation: true })
    const box = w.find('.rich-note-surface').element as HTMLElement
    // Where things sit: the end heading 900 px down the content, whatever element draws it.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this === box ? 0 : this.textContent?.includes('结尾') ? 900 - box.scrollTop : 10 - box.scrollTop
      return new DOMRect(0, top, 300, 20)
    })
    vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(() => {})
    Object.defineProperty(box, 'clientHeight', { configurable: true, value: 300 })
    Object.defineProperty(box, 'scrollTop', { configurable: true, writable: true, value: 0 })
    Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => 1000 + (parseFloat(box.style.getPropertyValue('--note-outline-scroll-tail')) || 0) })
    const outline = w.findComponent({ name: 'NoteOutline' })
    outline.vm.$emit('choose', 1)
    await flushPromises()
    expect(box.style.getPropertyValue('--note-outline-scroll-tail')).toBe('200px')
    // A heading with room enough below needs none.
    outline.vm.$emit('choose', 0)
    await flushPromises()
    expect(box.style.getPropertyValue('--note-outline-scroll-tail')).toBe('')
    outline.vm.$emit('choose', 1)
    await flushPromises()
    expect(box.style.getPropertyValue('--note-outline-scroll-tail')).toBe('200px')
    box.scrollTop = 900
    await w.find('.rich-note-surface').trigger('scroll')
    expect(box.style.getPropertyValue('--note-outline-scroll-tail')).toBe('200px')
    box.scrollTop = 100
    await w.find('.rich-note-surface').trigger('scroll')
    expect(box.style.getPropertyValue('--note-outline-scroll-tail')).toBe('')
  })
})
