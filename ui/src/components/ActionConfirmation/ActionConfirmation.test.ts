import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { h } from 'vue'
import ActionConfirmation from './ActionConfirmation.vue'
import { createConfirmationHost } from './confirmation'
import { flush } from '../../testing/fake-native'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

function show(scope = 's1') {
  const host = createConfirmationHost()
  wrapper = mount(ActionConfirmation, { props: { host, scope }, attachTo: document.body })
  return host
}

const buttonTexts = () => wrapper!.findAll('button').map((button) => button.attributes('aria-label') ?? button.text())

describe('the confirmation of a window', () => {
  it('answers a second question at once with false and keeps the first', async () => {
    const host = show()
    const first = host.confirm('「周报」将移入归档便签库，可在那里查看、修改或恢复。', '归档', '归档便签？')
    const second = await host.confirm('另一个问题')
    expect(second).toBe(false)
    await host.notice('一条提示')
    await flush()
    expect(wrapper!.get('h2').text()).toBe('归档便签？')
    expect(wrapper!.text()).toContain('「周报」将移入归档便签库')
    expect(buttonTexts()).toEqual(['关闭确认', '取消', '归档'])
    await wrapper!.get('[data-confirm-accept]').trigger('click')
    expect(await first).toBe(true)
    expect(wrapper!.find('[data-testid="action-confirmation"]').exists()).toBe(false)
    // Once answered, the next question is shown again.
    const third = host.confirm('第三个问题')
    await flush()
    expect(wrapper!.text()).toContain('第三个问题')
    host.answer(false)
    expect(await third).toBe(false)
  })

  it('closes with false on Escape, the close button and the backdrop, but not from inside the dialog', async () => {
    const host = show()
    const closers: [string, () => Promise<void>][] = [
      ['Escape', () => wrapper!.get('[role="alertdialog"]').trigger('keydown', { key: 'Escape' })],
      ['close button', () => wrapper!.get('[aria-label="关闭确认"]').trigger('click')],
      ['backdrop', () => wrapper!.get('[data-testid="action-confirmation"]').trigger('pointerdown')],
    ]
    for (const [name, close] of closers) {
      const answer = host.confirm(name)
      await flush()
      await wrapper!.get('.action-confirmation__message').trigger('pointerdown')
      expect(host.waiting(), name).toBe(true)
      await close()
      expect(await answer, name).toBe(false)
    }
  })

  it('focuses the notice button and the cancel button of a question first', async () => {
    const host = show()
    void host.notice('已保存', '提示')
    await flush()
    expect(document.activeElement?.textContent).toBe('知道了')
    host.answer(true)
    void host.confirm('删除？', '删除')
    await flush()
    expect(document.activeElement?.textContent).toBe('取消')
  })

  it('shows progress without buttons and nothing closes it but closing the progress', async () => {
    const host = show()
    host.progress('正在整理数据')
    await flush()
    expect(wrapper!.get('[role="dialog"]').attributes('aria-busy')).toBe('true')
    expect(wrapper!.findAll('button')).toHaveLength(0)
    await wrapper!.get('[role="dialog"]').trigger('keydown', { key: 'Escape' })
    host.answer(true)
    await flush()
    expect(wrapper!.text()).toContain('正在整理数据')
    host.closeProgress()
    await flush()
    expect(wrapper!.find('[role="dialog"]').exists()).toBe(false)
  })

  it('answers false when the account-data scope changes and when it is unmounted', async () => {
    const host = show('s1')
    const answer = host.confirm('继续？')
    await wrapper!.setProps({ scope: 's2' })
    expect(await answer).toBe(false)
    const later = host.confirm('再继续？')
    wrapper!.unmount()
    wrapper = null
    expect(await later).toBe(false)
  })

  it('lists the details of a preview', async () => {
    const host = show()
    void host.confirm('将创建以下待办', '创建', '确认操作', [{ title: '每周例会', lines: ['周一 09:00', '重复：每周'] }])
    await flush()
    const list = wrapper!.get('[aria-label="创建预览"]')
    expect(list.findAll('span').map((line) => line.text())).toEqual(['周一 09:00', '重复：每周'])
    expect(list.get('strong').text()).toBe('每周例会')
  })

  it('shows a question asked while a dialog over the window is open in the body above it, else in its parent', async () => {
    const modal = () => h('section', { role: 'dialog', 'aria-modal': 'true' })
    const cases: { name: string; body: string; around: 'panel' | 'panel with a dialog' | 'layer'; over: boolean }[] = [
      { name: 'nothing open', body: '', around: 'panel', over: false },
      { name: 'a dialog of its own parent', body: '', around: 'panel with a dialog', over: false },
      { name: 'the to-do layer it is in', body: '', around: 'layer', over: false },
      { name: 'a to-do layer', body: '<div class="todo-layer"></div>', around: 'panel', over: true },
      { name: 'a dialog teleported to the body', body: '<div><section role="dialog" aria-modal="true"></section></div>', around: 'panel', over: true },
    ]
    for (const { name, body, around, over } of cases) {
      document.body.innerHTML = body
      const host = createConfirmationHost()
      const own = h(ActionConfirmation, { host })
      const parent = around === 'layer' ? h('div', { class: 'todo-layer' }, [modal(), own]) : h('div', { class: 'panel' }, [around === 'panel' ? null : modal(), own])
      wrapper = mount({ render: () => parent }, { attachTo: document.body })
      const answer = host.confirm(name)
      await flush()
      const shown = document.querySelector<HTMLElement>('[data-testid="action-confirmation"]')!
      expect(shown.parentElement === document.body, name).toBe(over)
      expect(shown.classList.contains('is-over-layers'), name).toBe(over)
      shown.querySelector<HTMLElement>('[data-confirm-accept]')!.click()
      expect(await answer, name).toBe(true)
      wrapper.unmount()
      wrapper = null
    }
  })
})
