import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createTestStore, todoRow, useStoreTestClock } from '../../stores/app/testing'
import { flush } from '../../testing/fake-native'
import WeekReport from './WeekReport.vue'

// Tuesday 10 March 2026; the week runs from Monday 9 to Sunday 15 March.
useStoreTestClock(new Date(2026, 2, 10, 9, 0, 0))

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const day = (key: string) => `${key}T00:00:00`
const step = (id: string, fields: Record<string, unknown> = {}) => ({ id, title: id, isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false, ...fields })

async function report(todos: Record<string, unknown>[], collapsed = false, hover: unknown = null) {
  const test = createTestStore({
    snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], todos, settings: { activeCategoryId: 'todo', weekStartsOn: 1, todoDateMode: 'plan' } },
  })
  await test.store.initialize()
  test.store.setBoardScope('week')
  wrapper = mount(WeekReport, { attachTo: document.body, props: { collapsed, hover } as Record<string, unknown> })
  await nextTick()
  return { ...test, wrapper }
}

// Each shown day as its heading and its parts with their entries' titles.
const days = () =>
  wrapper!.findAll('[data-testid="week-report-day"]').map((section) => [
    section.find('h3').text(),
    ...section.findAll('.week-report-day__part').map((part) => [part.find('h4').text(), ...part.findAll('.week-report-entry__title').map((t) => t.text())]),
  ])

