import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { TextSelection } from '@tiptap/pm/state'
import { serializeRichNote, type RichNode } from '../../../model/rich-note'
import { NoteEditorSession } from '../session'
import NoteFormatToolbar from './NoteFormatToolbar.vue'
import { applyBrush, applyLink, captureFormat, clearNoteFormatting, LINK_NEEDS_SELECTION } from './format'
import { HIGHLIGHT_COLORS, TEXT_COLORS, BASE_PALETTE, CELL_BACKGROUNDS } from '../../../editor/text-options'
import { palettePlacement, toolbarPlacement, usableArea } from './placement'
import { trackListeners } from '../../../testing/listeners'

const rich = (...content: RichNode[]) => serializeRichNote({ type: 'doc', content })
const para = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
const text = (value: string, marks?: RichNode['marks']): RichNode => (marks ? { type: 'text', text: value, marks } : { type: 'text', text: value })

let session: NoteEditorSession | null = null
let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  session?.destroy()
  session = null
  document.body.innerHTML = ''
})

function editorWith(...content: RichNode[]) {
  session = new NoteEditorSession({
    categoryId: 'n1',
    content: rich(...content),
    element: document.createElement('div'),
    onContent: () => undefined,
    onLimit: () => undefined,
    onMessage: () => undefined,
    onConflict: () => undefined,
  })
  return session.editor
}
const select = (editor: ReturnType<typeof editorWith>, from: number, to = from) => editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)))

describe('toolbar placement', () => {
  const area = { left: 8, top: 8, right: 392, bottom: 592 }
  const toggleAt = (left: number) => ({ left, top: 40, right: left + 24, bottom: 64 })
  it.each([
    ['120 px left of the toggle: the area width up to 280, below the toggle', toggleAt(8 + 8 + 120), 200, { left: 112, top: 70, width: 280, maxHeight: 522, beside: false }],
    ['room on the left and above: ends 8 px left of the toggle, bottoms aligned', toggleAt(8 + 8 + 200), 40, { left: 8, top: 24, width: 200, maxHeight: null, beside: true }],
    ['room on the left but not above: below the toggle', toggleAt(8 + 8 + 300), 100, { left: 28, top: 70, width: 280, maxHeight: 522, beside: true }],
  ])('%s', (_name, toggle, height, expected) => {
    expect(toolbarPlacement(toggle, area, height)).toEqual(expected)
  })

  it('keeps to a panel narrower than the toolbar and to the window', () => {
    const narrow = usableArea({ left: -20, top: 0, right: 200, bottom: 900 }, 180, 600)
    expect(narrow).toEqual({ left: 8, top: 8, right: 172, bottom: 592 })
    expect(toolbarPlacement({ left: 100, top: 10, right: 124, bottom: 34 }, narrow, 90)).toMatchObject({ left: 8, width: 164 })
  })

  it('opens a palette on the side with more room, right-aligned and kept inside the window', () => {
    const nearTop = { left: 100, top: 40, right: 380, bottom: 120 }
    expect(palettePlacement('color', nearTop, 200, 400, 600, true)).toEqual({ left: 140, top: 126, width: 240, maxHeight: 466 })
    expect(palettePlacement('color', nearTop, 200, 400, 600, false)).toMatchObject({ maxHeight: 26 })
    expect(palettePlacement('link', { left: 0, top: 500, right: 100, bottom: 560 }, 80, 200, 600, true)).toEqual({ left: 8, top: 414, width: 184, maxHeight: 486 })
  })
})

describe('colour lists', () => {
  it('holds the 54 base colours behind each list head, the highlight list naming #FFCC00 gold', () => {
    expect(BASE_PALETTE).toHaveLength(54)
    expect(BASE_PALETTE.slice(8, 11).map((c) => c.label)).toEqual(['白色', '红色', '橙色'])
    expect(BASE_PALETTE.find((c) => c.value === '#F2B1B6')?.label).toBe('浅红')
    expect([TEXT_COLORS, HIGHLIGHT_COLORS, CELL_BACKGROUNDS].map((list) => list.slice(0, 2).map((c) => c.label))).toEqual([
      ['自动', '黑色'],
      ['无颜色', '黄色'],
      ['无填充', '浅灰'],
    ])
    expect(HIGHLIGHT_COLORS.find((c) => c.value === '#FFCC00')?.label).toBe('金黄')
    expect(TEXT_COLORS.find((c) => c.value === '#FFCC00')?.label).toBe('黄色')
  })
})

