// The usage guide: its chapters as numbered, the texts that follow the bindings, the chapter jump, and
// the keys of the finder and the guide.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { applyShortcutSettings, resetShortcutsForTest } from '../../../shortcuts/settings'
import { createTestStore, releaseTestStores } from '../../../stores/app/testing'
import { numberedTitle, usageGuideContent, type GuideItem } from './content'
import UsageGuideDialog from './UsageGuideDialog.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  resetShortcutsForTest()
  releaseTestStores()
  document.body.innerHTML = ''
})

const item = (bindings: Record<string, unknown>, title: string) => usageGuideContent(bindings).flatMap((c) => c.items).find((i) => i.title === title) as GuideItem

describe('the guide content', () => {
  it('has the eleven chapters numbered in order, each with its items', () => {
    const chapters = usageGuideContent({})
    expect(chapters.map((c) => c.title)).toEqual([
      '一、常用入口与阅读说明',
      '二、展开、收起与屏幕贴边',
      '三、便签页签：浏览、排序与收纳',
      '四、个性化：把Quorvelle调成顺手的样子',
      '五、待办列表、清单与子任务',
      '六、普通便签与时间轴便签',
      '七、日历与四象限',
      '八、提醒与消息中心',
      '九、检索、导出与本机数据',
      '十、启动、快捷键与找回面板',
      '十一、账号、反馈与检查更新',
    ])
    expect(chapters.map((c) => c.id)).toEqual(['panel', 'dock', 'tabs', 'appearance', 'todos', 'notes', 'calendar', 'reminders', 'data', 'startup', 'account'])
    expect(chapters.map((c) => c.items.length)).toEqual([2, 7, 6, 12, 9, 3, 4, 3, 2, 2, 2])
    for (const chapter of chapters) for (const i of chapter.items) expect(i.entry, i.title).toMatch(/\S/)
  })

  it.each([
    ['二、个性化', 3, '四、个性化'],
    ['十、启动', 10, '十一、启动'],
    ['没有编号', 0, '一、没有编号'],
  ])('renumbers %s at position %i as %s', (stored, position, shown) => expect(numberedTitle(stored, position)).toBe(shown))

  it('writes the current bindings into the shortcut lines and the quick-add step, an empty or wrong one as empty text', () => {
    const keys = item({ showPanel: 'Ctrl+Alt+P', quickAdd: 'Alt+Q', hidePanel: '', search: 42, save: 'Ctrl+S' }, '常用快捷键')
    expect(keys.choices!.map((l) => [l.label, l.text])).toEqual([
      ['显示／聚焦主面板', 'Ctrl+Alt+P'],
      ['快速添加待办', 'Alt+Q'],
      ['隐藏到托盘', ''],
      ['检索与导出', ''],
      ['立即保存', 'Ctrl+S'],
    ])
    expect(item({ quickAdd: 'Alt+Q' }, '创建、编辑与快速添加').steps![2]).toEqual({ label: '在其他软件中快速记下', text: '按 Alt+Q 唤出快速添加。' })
    expect(item({}, '快速录音：随手记下一段声音').summary).toContain('60 分钟')
  })

  it('carries the fixed texts of the finder item', () => {
    const find = item({}, '查找使用说明中的功能')
    expect(find.entry).toBe('在使用说明中按 Ctrl+F')
    expect(find.summary).toBe('输入功能名称，正文会高亮匹配文字并定位。Enter 找下一处，Shift+Enter 找上一处；Esc 先关闭查找，再按一次关闭说明。')
    expect(item({}, '常用快捷键').tip).toBe('这里展示当前绑定。冲突或注册失败时，可在快捷键设置中调整。')
  })
})

async function guide() {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], settings: { activeCategoryId: 'todo' } } })
  await test.store.initialize()
  const closed = vi.fn()
  wrapper = mount(UsageGuideDialog, { props: { onClose: closed }, attachTo: document.body })
  await flushPromises()
  return { closed }
}
const q = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector)
const key = async (target: EventTarget, init: KeyboardEventInit) => {
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }))
  await flushPromises()
}

describe('the guide page', () => {
  it('follows a changed binding while open', async () => {
    await guide()
    applyShortcutSettings({ bindings: { quickAdd: 'Alt+Shift+Q' }, errors: {} })
    await flushPromises()
    expect(document.body.textContent).toContain('按 Alt+Shift+Q 唤出快速添加。')
  })

  it('opens with the lead lines, the chapter selector on the first chapter and the focus on the close button', async () => {
    await guide()
    expect(q('[data-testid="usage-guide-text"]')!.textContent).toMatch(/^随时查看：主面板右上角“…” → Quorvelle使用说明设置总入口：左上角头像 → 设置/)
    expect(q('[aria-label="使用说明章节"]')!.textContent).toContain('一、常用入口与阅读说明')
    expect(document.activeElement).toBe(q('[aria-label="关闭使用说明"]'))
    expect(document.querySelectorAll('[data-testid="usage-guide-chapter"]')).toHaveLength(11)
    expect(q('ol[aria-label="操作步骤"]')).not.toBeNull()
    expect(q('ul[aria-label="功能区别"]')).not.toBeNull()
  })

  it('opens the finder on Ctrl+F and on "guide-find", not while composing; Escape closes the finder first, then the guide', async () => {
    const { closed } = await guide()
    const text = q('[data-testid="usage-guide-text"]')!
    await key(text, { key: 'f', ctrlKey: true, isComposing: true })
    expect(q('.note-find')).toBeNull()
    await key(text, { key: 'f', ctrlKey: true })
    expect(q('.note-find')!.getAttribute('aria-label')).toBe('说明内查找')
    const input = q<HTMLInputElement>('.note-find-input')!
    expect(input.getAttribute('aria-label')).toBe('查找说明文字')
    expect(input.placeholder).toBe('查找使用说明…')
    expect(document.activeElement).toBe(input)
    await key(input, { key: 'Escape' })
    expect(q('.note-find')).toBeNull()
    expect(closed).not.toHaveBeenCalled()
    expect(document.activeElement).toBe(text)
    await key(text, { key: 'Escape' })
    expect(closed).toHaveBeenCalledTimes(1)
    q('[data-testid="usage-guide"]')!.dispatchEvent(new CustomEvent('guide-find'))
    await flushPromises()
    expect(q('.note-find')).not.toBeNull()
  })

  it('finds text of the guide', async () => {
    await guide()
    await key(q('[data-testid="usage-guide-text"]')!, { key: 'f', ctrlKey: true })
    const input = q<HTMLInputElement>('.note-find-input')!
    input.value = '四象限'
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(q('.note-find-count')!.textContent).toMatch(/^1\/[1-9]\d*$/)
  })

  it('keeps key and pointer presses inside the guide from the main window', async () => {
    await guide()
    const reached = vi.fn()
    window.addEventListener('keydown', reached)
    window.addEventListener('pointerdown', reached)
    await key(q('[data-testid="usage-guide-text"]')!, { key: 'k', ctrlKey: true })
    q('[data-testid="usage-guide-text"]')!.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    window.removeEventListener('keydown', reached)
    window.removeEventListener('pointerdown', reached)
    expect(reached).not.toHaveBeenCalled()
  })
})
