import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, shallowRef } from 'vue'
import { getActivePinia } from 'pinia'
import type { Editor } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { serializeRichNote, type RichNode } from '../../../model/rich-note'
import { createTestStore, releaseTestStores } from '../../../stores/app/testing'
import { trackListeners } from '../../../testing/listeners'
import { announcePopup } from '../../../components/popups/popups'
import EditorInsertMenu from '../../../editor/EditorInsertMenu.vue'
import MediaContextMenu from '../MediaContextMenu.vue'
import RichNoteEditor from '../RichNoteEditor.vue'
import NoteHeaderActions from './NoteHeaderActions.vue'
import type { NoteEditorOperations } from './operations'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  releaseTestStores()
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const text = (value: string): RichNode => ({ type: 'text', text: value })
const para = (value: string): RichNode => ({ type: 'paragraph', content: [text(value)] })

describe('the editor menu', () => {
  function menu(props: Record<string, unknown>) {
    wrapper = mount(EditorInsertMenu, { props: { x: 10, y: 10, ...props }, attachTo: document.body })
    return wrapper
  }
  const labels = (w: VueWrapper) => w.findAll('.editor-insert-menu__item').map((b) => b.find('.editor-insert-menu__label').text())
  const press = async (w: VueWrapper, key: string) => {
    await w.find('.editor-insert-menu').trigger('keydown', { key })
    await flushPromises()
  }
  const clickLabel = async (w: VueWrapper, label: string) => {
    await w.findAll('.editor-insert-menu__item').find((b) => b.find('.editor-insert-menu__label').text() === label)!.trigger('click')
    await flushPromises()
  }

  it.each([
    ['plain text', {}, ['加粗', '项目符号', '插入链接', '文字颜色', '清除格式', '撤销', '重做', '剪切', '复制', '粘贴', '插入']],
    ['a heading', { headingLevel: 2 }, ['设置标题等级', '移除格式', '撤销', '重做', '剪切', '复制', '粘贴', '插入']],
    ['a table cell', { inTable: true, canGenerateTodo: true }, ['清除格式', '对齐方式', '单元格背景', '表格', '撤销', '重做', '剪切', '复制', '粘贴', '生成待办', '插入']],
    ['a title', { titleMode: true }, ['加粗', '下划线', '斜体', '文字颜色', '清除格式', '撤销', '重做', '剪切', '复制', '粘贴']],
  ])('lists in context mode for %s', async (_name, props, expected) => {
    const w = menu(props)
    await flushPromises()
    expect(labels(w)).toEqual(expected)
  })

  it('returns from the table grid to the insert view on Escape, then to the main view, then closes', async () => {
    const w = menu({ mode: 'context' })
    await flushPromises()
    await clickLabel(w, '插入')
    await clickLabel(w, '表格')
    expect(w.find('.editor-insert-menu').attributes('data-view')).toBe('table')
    await press(w, 'ArrowRight')
    await press(w, 'ArrowDown')
    await press(w, 'ArrowDown')
    expect(w.find('.editor-insert-menu__size').text()).toBe('2 列 × 3 行')
    expect(document.activeElement?.getAttribute('aria-label')).toBe('2 列 × 3 行')
    await press(w, 'Escape')
    expect(w.find('.editor-insert-menu').attributes('data-view')).toBe('insert')
    await press(w, 'Escape')
    expect(w.find('.editor-insert-menu').attributes('data-view')).toBe('main')
    await press(w, 'Escape')
    expect(w.emitted('close')).toEqual([[true]])
  })

  it('inserts the grid size clicked, and shows the insert view alone in insert mode', async () => {
    const w = menu({ mode: 'insert', tagAvailable: true, generateTodoAvailable: true })
    await flushPromises()
    expect(w.find('.editor-insert-menu__back').exists()).toBe(false)
    expect(labels(w)).toEqual(['标签', '图片', '附件', '表格', '生成待办'])
    expect(w.findAll('.editor-insert-menu__item').at(-1)!.attributes('title')).toBe('请先选中要生成待办的内容')
    await clickLabel(w, '表格')
    await w.find('[aria-label="4 列 × 2 行"]').trigger('click')
    expect(w.emitted('table')).toEqual([[2, 4]])
  })

  it('opens the table actions on their own view, moves cyclically with the arrows and sends the chosen cell colour', async () => {
    const w = menu({ mode: 'tableActions', canMerge: true, selectedBackground: '#E2E5EB' })
    await flushPromises()
    expect(labels(w)).toContain('合并单元格')
    expect(labels(w)).not.toContain('拆分单元格')
    expect(w.findAll('.is-danger').map((b) => b.text())).toEqual(['删除当前行', '删除当前列', '删除表格'])
    await press(w, 'ArrowUp')
    expect(document.activeElement?.textContent).toContain('清空单元格内容')
    await clickLabel(w, '单元格背景')
    expect(w.find('[aria-pressed="true"]').attributes('data-color')).toBe('#E2E5EB')
    await w.find('[data-color="#FF0000"]').trigger('click')
    expect(w.emitted('action')).toEqual([['cellBackground', '#FF0000']])
  })
})

