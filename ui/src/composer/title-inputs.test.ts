import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, ref, withDirectives } from 'vue'
import MathCompletionInput from './MathCompletionInput.vue'
import MathCompletionDirective from './MathCompletionDirective'
import TitleFormatInput from './TitleFormatInput.vue'
import type { TitleFormatSpan } from '../model/records'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

// A composer bound both ways, as its parent would.
function composer(props: Record<string, unknown> = {}) {
  const value = ref(String(props.modelValue ?? ''))
  wrapper = mount(
    defineComponent(() => () => h(MathCompletionInput, { ...props, modelValue: value.value, 'onUpdate:modelValue': (v: string) => (value.value = v) })),
    { attachTo: document.body },
  )
  return value
}
async function typeAtEnd(text: string) {
  const input = document.querySelector<HTMLInputElement>('.math-completion-field__control')!
  input.focus()
  input.value = text
  input.setSelectionRange(text.length, text.length)
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new Event('keyup'))
  await flushPromises()
  return input
}
const tab = (el: Element) => el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true }))

describe('MathCompletionInput', () => {
  it('offers =36 after 12*3, Tab takes it, moving the caret back removes the offer', async () => {
    const value = composer()
    const input = await typeAtEnd('12*3')
    expect(document.querySelector('.math-ghost-result')?.textContent).toBe('=36')
    expect(document.querySelector('[role="status"]')!.textContent).toBe('计算结果 36，按 Tab 补全；不补全则不保存结果。')
    tab(input)
    await flushPromises()
    expect(value.value).toBe('12*3=36')
    input.setSelectionRange(1, 1)
    input.dispatchEvent(new Event('keyup'))
    await flushPromises()
    expect(document.querySelector('.math-ghost')).toBeNull()
  })

  it('offers nothing that would pass maxlength', async () => {
    composer({ maxlength: 6 })
    await typeAtEnd('12*3')
    expect(document.querySelector('.math-ghost')).toBeNull()
  })

  it.each([
    [90, false],
    [91, true],
    [100, true],
  ])('with %i of 100 characters the counter shows: %s', async (count, shown) => {
    composer({ showLimit: true, modelValue: '字'.repeat(count) })
    await flushPromises()
    expect(!!document.querySelector('.caret-limit')).toBe(shown)
    if (count === 100) expect(document.querySelector('.caret-limit')!.className).toContain('reached')
  })
})

function titleInput(props: Record<string, unknown>) {
  const text = ref(String(props.modelValue ?? ''))
  const formats = ref<TitleFormatSpan[]>((props.formats as TitleFormatSpan[]) ?? [])
  let field: HTMLElement & { value: string; setSelectionRange(a: number, b: number): void; selectionStart: number } = null as never
  wrapper = mount(
    defineComponent(() => () =>
      withDirectives(
        h(TitleFormatInput, {
          ...props,
          modelValue: text.value,
          formats: formats.value,
          'onUpdate:formats': (f: TitleFormatSpan[]) => (formats.value = f),
          onInput: () => (text.value = field.value),
          onReady: (el: HTMLElement) => (field = el as typeof field),
        }),
        props.directive ? [[MathCompletionDirective]] : [],
      ),
    ),
    { attachTo: document.body },
  )
  return { text, formats, field: () => field, content: () => document.querySelector<HTMLElement>('.title-format-content')! }
}

function paste(target: HTMLElement, text: string) {
  const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent
  Object.defineProperty(event, 'clipboardData', { value: { getData: (type: string) => (type === 'text/plain' ? text : '') } })
  target.dispatchEvent(event)
}

