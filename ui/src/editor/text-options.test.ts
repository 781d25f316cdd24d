// The shared text options and the stored font size: pixel sizes scale with the reading size, other
// sizes pass through unchanged, and removing a size leaves no empty style behind.
import { afterEach, describe, expect, it } from 'vitest'
import { Editor } from '@tiptap/core'
import { noteEditorExtensions } from '../notes/editor/schema'
import { CELL_BACKGROUNDS, DEFAULT_FONT_SIZE, FONT_SIZE_OPTIONS, HIGHLIGHT_COLORS, TEXT_COLORS } from './text-options'

let editor: Editor | null = null
afterEach(() => {
  editor?.destroy()
  editor = null
})

function open(html: string) {
  editor = new Editor({
    element: document.createElement('div'),
    extensions: noteEditorExtensions({ headingNavigation: false, remarkMode: () => false, onRemarkLimit: () => undefined, quota: () => ({ label: '便签', countLimit: 100, byteLimit: 1e9 }), onQuotaRefusal: () => undefined }),
    content: html,
  })
  return editor
}

const sizeOf = (e: Editor) => {
  let found: unknown = undefined
  e.state.doc.descendants((node) => {
    for (const mark of node.marks) if (mark.type.name === 'textStyle') found = mark.attrs.fontSize
  })
  return found
}

describe('the stored font size', () => {
  it.each([
    ['a pasted pixel size', '<p><span style="font-size: 18px">大字</span></p>', '18px', 'font-size: calc(18px * var(--reading-unit, 1))'],
    ['a scaled size read back', '<p><span style="font-size: calc(18px * var(--reading-unit, 1))">大字</span></p>', '18px', 'font-size: calc(18px * var(--reading-unit, 1))'],
    ['a fractional pixel size', '<p><span style="font-size: 10.5px">小字</span></p>', '10.5px', 'font-size: calc(10.5px * var(--reading-unit, 1))'],
    ['an em size', '<p><span style="font-size: 1.2em">大字</span></p>', '1.2em', 'font-size: 1.2em'],
    ['a keyword size', '<p><span style="font-size: larger">大字</span></p>', 'larger', 'font-size: larger'],
  ])('%s is kept and written back', (_name, html, stored, style) => {
    const e = open(html)
    expect(sizeOf(e)).toBe(stored)
    expect(e.getHTML()).toContain(`style="${style};"`)
    // A second round gives the same document.
    const again = open(e.getHTML())
    expect(sizeOf(again)).toBe(stored)
  })

  it('removing the only style leaves no empty style mark', () => {
    const e = open('<p><span style="font-size: 18px">大字</span></p>')
    e.chain().selectAll().unsetFontSize().run()
    expect(e.getHTML()).toBe('<p>大字</p>')
    expect(sizeOf(e)).toBeUndefined()
  })

  it('setting a size marks the selection with it', () => {
    const e = open('<p>正文</p>')
    e.chain().selectAll().setFontSize('24px').run()
    expect(e.getHTML()).toBe('<p><span style="font-size: calc(24px * var(--reading-unit, 1));">正文</span></p>')
  })
})

describe('the option lists', () => {
  it('offer the sizes by their pixel ids and bare numbers', () => {
    expect(FONT_SIZE_OPTIONS.map((o) => o.id)).toEqual(['8px', '9px', '10px', '11px', '12px', '14px', '16px', '18px', '20px', '22px', '24px', '26px', '28px', '36px', '48px', '72px'])
    expect(FONT_SIZE_OPTIONS.find((o) => o.id === '18px')!.label).toBe('18')
    expect(DEFAULT_FONT_SIZE).toBe('14px')
  })

  it('name the colours by row and hue', () => {
    const label = (value: string) => TEXT_COLORS.find((o) => o.value === value)?.label
    expect([label('#FF0000'), label('#FDE4E5'), label('#93265E'), label('#808080')]).toEqual(['红色', '极浅红', '深粉', '灰色 50%'])
    expect(TEXT_COLORS[0]).toEqual({ id: 'auto', label: '自动', value: '' })
    expect(TEXT_COLORS).toHaveLength(1 + 9 + 45)
    expect(TEXT_COLORS.every((o) => o.value === '' || /^#[0-9A-F]{6}$/.test(o.value))).toBe(true)
  })

  it('call the gold yellow of the highlights 金黄 and start the fills with 无填充 and 浅灰', () => {
    expect(HIGHLIGHT_COLORS.slice(0, 2)).toEqual([{ id: 'none', label: '无颜色', value: '' }, { id: '#FFFF00', label: '黄色', value: '#FFFF00' }])
    expect(HIGHLIGHT_COLORS.find((o) => o.value === '#FFCC00')!.label).toBe('金黄')
    expect(TEXT_COLORS.find((o) => o.value === '#FFCC00')!.label).toBe('黄色')
    expect(CELL_BACKGROUNDS.slice(0, 2)).toEqual([{ id: 'none', label: '无填充', value: '' }, { id: '#E2E5EB', label: '浅灰', value: '#E2E5EB' }])
  })
})