describe('the format brush from the note header', () => {
  async function mountNote(content: RichNode[]) {
    createTestStore()
    const body = shallowRef<unknown>(null)
    const Host = defineComponent(() => () => [
      h(NoteHeaderActions, { operations: body.value as NoteEditorOperations | null }),
      h(RichNoteEditor, { ref: (el: unknown) => (body.value = el), categoryId: 'n1', content: serializeRichNote({ type: 'doc', content }) }),
    ])
    wrapper = mount(Host, { attachTo: document.body, global: { plugins: [getActivePinia()!] } })
    await flushPromises()
    const editor = (body.value as { editor: Editor }).editor
    return { editor, ops: () => body.value as NoteEditorOperations }
  }
  const select = (editor: Editor, from: number, to: number) => editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)))
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  async function brushOnto(editor: Editor, from: number, to: number) {
    document.querySelector('.rich-note-surface')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, clientY: -1 }))
    select(editor, from, to)
    document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }))
    await frame()
    await flushPromises()
  }
  const boldRuns = (editor: Editor) => (editor.getJSON().content as RichNode[]).map((p) => (p.content ?? []).filter((n) => (n.marks as { type: string }[] | undefined)?.some((m) => m.type === 'bold')).map((n) => n.text).join(''))

  it('formats several targets after a double click until Escape', async () => {
    const { editor, ops } = await mountNote([{ type: 'paragraph', content: [{ type: 'text', text: '源', marks: [{ type: 'bold' }] }] }, para('一二'), para('三四'), para('五六')])
    select(editor, 1, 2)
    const brush = document.querySelector<HTMLButtonElement>('.note-format-brush')!
    brush.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    brush.click()
    brush.click()
    brush.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    await flushPromises()
    expect(ops().formatBrushActive).toBe(true)
    expect(brush.title).toBe('拖选文字或点击目标段落，Esc 取消')
    await brushOnto(editor, 4, 6)
    await brushOnto(editor, 8, 9)
    expect(ops().formatBrushActive).toBe(true)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(ops().formatBrushActive).toBe(false)
    await brushOnto(editor, 12, 14)
    expect(boldRuns(editor)).toEqual(['源', '一二', '三', ''])
  })

  it('formats one target after a single click', async () => {
    const { editor, ops } = await mountNote([{ type: 'paragraph', content: [{ type: 'text', text: '源', marks: [{ type: 'bold' }] }] }, para('一二'), para('三四')])
    select(editor, 1, 2)
    const brush = document.querySelector<HTMLButtonElement>('.note-format-brush')!
    brush.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    brush.click()
    await flushPromises()
    await brushOnto(editor, 4, 6)
    expect(ops().formatBrushActive).toBe(false)
    await brushOnto(editor, 8, 10)
    expect(boldRuns(editor)).toEqual(['源', '一二', ''])
  })
})

describe('closing a menu from outside it', () => {
  const outside = () => document.body.appendChild(document.createElement('p'))
  const press = (target: EventTarget) => target.dispatchEvent(new Event('pointerdown', { bubbles: true }))
  const scroll = (target: EventTarget) => target.dispatchEvent(new Event('scroll', { bubbles: false }))
  type Step = (menu: HTMLElement, anchor: HTMLElement) => void
  const STEPS: Record<string, Step> = {
    'a press inside': (menu) => press(menu.querySelector('button')!),
    'a press on its anchor': (_menu, anchor) => press(anchor),
    'a press outside': () => press(outside()),
    'a scroll inside': (menu) => scroll(menu),
    'a scroll outside': () => scroll(outside()),
    'the window losing focus': () => window.dispatchEvent(new Event('blur')),
    'a resize': () => window.dispatchEvent(new Event('resize')),
    Escape: () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
    'Escape in the text beside it': () => outside().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
    'another popup opening': () => announcePopup('elsewhere'),
  }
  function open(which: 'media' | 'editor') {
    const anchor = document.body.appendChild(document.createElement('button'))
    wrapper =
      which === 'media'
        ? mount(MediaContextMenu, { props: { x: 10, y: 10, kind: 'image', canOpen: true, canSave: true, canDelete: true }, attachTo: document.body })
        : mount(EditorInsertMenu, { props: { x: 10, y: 10, anchor }, attachTo: document.body })
    const menu = document.body.querySelector<HTMLElement>(which === 'media' ? '.media-context-menu' : '.editor-insert-menu')!
    return { w: wrapper, menu, anchor }
  }

  it.each([
    ['media', 'a press inside', undefined],
    ['media', 'a press on its anchor', [[false]]],
    ['media', 'a press outside', [[false]]],
    ['media', 'a scroll outside', undefined],
    ['media', 'the window losing focus', undefined],
    ['media', 'a resize', undefined],
    ['media', 'Escape', [[true]]],
    ['editor', 'a press inside', undefined],
    ['editor', 'a press on its anchor', undefined],
    ['editor', 'a press outside', [[false]]],
    ['editor', 'a scroll inside', undefined],
    ['editor', 'a scroll outside', [[false]]],
    ['editor', 'the window losing focus', [[false]]],
    ['editor', 'a resize', [[false]]],
    ['editor', 'Escape in the text beside it', [[false]]],
    ['media', 'another popup opening', [[false]]],
    ['editor', 'another popup opening', [[false]]],
  ] as const)('the %s menu on %s', async (which, step, expected) => {
    const { w, menu, anchor } = open(which)
    await flushPromises()
    STEPS[step]!(menu, anchor)
    expect(w.emitted('close')).toEqual(expected)
  })

  it.each(['media', 'editor'] as const)('the %s menu takes away every listener it adds once closed', async (which) => {
    const listeners = trackListeners()
    const { w } = open(which)
    await flushPromises()
    w.unmount()
    wrapper = null
    listeners.stop()
    expect(listeners.added().length).toBeGreaterThan(0)
    expect(listeners.left()).toEqual([])
  })
})