describe('TitleFormatInput', () => {
  it('behaves like a text control and reads its formats back', async () => {
    const t = titleInput({ modelValue: '买菜\n做饭', formats: [{ from: 0, to: 2, bold: true }] })
    await flushPromises()
    expect(t.field().value).toBe('买菜\n做饭')
    expect(t.content().querySelector('strong')?.textContent).toBe('买菜')
    expect(t.content().querySelector('br')).not.toBeNull()
    expect(t.content().getAttribute('aria-label')).toBe('待办标题')
  })

  it('joins a three-line paste into a single-line title', async () => {
    const t = titleInput({ modelValue: '', multiline: false })
    await flushPromises()
    t.field().setSelectionRange(0, 0)
    paste(t.content(), '一\r\n二\n三')
    await flushPromises()
    expect(t.text.value).toBe('一二三')
  })

  it('lets a title of 205 characters in a 200 field shrink, never grow', async () => {
    const t = titleInput({ modelValue: 'a'.repeat(205), maxlength: 200 })
    await flushPromises()
    t.field().setSelectionRange(205, 205)
    paste(t.content(), 'b')
    await flushPromises()
    expect(t.field().value).toHaveLength(205)
    t.field().setSelectionRange(0, 3)
    t.content().dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true }))
    await flushPromises()
    expect(t.field().value).toHaveLength(202)
    t.field().setSelectionRange(202, 202)
    paste(t.content(), 'b')
    await flushPromises()
    expect(t.field().value).toHaveLength(202)
  })

  it('Ctrl+B across a reference bolds only the text around it', async () => {
    const t = titleInput({ modelValue: '看看会议纪要再说', links: [{ from: 2, to: 6, label: '会议纪要' }] })
    await flushPromises()
    t.field().setSelectionRange(0, 8)
    t.content().dispatchEvent(new KeyboardEvent('keydown', { key: 'b', ctrlKey: true, bubbles: true, cancelable: true }))
    await flushPromises()
    expect(t.formats.value).toEqual([
      { from: 0, to: 2, bold: true },
      { from: 6, to: 8, bold: true },
    ])
  })

  it('a right click on a selection opens the context menu; its bold skips the reference and the dismiss event closes it', async () => {
    const t = titleInput({ modelValue: '看看会议纪要再说', links: [{ from: 2, to: 6, label: '会议纪要' }] })
    await flushPromises()
    t.field().setSelectionRange(0, 8)
    t.field().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 20 }))
    await flushPromises()
    expect(document.querySelector('.editor-insert-menu.is-context.is-title')).not.toBeNull()
    expect(t.field().classList.contains('title-format-selection')).toBe(true)
    document.querySelector<HTMLButtonElement>('[data-action="bold"]')!.click()
    await flushPromises()
    expect(t.formats.value).toEqual([
      { from: 0, to: 2, bold: true },
      { from: 6, to: 8, bold: true },
    ])
    t.field().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
    await flushPromises()
    window.dispatchEvent(new Event('tivelark-dismiss-popups'))
    await flushPromises()
    expect(document.querySelector('.editor-insert-menu')).toBeNull()
  })

  it('with the directive, 2^10 offers =1024 and Tab appends it, the formats untouched; read-only offers nothing', async () => {
    const t = titleInput({ modelValue: '2^10', maxlength: 100, formats: [{ from: 0, to: 1, italic: true }], directive: true })
    await flushPromises()
    t.field().focus()
    await new Promise((resolve) => setTimeout(resolve, 30))
    t.field().setSelectionRange(4, 4)
    t.field().dispatchEvent(new Event('keyup'))
    expect(document.querySelector('.editor-math-result')?.textContent).toBe('=1024  Tab')
    tab(t.field())
    await flushPromises()
    expect(t.text.value).toBe('2^10=1024')
    expect(t.formats.value).toEqual([{ from: 0, to: 1, italic: true }])
    wrapper!.unmount()
    const r = titleInput({ modelValue: '2^10', readonly: true, directive: true })
    await flushPromises()
    r.field().focus()
    await new Promise((resolve) => setTimeout(resolve, 30))
    r.field().setSelectionRange(4, 4)
    r.field().dispatchEvent(new Event('keyup'))
    expect(document.querySelector('.editor-math-result')).toBeNull()
  })
})
