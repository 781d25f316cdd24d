import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import type { Editor } from '@tiptap/core'
import { parseRichNote } from '../../model/rich-note'
import { serializeTimeline } from '../../model/rich-note/timeline'
import { createTestStore, noteRow, releaseTestStores } from '../../stores/app/testing'
import { flush } from '../../testing/fake-native'
import { announcePopup } from '../../components/popups/popups'
import TagSelector from '../../pickers/TagSelector.vue'
import RichNoteEditor from '../editor/RichNoteEditor.vue'
import TimelineNoteEditor from '../timeline/TimelineNoteEditor.vue'
import NoteDocument from './NoteDocument.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  releaseTestStores()
  document.body.innerHTML = ''
})

const TIMELINE = serializeTimeline({ version: 1, entries: [{ id: 'r1', text: '记录', createdAt: '2026-03-10T08:00:00' }] })

async function show(props: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) {
  const { store } = createTestStore({
    snapshot: {
      categories: [
        { id: 'todo', kind: 1, title: '待办' },
        { ...noteRow('n1', 1), title: '周报', content: 'first line' },
        { ...noteRow('n2', 2), title: '其他', content: 'other' },
        { ...noteRow('tl', 3), title: '日志', content: TIMELINE },
      ],
      tags: [{ id: 'g1', name: 'work', color: '#000000' }],
      settings: { activeCategoryId: 'n1' },
      ...extra,
    },
  })
  await store.initialize()
  wrapper = mount(NoteDocument, { props: { categoryId: 'n1', ...props }, attachTo: document.body, global: { plugins: [getActivePinia()!] } })
  await flush()
  return store
}
const bodyEditor = () => (wrapper!.findComponent(RichNoteEditor).vm as unknown as { editor: Editor }).editor
const errors = () => wrapper!.findAll('.note-document-error').map((e) => e.text())

