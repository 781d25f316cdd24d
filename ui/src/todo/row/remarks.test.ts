import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { setPageBridge, type CommandArgs } from '../../native/bridge'
import { serializeRichNote, type RichNode } from '../../model/rich-note/document'
import type { TitleReference } from '../../model/records'
import { createFakeBridge, deferred, type FakeBridge } from '../../testing/fake-bridge'
import { picture, pictureId } from '../../export/document/testing'
import RecordReferenceText, { RECORD_OPENER } from './RecordReferenceText.vue'
import TodoListImages from './TodoListImages.vue'
import TodoRemarkPreview from './TodoRemarkPreview.vue'
import { pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { FLUSH_TODO_EDITOR, nextZoom, referencePieces, remarkWithoutImage, shownImages, thumbnailRange } from './remark-rules'

let wrappers: VueWrapper[] = []
let bridge: FakeBridge
function useBridge(answer: (command: string, args: CommandArgs | undefined) => unknown): FakeBridge {
  bridge = createFakeBridge('main', answer)
  setPageBridge(bridge)
  return bridge
}
function keep<T extends VueWrapper>(wrapper: T): T {
  wrappers.push(wrapper)
  return wrapper
}
// Rows count as on screen unless a test gives them an observer.
beforeEach(() => vi.stubGlobal('IntersectionObserver', undefined))
afterEach(() => {
  vi.unstubAllGlobals()
  wrappers.forEach((w) => w.unmount())
  wrappers = []
  document.body.innerHTML = ''
  setPageBridge(undefined)
})

const ref = (label: string, from: number, extra: Partial<TitleReference> = {}): TitleReference => ({ noteId: 'n1', label, from, to: from + label.length, ...extra })
const text = (t: string): RichNode => ({ type: 'text', text: t })
const para = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
const file = (id: string, name: string): RichNode => ({ type: 'editorFile', attrs: { fileId: id, fileName: name } })
const image = (id: string): RichNode => ({ type: 'noteImage', attrs: { attachmentId: id } })
const stored = (...content: RichNode[]) => serializeRichNote({ type: 'doc', content })
const FILE_ID = 'f'.repeat(32)

describe('reference-aware text', () => {
  it.each([
    ['a reference that still matches', '看 会议纪要 再说', [ref('会议纪要', 2)], ['看 ', { ref: '会议纪要' }, ' 再说']],
    ['a label that no longer matches', '看 会议记录 再说', [ref('会议纪要', 2)], ['看 会议记录 再说']],
    ['a reference overlapping an earlier one', 'ABCDE', [ref('ABC', 0), ref('CDE', 2)], [{ ref: 'ABC' }, 'DE']],
    ['a reference past the end', 'AB', [{ ...ref('AB', 0), to: 9 }], ['AB']],
    ['references out of order', 'A-B', [ref('B', 2), ref('A', 0)], [{ ref: 'A' }, '-', { ref: 'B' }]],
  ])('%s', (_name, title, links, expected) => {
    const pieces = referencePieces(title, links)
    expect(pieces.map((p) => (p.kind === 'reference' ? { ref: p.text } : p.text))).toEqual(expected)
  })

  it('splits plain text at every format boundary and carries the formats covering a piece whole', () => {
    const pieces = referencePieces('一二三四五', [ref('五', 4)], [{ from: 0, to: 3, bold: true }, { from: 1, to: 2, color: '#ff0000' }])
    expect(pieces.map((p) => [p.text, p.kind === 'text' ? p.format : 'ref'])).toEqual([
      ['一', { bold: true }],
      ['二', { bold: true, color: '#ff0000' }],
      ['三', { bold: true }],
      ['四', null],
      ['五', 'ref'],
    ])
  })

  it('opens a reference once while the opener works, and reports a failure', async () => {
    const opened = deferred()
    const open = vi.fn(() => opened.promise)
    const wrapper = keep(mount(RecordReferenceText, { props: { text: '见 纪要', links: [ref('纪要', 2)], open } }))
    const link = wrapper.get('[role="link"]')
    await link.trigger('click')
    await link.trigger('keydown', { key: 'Enter' })
    expect(open.mock.calls).toEqual([[{ kind: 'note', id: 'n1', entryId: null }]])
    opened.reject(new Error('便签已删除'))
    await flushPromises()
    expect(wrapper.emitted('error')).toEqual([['便签已删除']])
  })

  it('uses the opener its ancestors provide, and reports its failure as a notice', async () => {
    const notices: unknown[] = []
    const onNotice = (event: Event) => notices.push((event as CustomEvent).detail)
    window.addEventListener('tivelark-notice', onNotice)
    const open = vi.fn(async () => Promise.reject(new Error('找不到这条待办，可能已被永久删除')))
    try {
      const wrapper = keep(mount(RecordReferenceText, { props: { text: '跟进 周报', links: [ref('周报', 3, { kind: 'todo', noteId: 't9' })] }, global: { provide: { [RECORD_OPENER as symbol]: { open } } } }))
      await wrapper.get('[role="link"]').trigger('keydown', { key: ' ' })
      await flushPromises()
      expect(open.mock.calls).toEqual([[{ kind: 'todo', id: 't9', entryId: null }]])
      expect(notices).toEqual([{ title: '无法打开关联内容', message: '找不到这条待办，可能已被永久删除' }])
      expect(wrapper.emitted('error')).toBeUndefined()
    } finally {
      window.removeEventListener('tivelark-notice', onNotice)
    }
  })

  it('draws a reference as plain text without an opener and as inert styled text when asked', () => {
    const stale = keep(mount(RecordReferenceText, { props: { text: '见 记要', links: [ref('纪要', 2)], open: vi.fn() } }))
    expect(stale.find('[role="link"]').exists()).toBe(false)
    const plain = keep(mount(RecordReferenceText, { props: { text: '见 纪要', links: [ref('纪要', 2)] } }))
    expect(plain.find('[role="link"]').exists()).toBe(false)
    expect(plain.text()).toBe('见 纪要')
    const styled = keep(mount(RecordReferenceText, { props: { text: '见 纪要', links: [ref('纪要', 2)], open: vi.fn(), styledOnly: true } }))
    expect(styled.find('[role="link"]').exists()).toBe(false)
    expect(styled.get('.record-reference').attributes('aria-hidden')).toBe('true')
  })
})

describe('the remark preview', () => {
  const preview = (props: Record<string, unknown>) => keep(mount(TodoRemarkPreview, { props: { todoId: 't', notes: '', ...props }, attachTo: document.body }))
  const shownText = (wrapper: VueWrapper) => wrapper.get('[data-testid="todo-remark-preview"]').text()

  it.each([
    ['no local document', null, '第一行\n\n第二行', '第一行\n第二行'],
    ['a document that does not parse', 'zq-rich-note-v1:{', '备注', '备注'],
    ['a document edited elsewhere', stored(para(text('另一台设备上的内容')), para(file(FILE_ID, '方案.docx'))), '本机备注', '本机备注📎方案.docx'],
    ['a document that agrees with the notes', stored(para(text('看附件 ')), para(file(FILE_ID, '方案.docx'))), '看附件', '看附件📎方案.docx'],
  ])('shows %s', async (_name, document, notes, shown) => {
    useBridge((command) => (command === 'load_todo_local_remark' ? document : null))
    const wrapper = preview({ notes })
    await flushPromises()
    expect(shownText(wrapper).replace(/\s+(?=📎)/g, '')).toBe(shown)
  })

  it('keeps only the file labels of a document edited elsewhere, not its text', async () => {
    useBridge(() => stored(para(text('别处改过 '), { type: 'noteReference', attrs: { noteId: 'n', label: '纪要' } }), para(file(FILE_ID, '预算.xlsx'))))
    const wrapper = preview({ notes: '原来的备注', stepId: 's' })
    await flushPromises()
    expect(shownText(wrapper)).toContain('原来的备注')
    expect(shownText(wrapper)).toContain('预算.xlsx')
    expect(shownText(wrapper)).not.toMatch(/别处改过|纪要/)
  })

  it('drops a load that a newer one overtook', async () => {
    const first = deferred<string | null>()
    const second = deferred<string | null>()
    const answers = [first, second]
    useBridge(() => answers.shift()!.promise)
    const wrapper = preview({ notes: '备注', revision: 1 })
    await wrapper.setProps({ revision: 2 })
    second.resolve(stored(para(text('备注 ')), para(file(FILE_ID, '新.pdf'))))
    await flushPromises()
    first.resolve(stored(para(text('备注 ')), para(file(FILE_ID, '旧.pdf'))))
    await flushPromises()
    expect(shownText(wrapper)).toContain('新.pdf')
    expect(shownText(wrapper)).not.toContain('旧.pdf')
  })

  it('reloads when the list hears of a change to the same remark', async () => {
    let current: string | null = null
    useBridge(() => current)
    const wrapper = preview({ notes: '备注', stepId: 's' })
    await flushPromises()
    current = stored(para(text('备注 ')), para(file(FILE_ID, '补充.pdf')))
    window.dispatchEvent(new CustomEvent('tivelark-list-remark-changed', { detail: { todoId: 't', stepId: 'other' } }))
    await flushPromises()
    expect(shownText(wrapper)).not.toContain('补充.pdf')
    window.dispatchEvent(new CustomEvent('tivelark-list-remark-changed', { detail: { todoId: 't', stepId: 's' } }))
    await flushPromises()
    expect(shownText(wrapper)).toContain('补充.pdf')
  })

  it('opens an attached file in the desktop host and reports a failure', async () => {
    ;(window as unknown as { qt?: unknown }).qt = { webChannelTransport: {} }
    const notices: unknown[] = []
    const onNotice = (event: Event) => notices.push((event as CustomEvent).detail)
    window.addEventListener('tivelark-notice', onNotice)
    try {
      useBridge((command) => (command === 'load_todo_local_remark' ? stored(para(text('看附件 ')), para(file(FILE_ID, '方案.docx'))) : Promise.reject('附件不存在或不属于当前内容')))
      const wrapper = preview({ notes: '看附件', stepId: 's' })
      await flushPromises()
      const button = wrapper.get('button[aria-label="打开附件 方案.docx"]')
      expect(button.attributes('title')).toBe('打开附件')
      await button.trigger('click')
      await flushPromises()
      expect(bridge.calls.at(-1)).toEqual({ command: 'open_editor_file', args: { owner: { kind: 'todo', id: 't', stepId: 's' }, id: FILE_ID } })
      expect(notices).toEqual([{ title: '无法打开附件', message: '附件不存在或不属于当前内容' }])
    } finally {
      window.removeEventListener('tivelark-notice', onNotice)
      delete (window as unknown as { qt?: unknown }).qt
    }
  })

  it('is hidden without notes or document', async () => {
    useBridge(() => null)
    const wrapper = preview({ notes: '  \n ' })
    await flushPromises()
    expect(wrapper.get('[data-testid="todo-remark-preview"]').attributes('hidden')).toBeDefined()
  })
})

describe('the picture strip', () => {
  let created: string[]
  let revoked: string[]
  beforeEach(() => {
    created = []
    revoked = []
    let n = 0
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
      const url = `blob:${++n}`
      created.push(url)
      return url
    })
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url))
  })
  const live = () => created.filter((url) => !revoked.includes(url))
  const chunk = btoa('\x89PNG')
  function stripBridge(remark: () => string | null, listed: () => unknown) {
    return useBridge((command) => {
      if (command === 'load_todo_local_remark') return remark()
      if (command === 'list_todo_images') return listed()
      if (command === 'read_todo_image_chunk') return chunk
      return null
    })
  }
  const strip = (props: Record<string, unknown> = {}) => keep(mount(TodoListImages, { props: { todoId: 't', ...props }, attachTo: document.body }))
  const tiles = (wrapper: VueWrapper) => wrapper.findAll('.todo-list-images__tile').map((t) => t.attributes('data-image-id'))

  it.each([
    ['no document: every listed picture', null, [1, 2, 3], [1, 2, 3]],
    ['a document: its pictures in its order', stored(para(image(pictureId(3)), image(pictureId(1)))), [1, 2, 3], [3, 1]],
    ['a picture removed from the document, its file still stored', stored(para(image(pictureId(2)))), [1, 2], [2]],
    ['a document naming a picture that is gone', stored(para(image(pictureId(9)), image(pictureId(1)))), [1], [1]],
  ])('shows %s', async (_name, remark, listed, shown) => {
    const images = listed.map((n) => ({ ...picture(n), byteSize: 4 }))
    expect(shownImages(remark, images).map((i) => i.id)).toEqual(shown.map(pictureId))
    stripBridge(() => remark, () => images)
    const wrapper = strip()
    await flushPromises()
    expect(tiles(wrapper)).toEqual(shown.map(pictureId))
  })

  it.each([
    [0, 12, { first: 0, last: 3 }],
    [102, 12, { first: 0, last: 4 }],
    [510, 12, { first: 4, last: 8 }],
    [5000, 12, { first: 10, last: 11 }],
  ])('keeps thumbnails for tiles b-1 to b+3 at scroll %i', (left, count, range) => {
    expect(thumbnailRange(left, count)).toEqual(range)
  })

  it('holds object URLs only around the visible tiles and releases them when scrolled away', async () => {
    const images = Array.from({ length: 10 }, (_v, i) => ({ ...picture(i + 1), byteSize: 4 }))
    stripBridge(() => null, () => images)
    const wrapper = strip()
    await flushPromises()
    const loaded = () => wrapper.findAll('.todo-list-images__tile img').map((img) => img.element.closest('[data-image-id]')!.getAttribute('data-image-id'))
    expect(loaded()).toEqual([1, 2, 3, 4].map(pictureId))
    expect(live()).toHaveLength(4)
    const el = wrapper.get('.todo-list-images__strip').element as HTMLElement
    el.scrollLeft = 5 * 102
    await wrapper.get('.todo-list-images__strip').trigger('scroll')
    await flushPromises()
    expect(loaded()).toEqual([5, 6, 7, 8, 9].map(pictureId))
    expect(live()).toHaveLength(5)
    wrapper.unmount()
    wrappers = wrappers.filter((w) => w !== wrapper)
    expect(live()).toEqual([])
  })

  it('scrolls by whole tiles with the arrow keys, from the pending target on', async () => {
    const targets: unknown[] = []
    vi.spyOn(HTMLElement.prototype, 'scrollTo').mockImplementation(function (this: HTMLElement, options?: ScrollToOptions | number) {
      targets.push((options as ScrollToOptions).left)
    } as never)
    stripBridge(() => null, () => Array.from({ length: 6 }, (_v, i) => ({ ...picture(i + 1), byteSize: 4 })))
    const wrapper = strip()
    await flushPromises()
    const group = wrapper.get('[role="group"]')
    expect(group.attributes('aria-label')).toBe('详情图片，左右方向键逐张查看')
    await group.trigger('keydown', { key: 'ArrowRight' })
    await group.trigger('keydown', { key: 'ArrowRight' })
    await group.trigger('keydown', { key: 'ArrowLeft' })
    expect(targets).toEqual([102, 204, 102])
    // A wheel turn drops the pending target: the next step starts from where the strip is (0 here).
    await group.trigger('wheel')
    await group.trigger('keydown', { key: 'ArrowRight' })
    expect(targets.at(-1)).toBe(102)
  })

  it('drops a load that a newer one overtook', async () => {
    const first = deferred<unknown>()
    const lists = [first.promise, [{ ...picture(2), byteSize: 4 }]]
    stripBridge(() => null, () => lists.shift())
    const wrapper = strip()
    await flushPromises()
    window.dispatchEvent(new CustomEvent('todo-local-remark-changed', { detail: { todoId: 't', stepId: null, source: 'other' } }))
    await flushPromises()
    first.resolve([{ ...picture(1), byteSize: 4 }])
    await flushPromises()
    expect(tiles(wrapper)).toEqual([pictureId(2)])
  })

  it('fetches again for a newer load a thumbnail that an older load was still reading', async () => {
    const slow = deferred<string>()
    const chunks = [slow.promise, chunk]
    useBridge((command) => {
      if (command === 'list_todo_images') return [{ ...picture(1), byteSize: 4 }]
      if (command === 'read_todo_image_chunk') return chunks.shift()
      return null
    })
    const wrapper = strip()
    await flushPromises()
    window.dispatchEvent(new CustomEvent('todo-local-remark-changed', { detail: { todoId: 't', stepId: null, source: 'other' } }))
    await flushPromises()
    slow.resolve(chunk)
    await flushPromises()
    expect(wrapper.find(`[data-image-id="${pictureId(1)}"] img`).exists()).toBe(true)
    expect(live()).toHaveLength(1)
  })

  it('zooms the page preview in steps of 25 % between 25 % and 400 %', async () => {
    expect([nextZoom(0.25, -1), nextZoom(0.5, -1), nextZoom(4, 1), nextZoom(3.75, 1), nextZoom(1, 1)]).toEqual([0.25, 0.25, 4, 4, 1.25])
    stripBridge(() => null, () => [{ ...picture(1), byteSize: 4 }])
    const wrapper = strip()
    await flushPromises()
    await wrapper.get('.todo-list-images__tile img').trigger('dblclick')
    await flushPromises()
    expect(wrapper.emitted('previewChange')).toEqual([[true]])
    const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>('[aria-label="图片预览"] button')].find((b) => b.textContent === label)!
    const width = () => (document.querySelector('[data-testid="image-preview-picture"]') as HTMLElement).style.width
    for (let i = 0; i < 6; i++) button('缩小').click()
    await nextTick()
    expect(width()).toBe('25%')
    expect(button('缩小').disabled).toBe(true)
    for (let i = 0; i < 20; i++) button('放大').click()
    await nextTick()
    expect(width()).toBe('400%')
    button('原始大小').click()
    await nextTick()
    expect(width()).toBe('100%')
    ;(document.querySelector('[aria-label="图片预览"]') as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await nextTick()
    expect(document.querySelector('[aria-label="图片预览"]')).toBeNull()
    expect(wrapper.emitted('previewChange')).toEqual([[true], [false]])
  })

  it('reads only while its row is on screen and lets go of every URL when the row leaves', async () => {
    const observers: { callback: IntersectionObserverCallback; margin?: string }[] = []
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
          observers.push({ callback, margin: options?.rootMargin })
        }
        observe() {}
        disconnect() {}
      },
    )
    const seen = (on: boolean) => observers.forEach((o) => o.callback([{ isIntersecting: on } as IntersectionObserverEntry], {} as IntersectionObserver))
    stripBridge(() => null, () => [1, 2].map((n) => ({ ...picture(n), byteSize: 4 })))
    const wrapper = strip()
    await flushPromises()
    expect(bridge.commands()).toEqual([])
    expect(observers.map((o) => o.margin)).toEqual(['100px'])
    seen(true)
    await flushPromises()
    expect(tiles(wrapper)).toHaveLength(2)
    expect(live()).toHaveLength(2)
    seen(false)
    await flushPromises()
    expect(live()).toEqual([])
  })

  it.each([
    ['no stored remark: the other pictures, 96 wide', null, stored(para(...[1, 3].map((n) => ({ type: 'noteImage', attrs: { attachmentId: pictureId(n), width: 96 } }))))],
    ['every reference, nested ones too', stored(para(text('看图 '), image(pictureId(2))), { type: 'blockquote', content: [para(image(pictureId(2)), image(pictureId(3)))] }), stored(para(text('看图 ')), { type: 'blockquote', content: [para(image(pictureId(3)))] })],
    ['a plain remark keeps its text', '第一行\n第二行', stored(para(text('第一行')), para(text('第二行')))],
  ])('takes a picture out of %s', (_name, remark, expected) => {
    expect(remarkWithoutImage(remark, [1, 2, 3].map((n) => picture(n)), pictureId(2))).toBe(expected)
  })

  describe('deleting a picture', () => {
    const images = [1, 2].map((n) => ({ ...picture(n), byteSize: 4 }))
    function deleteBridge(remark: () => string | null, save: () => unknown = () => null) {
      const order: string[] = []
      let current = remark
      const fake = useBridge((command, args) => {
        order.push(command)
        if (command === 'load_todo_local_remark') return current()
        if (command === 'list_todo_images') return images
        if (command === 'read_todo_image_chunk') return chunk
        if (command === 'save_todo_local_remark') {
          const answer = save()
          current = () => String(args?.content)
          return answer
        }
        return null
      })
      return { fake, order }
    }
    async function pressDelete(wrapper: VueWrapper, n: number) {
      await wrapper.get(`[data-image-id="${pictureId(n)}"] img`).trigger('click')
      await wrapper.get('[data-testid="todo-list-image-delete"]').trigger('click')
      await flushPromises()
    }
    afterEach(() => {
      if (pageConfirmation.waiting()) pageConfirmation.answer(false)
    })

    it('asks first, flushes an open editor, saves the remark without it and shows the rest', async () => {
      ;(window as unknown as { qt?: unknown }).qt = { webChannelTransport: {} }
      try {
        const { fake, order } = deleteBridge(() => stored(para(text('图 '), image(pictureId(1)), image(pictureId(2)))))
        const flushed = vi.fn(async () => void order.push('flush'))
        const wrapper = keep(mount(TodoListImages, { props: { todoId: 't', stepId: 's' }, attachTo: document.body, global: { provide: { [FLUSH_TODO_EDITOR as symbol]: flushed } } }))
        await flushPromises()
        await pressDelete(wrapper, 1)
        expect(pageConfirmation.state.value).toMatchObject({ message: '此图片也会从待办详情中删除。', accept: '删除', title: '删除图片' })
        order.length = 0
        pageConfirmation.answer(true)
        await flushPromises()
        expect(order.slice(0, 3)).toEqual(['flush', 'load_todo_local_remark', 'save_todo_local_remark'])
        expect(fake.calls.find((c) => c.command === 'save_todo_local_remark')?.args).toEqual({ todoId: 't', stepId: 's', content: stored(para(text('图 '), image(pictureId(2)))) })
        expect(fake.emitted).toEqual([{ target: null, event: 'todo-local-remark-changed', payload: { todoId: 't', stepId: 's', source: 'list-image-delete' } }])
        expect(tiles(wrapper)).toEqual([pictureId(2)])
      } finally {
        delete (window as unknown as { qt?: unknown }).qt
      }
    })

    it('changes nothing when the question is declined, and shows a refused save', async () => {
      const { fake } = deleteBridge(() => null, () => Promise.reject('待办已不存在，请重新打开后重试'))
      const wrapper = strip()
      await flushPromises()
      await pressDelete(wrapper, 2)
      pageConfirmation.answer(false)
      await flushPromises()
      expect(fake.commands()).not.toContain('save_todo_local_remark')
      await pressDelete(wrapper, 2)
      pageConfirmation.answer(true)
      await flushPromises()
      expect(fake.calls.find((c) => c.command === 'save_todo_local_remark')?.args).toMatchObject({ todoId: 't' })
      expect(wrapper.get('[role="alert"]').text()).toBe('图片读取或保存失败：待办已不存在，请重新打开后重试')
      expect(tiles(wrapper)).toEqual([1, 2].map(pictureId))
    })

    it.each([
      ['a read-only strip', { readOnly: true }],
      ["a projection's pictures", { source: { todoId: 'src', stepId: null } }],
    ])('is not offered for %s', async (_name, props) => {
      deleteBridge(() => null)
      const wrapper = strip(props)
      await flushPromises()
      await wrapper.get('.todo-list-images__tile img').trigger('click')
      expect(wrapper.find('[role="toolbar"]').exists()).toBe(true)
      expect(wrapper.find('[data-testid="todo-list-image-delete"]').exists()).toBe(false)
    })
  })

  it('shows a reading failure in the strip', async () => {
    useBridge((command) => {
      if (command === 'list_todo_images') return Promise.reject('ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间')
      return null
    })
    const wrapper = strip()
    await flushPromises()
    expect(wrapper.get('[role="alert"]').text()).toBe('图片读取或保存失败：ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间')
  })
})