describe('the week report', () => {
  it('says the week is empty and shows no day', async () => {
    await report([todoRow('next', { dueDate: day('2026-03-17') })])
    expect(wrapper!.find('[data-testid="week-report-empty"]').text()).toBe('本周暂无待办')
    expect(days()).toEqual([])
    expect(wrapper!.find('[data-testid="week-report-range"]').text()).toBe('3月9日—3月15日')
  })

  it('lists a span on each of its days, a done to-do under 已完成 only, and a scheduled step as its own entry', async () => {
    await report([
      todoRow('span', { title: '周一到周三', dueDate: day('2026-03-09'), dueEndDate: day('2026-03-11') }),
      todoRow('done', { title: '已交', isDone: true, completedAt: '2026-03-12T10:00:00', dueDate: day('2026-03-12') }),
      todoRow('plan', { title: '计划', steps: [step('p1', { title: '周五子任务', dueDate: day('2026-03-13') }), step('p2', { title: '下一级', parentStepId: 'p1' })] }),
    ])
    expect(days()).toEqual([
      ['周一 · 3月9日', ['未完成', '周一到周三']],
      ['周二 · 3月10日', ['未完成', '周一到周三']],
      ['周三 · 3月11日', ['未完成', '周一到周三']],
      ['周四 · 3月12日', ['已完成', '已交']],
      ['周五 · 3月13日', ['未完成', '周五子任务']],
    ])
    const friday = wrapper!.findAll('[data-testid="week-report-day"]')[4]!
    const steps = friday.findAll('[data-testid="week-report-step"]')
    expect(steps.map((s) => [s.find('.week-report-steps__title').text(), s.attributes('data-task-depth')])).toEqual([['下一级', '2']])
  })

  it('finds a projected repeat occurrence for its scheduled step, and lists the step’s sub-steps', async () => {
    await report([todoRow('r', { title: '晨会', dueDate: day('2026-03-09'), repeatRule: 'daily', repeatSeriesId: 'r', steps: [step('a', { title: '点名', dueDate: day('2026-03-09') }), step('b', { title: '签到', parentStepId: 'a' })] })])
    const tuesday = wrapper!.findAll('[data-testid="week-report-day"]').find((d) => d.attributes('data-day') === '2026-03-10')!
    const entries = tuesday.findAll('[data-testid="week-report-entry"]')
    expect(entries.map((e) => [e.find('.week-report-entry__title').text(), e.findAll('.week-report-steps__title').map((t) => t.text())])).toEqual([
      ['晨会', ['点名', '签到']],
      ['点名', ['签到']],
    ])
  })

  it('nests steps and marks the done ones', async () => {
    await report([todoRow('t', { title: '整理', dueDate: day('2026-03-10'), steps: [step('a', { title: '甲' }), step('b', { title: '乙', parentStepId: 'a', isDone: true }), step('c', { title: '丙' })] })])
    const items = wrapper!.findAll('[data-testid="week-report-step"]')
    expect(items.map((s) => [s.find('.week-report-steps__title').text(), s.attributes('data-task-depth'), s.classes('is-done')])).toEqual([
      ['甲', '2', false],
      ['乙', '3', true],
      ['丙', '2', false],
    ])
    expect(wrapper!.findAll('.week-report-steps.is-nested')).toHaveLength(1)
  })

  it('previews an entry and its steps for the to-do that holds them, and stops the preview on a collapse', async () => {
    const hover = { enter: vi.fn(), focus: vi.fn(), leave: vi.fn(), hide: vi.fn() }
    await report([todoRow('plan', { title: '计划', steps: [step('p1', { title: '周二子任务', dueDate: day('2026-03-10') }), step('p2', { title: '下一级', parentStepId: 'p1' })] })], false, hover)
    await wrapper!.find('.week-report-entry__title').trigger('pointerenter')
    await wrapper!.find('.week-report-steps__title').trigger('pointerenter')
    await wrapper!.find('.week-report-steps__title').trigger('pointerleave')
    expect(hover.enter.mock.calls.map(([, todo, stepId]) => [todo.id, stepId])).toEqual([['plan', 'p1'], ['plan', 'p2']])
    expect(hover.leave).toHaveBeenCalledOnce()
    await wrapper!.setProps({ collapsed: true })
    expect(hover.hide).toHaveBeenCalledOnce()
  })

  it('reads remarks and pictures when their entry comes on screen, not their own strip, which stays hidden while empty', async () => {
    const observed: Element[] = []
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        observe(el: Element) {
          observed.push(el)
        }
        disconnect() {}
      },
    )
    try {
      await report([todoRow('a', { title: '甲', dueDate: day('2026-03-10'), notes: '备注', steps: [step('s', { title: '乙' })] })])
      expect(observed.map((el) => el.className)).toEqual(['week-report-entry', 'week-report-entry', 'week-report-steps__item', 'week-report-steps__item'])
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it.each([
    ['the close button', () => wrapper!.find('[data-testid="week-report-close"]').trigger('click')],
    ['Escape', () => wrapper!.find('[data-testid="week-report"]').trigger('keydown', { key: 'Escape' })],
    ['a click on the backdrop', () => wrapper!.find('[data-testid="week-report-overlay"]').trigger('click')],
  ])('closes by %s', async (_name, act) => {
    await report([])
    await act()
    expect(wrapper!.emitted('close')).toHaveLength(1)
  })

  it('stays open on a click inside the card and closes when the panel collapses', async () => {
    await report([])
    await wrapper!.find('[data-testid="week-report"]').trigger('click')
    expect(wrapper!.emitted('close')).toBeUndefined()
    await wrapper!.setProps({ collapsed: true })
    expect(wrapper!.emitted('close')).toHaveLength(1)
  })

  it('is a modal dialog named by its title, with the close button focused first', async () => {
    await report([])
    await flush()
    const dialog = wrapper!.find('[role="dialog"]')
    expect([dialog.attributes('aria-modal'), document.getElementById(dialog.attributes('aria-labelledby')!)?.textContent]).toEqual(['true', '本周待办归纳'])
    expect(document.activeElement).toBe(wrapper!.find('[data-testid="week-report-close"]').element)
    expect(wrapper!.find('[data-testid="week-report-close"]').attributes('aria-label')).toBe('关闭周报')
  })

  it('marks every copy button disabled while a copy runs, ignores their clicks, and names the outcome', async () => {
    let release!: () => void
    const gate = new Promise<void>((resolve) => (release = resolve))
    const write = vi.fn(async (items: { parts: Record<string, Promise<Blob>> }[]) => {
      await gate
      for (const part of Object.values(items[0]!.parts)) await part
    })
    vi.stubGlobal('ClipboardItem', class {
      constructor(readonly parts: Record<string, Promise<Blob>>) {}
    })
    Object.defineProperty(navigator, 'clipboard', { value: { write }, configurable: true })
    const notices: unknown[] = []
    const onNotice = (event: Event) => notices.push((event as CustomEvent).detail)
    window.addEventListener('tivelark-notice', onNotice)
    try {
      await report([todoRow('a', { title: '甲', dueDate: day('2026-03-10') })])
      await wrapper!.find('[data-testid="week-report-copy-week"]').trigger('click')
      const buttons = () => wrapper!.findAll('[data-testid="week-report-copy-week"], [data-testid="week-report-copy-day"]').map((b) => b.attributes('aria-disabled') === 'true')
      expect(buttons()).toEqual([true, true])
      await wrapper!.find('[data-testid="week-report-copy-day"]').trigger('click')
      release()
      await flush()
      expect(write).toHaveBeenCalledOnce()
      expect(buttons()).toEqual([false, false])
      expect(notices).toEqual([{ title: '复制成功', message: '图文周报已复制，附件保留文件名' }])
    } finally {
      window.removeEventListener('tivelark-notice', onNotice)
      vi.unstubAllGlobals()
      Reflect.deleteProperty(navigator, 'clipboard')
    }
  })
})
