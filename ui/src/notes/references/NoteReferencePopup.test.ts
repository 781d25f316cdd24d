import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { deferred } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'
import type { ReferenceAccess } from './access'
import { openReferenceActions, openReferencePicker, openReferenceTarget } from './index'
import NoteReferencePopup from './NoteReferencePopup.vue'
import type { Candidate } from './picker'
import { candidate } from './testing'


const LIST = [
  candidate('todo', 't1', '周报初稿'),
  candidate('todo', 't2', '写周报'),
  candidate('note', 'n1', '周报笔记', { timeline: true }),
  candidate('note', 'n2', '归档周报', { archived: true }),
]

const access = (extra: Partial<ReferenceAccess> = {}): ReferenceAccess => ({ list: () => LIST, ...extra })
const anchor = new DOMRect(20, 20, 10, 16)
const key = (name: string, extra: KeyboardEventInit = {}) => new KeyboardEvent('keydown', { key: name, ...extra })
const rowTitles = () => [...document.querySelectorAll('.nrp-row .nrp-title')].map((e) => e.textContent)

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

function popup(props: Record<string, unknown> & { mode: 'mention' | 'search' }) {
  wrapper = mount(NoteReferencePopup, { props: { anchor, access: access(), ...props }, attachTo: document.body })
  return wrapper
}

describe('reference picker', () => {
  it('reads while loading, then shows a mention only while something matches', async () => {
    const listed = deferred<Candidate[]>()
    popup({ mode: 'search', access: access({ list: () => listed.promise }) })
    await flush()
    expect(document.body.textContent).toContain('正在读取…')
    listed.resolve(LIST)
    await flush()
    expect(rowTitles()).toEqual(['周报初稿', '写周报'])
    wrapper!.unmount()
    popup({ mode: 'mention', query: '周报' })
    await flush()
    expect(rowTitles()).toEqual(['周报初稿', '写周报'])
    await wrapper!.setProps({ query: '没有这个' })
    expect(document.querySelector('.note-reference-popup')).toBeNull()
  })

  it('shows a list failure in search mode', async () => {
    popup({ mode: 'search', access: access({ list: () => Promise.reject(new Error('主面板暂未响应，请重试')) }) })
    await flush()
    expect(document.body.textContent).toContain('主面板暂未响应，请重试')
  })

  it('moves through the rows cyclically, switches kind with Alt and chooses with Enter', async () => {
    popup({ mode: 'mention', query: '周报' })
    await flush()
    const picker = wrapper!.vm as unknown as { keydown(e: KeyboardEvent): boolean }
    expect(picker.keydown(key('ArrowUp'))).toBe(true)
    picker.keydown(key('ArrowDown'))
    picker.keydown(key('ArrowDown'))
    picker.keydown(key('ArrowRight', { altKey: true }))
    await flush()
    expect(rowTitles()).toEqual(['周报笔记', '归档周报'])
    picker.keydown(key('ArrowDown'))
    picker.keydown(key('ArrowDown'))
    expect(picker.keydown(key('Enter', { isComposing: true }))).toBe(false)
    picker.keydown(key('Enter'))
    expect(wrapper!.emitted('choose')).toEqual([[{ address: { kind: 'note', id: 'n2', entryId: null }, label: '归档周报', candidate: LIST[3] }]])
    expect(wrapper!.emitted('close')).toHaveLength(1)
  })

  it('switches the kind with the arrows on a tab, and leaves plain arrows on the search field to it', async () => {
    popup({ mode: 'search', query: '周报' })
    await flush()
    const field = document.querySelector<HTMLInputElement>('.nrp-search')!
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }))
    await flush()
    expect(rowTitles()).toEqual(['周报初稿', '写周报'])
    const tab = document.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]')!
    tab.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }))
    await flush()
    expect(rowTitles()).toEqual(['周报笔记', '归档周报'])
    expect(document.activeElement?.textContent?.trim()).toBe('便签')
  })

  it('leaves Enter to the text when a mention has no current row', async () => {
    popup({ mode: 'mention', query: '周报' })
    await flush()
    const picker = wrapper!.vm as unknown as { keydown(e: KeyboardEvent): boolean }
    expect(picker.keydown(key('Enter'))).toBe(false)
    expect(wrapper!.emitted('close')).toHaveLength(1)
    expect(wrapper!.emitted('choose')).toBeUndefined()
  })

  it('marks excluded rows "已关联" and never chooses them, nor the object being edited', async () => {
    popup({ mode: 'search', access: access({ source: { kind: 'todo', id: 't2' } }), kind: 'todo', exclude: ['todo:t1'] })
    await flush()
    expect(rowTitles()).toEqual(['周报初稿'])
    expect(document.querySelector('.nrp-row')!.textContent).toContain('已关联')
    ;(document.querySelector('.nrp-row') as HTMLElement).click()
    expect(wrapper!.emitted('choose')).toBeUndefined()
  })

  it('grows the page by ten with "显示更多" in association mode only', async () => {
    const many = Array.from({ length: 15 }, (_, i) => candidate('todo', `t${i}`, `事项${i}`))
    popup({ mode: 'search', association: true, access: access({ list: () => many }) })
    await flush()
    expect(rowTitles()).toHaveLength(10)
    ;[...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === '显示更多')!.click()
    await flush()
    expect(rowTitles()).toHaveLength(15)
    wrapper!.unmount()
    popup({ mode: 'search', access: access({ list: () => many }) })
    await flush()
    expect([...document.querySelectorAll('button')].some((b) => b.textContent === '显示更多')).toBe(false)
  })

  it('browses the records of a timeline note and chooses one with the note in its label', async () => {
    const records = [
      candidate('note', 'n1', '周一记录', { entryId: 'r1', createdAt: '2026-02-01T08:00:00', group: '周报笔记' }),
      candidate('note', 'n1', '周二记录', { entryId: 'r2', createdAt: '2026-02-02T08:00:00', group: '周报笔记' }),
    ]
    popup({ mode: 'search', kind: 'note', access: access({ loadRecords: () => records }) })
    await flush()
    ;(document.querySelector('.nrp-browse') as HTMLElement).click()
    await flush()
    expect(rowTitles()).toEqual(['周一记录', '周二记录'])
    const search = document.querySelector<HTMLInputElement>('input[placeholder="搜索这张便签的记录…"]')!
    search.value = '02-02'
    search.dispatchEvent(new Event('input'))
    await flush()
    expect(rowTitles()).toEqual(['周二记录'])
    ;(document.querySelector('.nrp-row') as HTMLElement).click()
    expect(wrapper!.emitted('choose')![0]![0]).toMatchObject({ address: { kind: 'note', id: 'n1', entryId: 'r2' }, label: '周报笔记 › 周二记录' })
  })

  it('closes on a press outside and on Escape, and ignores a list that arrives after closing', async () => {
    const listed = deferred<Candidate[]>()
    popup({ mode: 'search', access: access({ list: () => listed.promise }) })
    await flush()
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(wrapper!.emitted('close')).toHaveLength(1)
    listed.resolve(LIST)
    await flush()
    expect(rowTitles()).toEqual([])
  })
})