describe('the note document', () => {
  it('writes what is typed into the note through the store and follows a switch to another note', async () => {
    const store = await show()
    expect(bodyEditor().getText()).toBe('first line')
    bodyEditor().view.dispatch(bodyEditor().state.tr.insertText('!', bodyEditor().state.doc.content.size - 1))
    const note = store.snapshot.categories.find((c) => c.id === 'n1')!
    expect(parseRichNote(note.content).content).toEqual([{ type: 'paragraph', content: [{ type: 'text', text: 'first line!' }] }])
    await wrapper!.setProps({ categoryId: 'n2' })
    await flush()
    expect(bodyEditor().getText()).toBe('other')
  })

  it.each([
    ['21 characters', '字'.repeat(21), '名称最多 20 个字符'],
    ['nothing', '   ', '请输入便签名称'],
    ['a taken name', '其他', '已有同名页签，请换一个名称'],
  ])('refuses a title of %s and puts the stored title back', async (_name, title, message) => {
    const store = await show()
    const field = wrapper!.get('input[aria-label="便签名称"]')
    await field.trigger('focus')
    await field.setValue(title)
    await field.trigger('keydown', { key: 'Enter' })
    await flush()
    expect(errors()).toContain(message)
    expect((field.element as HTMLInputElement).value).toBe('周报')
    expect(store.snapshot.categories.find((c) => c.id === 'n1')!.title).toBe('周报')
  })

  it('counts the characters again once typing pauses, and at once for another note', async () => {
    await show()
    const count = () => wrapper!.get('.note-character-count').text()
    expect(count()).toBe('9 字')
    bodyEditor().view.dispatch(bodyEditor().state.tr.insertText('!!', bodyEditor().state.doc.content.size - 1))
    await flush()
    expect(count()).toBe('9 字')
    await new Promise((resolve) => setTimeout(resolve, 350))
    expect(count()).toBe('11 字')
    await wrapper!.setProps({ categoryId: 'n2' })
    await flush()
    expect(count()).toBe('5 字')
  })

  it('holds the format toolbar in its header, whose toggle Escape in the text reaches', async () => {
    await show()
    const toggle = wrapper!.get('#note-format-anchor-n1 .note-format-toggle')
    expect(wrapper!.findAll('.note-header-actions button').map((b) => b.text())).toEqual(['格式刷', '移除格式'])
    bodyEditor().commands.focus()
    bodyEditor().view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    expect(document.activeElement).toBe(toggle.element)
  })

  it('shows a timeline note without the tag bar and without the format actions', async () => {
    await show({ categoryId: 'tl' })
    expect(wrapper!.findComponent(TimelineNoteEditor).exists()).toBe(true)
    expect(wrapper!.find('.note-tag-bar').exists()).toBe(false)
    expect(wrapper!.find('#note-format-anchor-tl').exists()).toBe(false)
    expect(wrapper!.find('[aria-label="插入内容或添加标签"]').exists()).toBe(false)
    expect(wrapper!.get('.note-character-count').text()).toBe('2 字')
  })

  it('offers its own window only outside a note window, and refuses it outside the desktop program', async () => {
    const openWindow = async () => undefined
    await show({ openWindow })
    await wrapper!.get('[aria-label="独立打开便签"]').trigger('click')
    await flush()
    expect(errors()).toContain('请在桌面客户端中打开独立便签')
    await wrapper!.setProps({ detached: true })
    expect(wrapper!.find('[aria-label="独立打开便签"]').exists()).toBe(false)
  })

  it('in a note window shows the note in the main panel after saving, and says why when it cannot', async () => {
    const asked: unknown[][] = []
    let refusal: Error | null = null
    const requestMainPanel = async (...args: unknown[]) => {
      asked.push(args)
      if (refusal) throw refusal
      return null
    }
    const store = await show({ requestMainPanel })
    expect(wrapper!.find('[aria-label="在主面板中显示"]').exists()).toBe(false)
    await wrapper!.setProps({ detached: true })
    const saves: string[] = []
    store.flushBeforeExit = async () => (saves.push('flush'), true)
    await wrapper!.get('[aria-label="在主面板中显示"]').trigger('click')
    await flush()
    expect(saves).toEqual(['flush'])
    expect(asked).toEqual([['locate']])
    refusal = new Error('ACCOUNT_DATA_LOCKED：账号已切换，请重新打开便签')
    await wrapper!.get('[aria-label="在主面板中显示"]').trigger('click')
    await flush()
    expect(errors()).toContain('ACCOUNT_DATA_LOCKED：账号已切换，请重新打开便签')
    // A draft the window could not save stays where it is.
    store.flushBeforeExit = async () => false
    store.lastError = '磁盘已满'
    await wrapper!.get('[aria-label="在主面板中显示"]').trigger('click')
    await flush()
    expect(asked).toHaveLength(2)
    expect(errors()).toContain('磁盘已满')
  })

  it('in a note window reveals a record of its own timeline in place and fails for an unknown one', async () => {
    const store = await show({ categoryId: 'tl', detached: true })
    const access = wrapper!.findComponent(TimelineNoteEditor).props('noteReferences') as { open: (t: unknown) => Promise<unknown> }
    await access.open({ kind: 'note', id: 'tl', entryId: 'r1' })
    expect(store.timelineReferenceFocus).toMatchObject({ noteId: 'tl', entryId: 'r1' })
    await expect(access.open({ kind: 'note', id: 'tl', entryId: 'nope' })).rejects.toThrow('找不到这条时间轴记录')
  })

  it('refuses association changes while read-only', async () => {
    await show({ readOnly: true })
    const write = (wrapper!.vm as unknown as { $: { setupState: { writeAssociation: (...a: unknown[]) => Promise<void> } } }).$.setupState.writeAssociation
    await expect(write('add', { kind: 'note', id: 'n2' }, null)).rejects.toThrow('当前便签不可编辑')
  })

  it('tags: picks an existing tag whatever its case and refuses a long name', async () => {
    const store = await show()
    await wrapper!.get('[aria-label="为便签添加标签"]').trigger('click')
    const selector = wrapper!.findComponent(TagSelector)
    selector.vm.$emit('create', 'Work')
    await flush()
    expect(store.snapshot.categories.find((c) => c.id === 'n1')!.tagIds).toEqual(['g1'])
    expect(store.snapshot.tags).toHaveLength(1)
    selector.vm.$emit('create', '字'.repeat(21))
    await flush()
    expect(wrapper!.findComponent(TagSelector).props('error')).toBe('标签名称最多 20 个字符')
  })

  it('counts the characters of the note without white space', async () => {
    await show({}, { categories: [{ id: 'todo', kind: 1, title: '待办' }, { ...noteRow('n1', 1), content: 'a b' }] })
    expect(wrapper!.get('.note-character-count').text()).toBe('2 字')
  })

  it('shows a locked note as its lock screen only', async () => {
    await show({}, { categories: [{ id: 'todo', kind: 1, title: '待办' }, { ...noteRow('n1', 1), title: '私密', content: 'secret', privacyProtected: true, privacyLocked: true }] })
    expect(wrapper!.text()).toContain('这条便签已设置隐私锁')
    expect(wrapper!.findComponent(RichNoteEditor).exists()).toBe(false)
    expect(wrapper!.findAll('.note-lock-actions button').map((b) => b.text())).toEqual(['输入密码解锁', '忘记密码'])
  })
})