describe('links', () => {
  const hrefs = (editor: ReturnType<typeof editorWith>) => editor.getJSON().content![0]!.content!.map((n) => n.marks?.find((m) => m.type === 'link')?.attrs?.href ?? null)
  it.each([
    ['example.com', 'https://example.com'],
    ['HTTP://Example.com/a', 'HTTP://Example.com/a'],
    ['  www.example.com  ', 'https://www.example.com'],
  ])('%s becomes %s', (url, href) => {
    const editor = editorWith(para(text('see the site')))
    select(editor, 5, 8)
    expect(applyLink(editor, url)).toBeNull()
    expect(hrefs(editor)).toEqual([null, href, null])
  })

  it('asks for a selection outside a link, and an empty address removes the whole link at the caret', () => {
    const editor = editorWith(para(text('a '), text('link', [{ type: 'link', attrs: { href: 'https://x.cn' } }])))
    select(editor, 1)
    expect(applyLink(editor, 'x.cn')).toBe(LINK_NEEDS_SELECTION)
    select(editor, 5)
    applyLink(editor, '')
    expect(hrefs(editor)).toEqual([null])
  })
})

describe('clearing formatting', () => {
  it('turns a heading inside the range into a paragraph and drops the text marks as one undo step', () => {
    const bold = [{ type: 'bold' }, { type: 'textStyle', attrs: { color: '#FF0000', fontSize: '20px' } }]
    const editor = editorWith({ type: 'heading', attrs: { level: 2 }, content: [text('题目', bold)] }, para(text('正文', [{ type: 'italic' }])))
    editor.commands.selectAll()
    clearNoteFormatting(editor)
    expect(editor.getJSON().content).toEqual([para(text('题目')), para(text('正文'))])
    editor.commands.undo()
    expect(editor.getJSON().content![0]!.type).toBe('heading')
  })

  it('clears the whole block of an empty caret and keeps a heading the range only touches', () => {
    const editor = editorWith({ type: 'heading', attrs: { level: 1 }, content: [text('标题')] }, para(text('一二', [{ type: 'bold' }])))
    select(editor, 6)
    clearNoteFormatting(editor)
    expect(editor.getJSON().content).toEqual([{ type: 'heading', attrs: { level: 1 }, content: [text('标题')] }, para(text('一二'))])
  })
})

describe('the format brush', () => {
  const item = (...content: RichNode[]): RichNode => ({ type: 'listItem', content })
  const bullets = (...items: RichNode[]): RichNode => ({ type: 'bulletList', content: items })
  const heading = (level: number, ...content: RichNode[]): RichNode => ({ type: 'heading', attrs: { level }, content })
  it.each([
    [
      'a bold list paragraph onto a heading, which joins the list',
      [bullets(item(para(text('源', [{ type: 'bold' }])))), heading(2, text('目标', [{ type: 'italic' }]))],
      4,
      8,
      { heading: null, wrapper: 'bulletList' },
      [bullets(item(para(text('源', [{ type: 'bold' }]))), item(para(text('目标', [{ type: 'bold' }]))))],
    ],
    ['a heading onto a list paragraph', [heading(3, text('源')), bullets(item(para(text('目标', [{ type: 'italic' }]))))], 2, 7, { heading: 3, wrapper: null }, [heading(3, text('源')), heading(3, text('目标'))]],
  ])('carries %s as one undo step', (_name, content, source, target, block, brushed) => {
    const editor = editorWith(...(content as RichNode[]))
    const before = editor.getJSON().content
    select(editor, source as number)
    const format = captureFormat(editor)
    expect(format).toMatchObject({ kind: 'text', block })
    select(editor, target as number)
    applyBrush(editor, format)
    expect(editor.getJSON().content).toEqual(brushed)
    editor.commands.undo()
    expect(editor.getJSON().content).toEqual(before)
  })

  it('takes the marks of the first selected text and no block for part of a paragraph', () => {
    const editor = editorWith(para(text('ab', [{ type: 'underline' }]), text('cd')))
    select(editor, 2, 4)
    expect(captureFormat(editor)).toMatchObject({ kind: 'text', block: null, marks: [expect.objectContaining({ type: expect.objectContaining({ name: 'underline' }) })] })
  })
})

