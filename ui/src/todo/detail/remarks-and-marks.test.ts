import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { getActivePinia } from 'pinia'
import type { Editor } from '@tiptap/core'
import { serializeRichNote } from '../../model/rich-note'
import RichNoteEditor from '../../notes/editor/RichNoteEditor.vue'
import { REMARK_EDITOR } from './remark-editor'
import { createTestStore, releaseTestStores } from '../../stores/app/testing'
import { countSearchMatches, searchParts } from './search-marks'
import TodoLocalImages from './TodoLocalImages.vue'
import TodoSearchMirror from './TodoSearchMirror.vue'

describe('search matches', () => {
  it.each([
    ['without case', 'Report report REPORT', 'report', 3],
    ['not overlapping', 'aaaa', 'aa', 2],
    ['left to right past a near miss', 'aab', 'ab', 1],
    ['an empty keyword finds nothing', '周报', '', 0],
    ['an empty text', '', '周报', 0],
    ['a keyword longer than the text', '周', '周报', 0],
  ])('%s', (_name, text, keyword, count) => {
    expect(countSearchMatches(text, keyword)).toBe(count)
    expect(searchParts(text, keyword).filter((part) => part.match >= 0)).toHaveLength(count)
  })

  it('keeps every character in the parts, matches in their own case', () => {
    const parts = searchParts('写周报，Zhou周报', '周报')
    expect(parts.map((p) => p.text).join('')).toBe('写周报，Zhou周报')
    expect(parts).toEqual([
      { text: '写', match: -1 },
      { text: '周报', match: 0 },
      { text: '，Zhou', match: -1 },
      { text: '周报', match: 1 },
    ])
  })
})

describe('TodoSearchMirror', () => {
  it('numbers its marks from startIndex and marks the active one', () => {
    const wrapper = mount(TodoSearchMirror, { props: { text: 'Ab ab AB', keyword: 'ab', startIndex: 4, activeIndex: 5 } })
    const marks = wrapper.findAll('mark.todo-editor-search-mark')
    expect(marks.map((m) => [m.text(), m.attributes('data-search-index'), m.classes('is-active')])).toEqual([
      ['Ab', '4', false],
      ['ab', '5', true],
      ['AB', '6', false],
    ])
    expect(wrapper.text()).toBe('Ab ab AB')
  })
})

describe('TodoLocalImages', () => {
  it.each([
    ['a quick-add draft', { todoId: 'quick-draft' }],
    ['a marked draft', { todoId: 'todo-1', draft: true }],
    ['a marked step draft', { todoId: 'todo-1', stepId: 's1', draft: true }],
  ])('%s edits its plain notes', async (_name, props) => {
    const wrapper = mount(TodoLocalImages, { props: { text: '旧', ...props } })
    const area = wrapper.find('textarea[aria-label="详情备注"]')
    expect(area.attributes('placeholder')).toBe('补充必要的信息…')
    await area.setValue('新的备注')
    expect(wrapper.emitted('update:text')).toEqual([['新的备注']])
    const api = wrapper.vm as unknown as { flush(fail?: boolean): Promise<void>; draftDocument(): unknown; referenceReady: boolean }
    await expect(api.flush(true)).resolves.toBeUndefined()
    expect(api.draftDocument()).toBeNull()
    expect(api.referenceReady).toBe(false)
  })

  it('cuts a paste at 5000 characters', async () => {
    const wrapper = mount(TodoLocalImages, { props: { todoId: 'todo-1', draft: true, text: '' } })
    await wrapper.find('textarea').setValue('😀'.repeat(5003))
    expect(Array.from(wrapper.emitted('update:text')![0]![0] as string)).toHaveLength(5000)
  })

  it.each([
    ['viewing', { viewing: true }],
    ['read only', { readOnly: true }],
  ])('sends no change while %s', async (_name, props) => {
    const wrapper = mount(TodoLocalImages, { props: { todoId: 'todo-1', draft: true, text: '旧', ...props } })
    const area = wrapper.find('textarea')
    expect(area.attributes('readonly')).toBeDefined()
    await area.setValue('新')
    expect(wrapper.emitted('update:text')).toBeUndefined()
    if ('viewing' in props) expect(area.attributes('placeholder')).toBe('')
  })
})