describe('the popups of the note header and the editor', () => {
  const one = (selector: string) => document.querySelector<HTMLElement>(selector)
  const key = (target: EventTarget, name: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }))
  const press = (target: EventTarget) => target.dispatchEvent(new Event('pointerdown', { bubbles: true }))
  // By pointer: the press comes first; from the keyboard there is only the click (or the menu key).
  const click = async (selector: string, pointer: boolean) => {
    if (pointer) press(one(selector)!)
    one(selector)!.click()
    await flush()
  }
  const text = () => one('.ProseMirror')!

  type Popup = { open: (pointer: boolean) => Promise<void>; shown: () => boolean }
  const POPUPS: Record<string, Popup> = {
    'the insert menu': { open: (pointer) => click('[aria-label="插入内容或添加标签"]', pointer), shown: () => !!one('.note-document-menu') },
    'the format toolbar': { open: (pointer) => click('.note-format-toggle', pointer), shown: () => !!one('.note-format-toolbar') },
    'a format palette': {
      open: async (pointer) => {
        await click('.note-format-toggle', pointer)
        await click('[aria-label="字号"]', pointer)
      },
      shown: () => !!one('.note-format-palette'),
    },
    'the editor menu': {
      open: async (pointer) => {
        if (pointer) press(text())
        text().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }))
        await flush()
      },
      shown: () => !!one('.editor-insert-menu'),
    },
  }
  const STEPS: Record<string, () => void> = {
    'Escape where the focus is': () => key(document.activeElement ?? document.body, 'Escape'),
    'Escape in the note text': () => key(text(), 'Escape'),
    'a press in the note text': () => press(text()),
    'a press beside the note': () => press(document.body.appendChild(document.createElement('nav'))),
    'another popup opening': () => announcePopup('elsewhere'),
  }

  it.each(Object.keys(POPUPS).flatMap((popup) => Object.keys(STEPS).map((step) => [popup, step])))('closes %s on %s', async (popup, step) => {
    await show()
    await POPUPS[popup]!.open(true)
    expect(POPUPS[popup]!.shown()).toBe(true)
    STEPS[step]!()
    await flush()
    expect(POPUPS[popup]!.shown()).toBe(false)
  })

  // Opened from the keyboard no press reaches the open one: only its announcement closes it.
  const toolbarFamily = ['the format toolbar', 'a format palette']
  const pairs = Object.keys(POPUPS).flatMap((first) =>
    Object.keys(POPUPS)
      .filter((second) => second !== first && !(toolbarFamily.includes(first) && toolbarFamily.includes(second)))
      .map((second) => [first, second]),
  )
  it.each(pairs)('closes %s when %s opens from the keyboard', async (first, second) => {
    await show()
    await POPUPS[first]!.open(true)
    await POPUPS[second]!.open(false)
    expect(POPUPS[first]!.shown()).toBe(false)
    expect(POPUPS[second]!.shown()).toBe(true)
  })

  it('gives the focus back to 插入 when Escape closes its menu from inside', async () => {
    await show()
    await POPUPS['the insert menu']!.open(true)
    const item = one('.note-document-menu [role="menuitem"]')!
    item.focus()
    key(item, 'Escape')
    await flush()
    expect(POPUPS['the insert menu']!.shown()).toBe(false)
    expect(document.activeElement).toBe(one('[aria-label="插入内容或添加标签"]'))
  })
})