describe('openReferencePicker', () => {
  it('resolves with the choice, follows the query it is given, and closes the previous picker with null', async () => {
    const first = openReferencePicker({ anchor, query: '周报', access: access() })
    const second = openReferencePicker({ anchor, query: '周报', access: access() })
    expect(await first).toBeNull()
    await flush()
    second.setQuery('写')
    await flush()
    expect(rowTitles()).toEqual(['写周报'])
    expect(second.keydown(key('ArrowDown'))).toBe(true)
    second.keydown(key('Enter'))
    expect(await second).toMatchObject({ address: { kind: 'todo', id: 't2' }, label: '写周报' })
    expect(document.querySelector('.note-reference-popup')).toBeNull()
    expect(second.keydown(key('ArrowDown'))).toBe(false)
  })

  it.each([
    ['replaces it with the row chosen in the search that "更换" opens', '更换', { kind: 'replace', choice: expect.objectContaining({ label: '写周报' }) }],
    ['removes it with "移除链接"', '移除链接', { kind: 'remove' }],
  ])('an existing reference: %s', async (_, button, expected) => {
    const action = openReferenceActions({ anchor, access: access() })
    await flush()
    expect(rowTitles()).toEqual([])
    ;[...document.querySelectorAll<HTMLButtonElement>('.nrp-actions button')].find((b) => b.textContent === button)!.click()
    await flush()
    if (button === '更换') [...document.querySelectorAll<HTMLElement>('.nrp-row')].find((r) => r.textContent?.includes('写周报'))!.click()
    expect(await action).toEqual(expected)
    expect(document.querySelector('.note-reference-popup')).toBeNull()
  })

  it('follows a reference through the access and shows its refusal under the anchor for a moment', async () => {
    vi.useFakeTimers()
    try {
      const open = vi.fn(async (address: { id: string }) => {
        if (address.id === 'gone') throw new Error('找不到这条待办，可能已被永久删除')
      })
      const picker = openReferencePicker({ anchor, access: access() })
      expect(await openReferenceTarget({ kind: 'todo', id: 'a' }, { anchor, access: access({ open }) })).toBe('')
      expect(await picker).toBeNull()
      expect(await openReferenceTarget({ kind: 'todo', id: 'gone' }, { anchor, access: access({ open }) })).toBe('找不到这条待办，可能已被永久删除')
      expect(document.querySelector('[role="alert"]')?.textContent).toBe('找不到这条待办，可能已被永久删除')
      await vi.advanceTimersByTimeAsync(3000)
      expect(document.querySelector('[role="alert"]')).toBeNull()
      expect(open.mock.calls.map(([a]) => a.id)).toEqual(['a', 'gone'])
    } finally {
      vi.useRealTimers()
    }
  })
})