describe('TodoLocalImages: the rich remark of a stored item', () => {
  let mounted: VueWrapper | null = null
  afterEach(() => {
    mounted?.unmount()
    mounted = null
    releaseTestStores()
    document.body.innerHTML = ''
  })
  const STORED = serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '旧的备注' }] }] })

  async function mountStored(answer: (command: string, args: Record<string, unknown>) => unknown, props: Record<string, unknown> = {}) {
    const test = createTestStore({ answer: (command, args) => answer(command, (args ?? {}) as Record<string, unknown>) })
    mounted = mount(TodoLocalImages, {
      props: { todoId: 'todo-1', text: '旧的备注', ...props },
      attachTo: document.body,
      global: { plugins: [getActivePinia()!], provide: { [REMARK_EDITOR as symbol]: { component: RichNoteEditor, picker: () => null } } },
    })
    await flushPromises()
    return test.bridge
  }
  const editorOf = () => (mounted!.findComponent(RichNoteEditor).vm as unknown as { editor: Editor }).editor

  it.each([
    ['the to-do', null],
    ['a step', 's1'],
  ])('loads the remark of %s into the rich editor and saves an edit, keeping the plain notes in step', async (_name, stepId) => {
    const bridge = await mountStored((command) => (command === 'load_todo_local_remark' ? STORED : command === 'list_todo_images' ? [] : null), { stepId })
    const owner = stepId ? { todoId: 'todo-1', stepId } : { todoId: 'todo-1' }
    expect(bridge.calls.filter((c) => c.command !== 'save_snapshot').slice(0, 2)).toEqual([
      expect.objectContaining({ command: 'load_todo_local_remark', args: owner }),
      expect.objectContaining({ command: 'list_todo_images', args: owner }),
    ])
    expect(mounted!.find('textarea').exists()).toBe(false)
    expect(editorOf().getText()).toBe('旧的备注')
    editorOf().commands.insertContentAt(editorOf().state.doc.content.size - 1, '，补一句')
    await flushPromises()
    expect(mounted!.emitted('update:text')!.at(-1)).toEqual(['旧的备注，补一句'])
    await (mounted!.vm as unknown as { flush(fail: boolean): Promise<void> }).flush(true)
    const saved = bridge.calls.find((c) => c.command === 'save_todo_local_remark')!
    expect(saved.args).toMatchObject({ ...owner, content: expect.stringContaining('旧的备注，补一句') })
  })

  it('keeps a rich draft\'s document in memory: it reads and saves nothing and sends its plain notes', async () => {
    const bridge = await mountStored(() => null, { todoId: 'quick-draft', richDraft: true })
    expect(editorOf().getText()).toBe('旧的备注')
    editorOf().commands.insertContentAt(editorOf().state.doc.content.size - 1, '，补一句')
    await flushPromises()
    expect(mounted!.emitted('update:text')!.at(-1)).toEqual(['旧的备注，补一句'])
    expect(bridge.calls.map((c) => c.command).filter((c) => c.includes('remark') || c.includes('image'))).toEqual([])
    expect((mounted!.vm as unknown as { draftDocument(): unknown }).draftDocument()).toMatchObject({ type: 'doc' })
  })

  it('refuses a picture over 10 MB with its limit before anything is uploaded, and the remark keeps its text', async () => {
    const bridge = await mountStored((command) => (command === 'load_todo_local_remark' ? STORED : command === 'list_todo_images' ? [] : null))
    const backend = mounted!.findComponent(RichNoteEditor).props('imageBackend') as { save(file: File, context: unknown): Promise<unknown> }
    const big = new File([new Uint8Array(10 * 1024 * 1024 + 1)], '大图.png', { type: 'image/png' })
    await expect(backend.save(big, { imageIds: [], fileIds: [], timelineRecord: false })).rejects.toThrow('单张图片不能超过 10 MB')
    expect(bridge.commands()).not.toContain('begin_note_attachment_upload')
    expect(editorOf().getText()).toBe('旧的备注')
  })

  it('falls back to the plain notes and says why when the remark cannot be read', async () => {
    await mountStored((command) => {
      if (command === 'load_todo_local_remark') throw new Error('数据库忙')
      return []
    })
    expect(mounted!.get('[role="alert"]').text()).toBe('本地备注读取失败：数据库忙')
    expect((mounted!.get('textarea').element as HTMLTextAreaElement).value).toBe('旧的备注')
  })

  it('says why a save failed and clears it after the next save', async () => {
    let refuse = true
    await mountStored((command) => {
      if (command === 'save_todo_local_remark' && refuse) throw new Error('磁盘已满')
      return command === 'load_todo_local_remark' ? STORED : []
    })
    editorOf().commands.insertContentAt(editorOf().state.doc.content.size - 1, '甲')
    await flushPromises()
    await expect((mounted!.vm as unknown as { flush(fail: boolean): Promise<void> }).flush(true)).rejects.toThrow('磁盘已满')
    expect(mounted!.get('[role="alert"]').text()).toBe('本地备注保存失败：磁盘已满')
    refuse = false
    editorOf().commands.insertContentAt(editorOf().state.doc.content.size - 1, '乙')
    await flushPromises()
    expect(mounted!.find('[role="alert"]').exists()).toBe(false)
  })
})