describe('the format toolbar', () => {
  async function mountToolbar(editor: ReturnType<typeof editorWith>) {
    wrapper = mount(NoteFormatToolbar, { props: { editor, noteId: 'n1', operations: { openInsert: vi.fn() } }, attachTo: document.body })
    await wrapper.find('.note-format-toggle').trigger('click')
    await flushPromises()
    return wrapper
  }
  const button = (w: VueWrapper, label: string) => w.find(`[aria-label="${label}"]`)
  const colours = (editor: ReturnType<typeof editorWith>) => editor.getJSON().content![0]!.content!.map((n) => n.marks?.find((m) => m.type === 'textStyle')?.attrs?.color ?? null)

  it('opens as the toolbar "便签格式" whose palettes belong to the note', async () => {
    const w = await mountToolbar(editorWith(para(text('abc'))))
    expect(w.find('[role="toolbar"][aria-label="便签格式"]').exists()).toBe(true)
    await button(w, '选择字号').exists() ? undefined : await button(w, '字号').trigger('click')
    expect(w.find('[role="dialog"][aria-label="选择字号"]').attributes('data-note-palette-owner')).toBe('n1')
  })

  it('applies #000000 with the colour button first, then the last colour chosen in the palette', async () => {
    const editor = editorWith(para(text('abcdef')))
    const w = await mountToolbar(editor)
    select(editor, 1, 3)
    await button(w, '应用字体颜色').trigger('click')
    expect(colours(editor)).toEqual(['#000000', null])
    await button(w, '应用字体颜色').trigger('click')
    expect(colours(editor)).toEqual([null])
    await button(w, '选择字体颜色').trigger('click')
    await w.find('[data-color="#FF0000"]').trigger('click')
    expect(colours(editor)).toEqual(['#FF0000', null])
    select(editor, 4, 6)
    await button(w, '应用字体颜色').trigger('click')
    expect(colours(editor)).toEqual(['#FF0000', null, '#FF0000', null])
  })

  it('listens outside itself only while open, and stops when unmounted open', async () => {
    const editor = editorWith(para(text('abc')))
    const listeners = trackListeners()
    const w = await mountToolbar(editor)
    expect(listeners.left().map((l) => l.type)).toEqual(expect.arrayContaining(['pointerdown', 'tivelark-popup-open', 'keydown']))
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(w.find('.note-format-toolbar').exists()).toBe(false)
    expect(listeners.left()).toEqual([])
    await w.find('.note-format-toggle').trigger('click')
    await flushPromises()
    w.unmount()
    wrapper = null
    listeners.stop()
    expect(listeners.left()).toEqual([])
  })

  it('applies the highlight yellow first and keeps the typing marks through a list button', async () => {
    const editor = editorWith(para(text('ab')))
    const w = await mountToolbar(editor)
    select(editor, 1, 3)
    await button(w, '应用背景高亮').trigger('click')
    expect(editor.getJSON().content![0]!.content![0]!.marks).toEqual([{ type: 'highlight', attrs: { color: '#FFFF00' } }])
    select(editor, 3)
    editor.commands.setMark('bold')
    await button(w, '项目符号').trigger('click')
    expect(editor.state.storedMarks?.map((m) => m.type.name).sort()).toEqual(['bold', 'highlight'])
  })
})
