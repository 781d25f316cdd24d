import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick, ref } from 'vue'
import { requestReminderCenter } from '../../reminders/centre/opening'
import { createTestStore, todoRow, useStoreTestClock } from '../../stores/app/testing'
import { REMINDER_DELIVERY, type ReminderDeliveryContext } from '../../reminders/delivery-mount'
import type { CentreTarget, ReminderDelivery } from '../../reminders/delivery'
import MainPanel from './MainPanel.vue'

// Thursday 5 March 2026, 10:00.
useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

let wrapper: VueWrapper | null = null
let stopNotices = () => {}
afterEach(() => {
  stopNotices()
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

async function panel(settings: Record<string, unknown> = {}, delivery: ReminderDeliveryContext | null = null) {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }],
      todos: [todoRow('t1', { title: '交电费' }), todoRow('t2', { title: '回邮件', dueDate: '2026-03-02T00:00:00' })],
      settings: { activeCategoryId: 'todo', ...settings },
    },
  })
  await test.store.initialize()
  const notices: { title: string; message: string }[] = []
  const onNotice = (event: Event) => notices.push((event as CustomEvent).detail)
  window.addEventListener('tivelark-notice', onNotice)
  stopNotices = () => window.removeEventListener('tivelark-notice', onNotice)
  wrapper = mount(MainPanel, { attachTo: document.body, global: { provide: delivery ? { [REMINDER_DELIVERY as symbol]: delivery } : {} } })
  await nextTick()
  return { ...test, notices }
}

describe('the panel’s message centre and overdue review', () => {
  it('opens the centre from the message button with the count, and from a delivered reminder on its entry', async () => {
    const { store } = await panel()
    const message = store.recordReminderMessage('t1', '2026-03-05T09:00:00')!
    await nextTick()
    const button = wrapper!.get('[data-testid="app-messages"]')
    expect([button.attributes('data-tooltip'), button.attributes('aria-label'), button.text()]).toEqual(['消息中心', '打开消息中心', '1'])
    await button.trigger('click')
    expect(wrapper!.find('[data-testid="reminder-center"]').exists()).toBe(true)
    expect(wrapper!.find('.attention-highlight').exists()).toBe(false)

    await wrapper!.get('[data-testid="reminder-center-close"]').trigger('click')
    expect(wrapper!.find('[data-testid="reminder-center"]').exists()).toBe(false)
    requestReminderCenter({})
    await nextTick()
    expect(wrapper!.get('.attention-highlight').attributes('data-entry-key')).toBe(message.id)
  })

  it('opens the centre at the last delivered reminder and tells the delivery it opened', async () => {
    const focus = ref<CentreTarget | null>(null)
    let opened = 0
    const delivery: ReminderDeliveryContext = { delivery: {} as ReminderDelivery, centreFocus: focus, reviewOpen: ref(false), centreOpened: () => opened++ }
    const { store } = await panel({}, delivery)
    store.recordReminderMessage('t1', '2026-03-05T09:00:00')
    focus.value = 'todo:t1'
    await nextTick()
    expect(opened).toBe(0)
    await wrapper!.get('[data-testid="app-messages"]').trigger('click')
    expect(wrapper!.get('.attention-highlight').attributes('data-entry-key')).toContain('t1')
    expect(opened).toBe(1)
  })

  it('opens the review from the system menu and reports its outcome as a notice', async () => {
    const { store, notices } = await panel()
    await wrapper!.get('[data-testid="system-menu-trigger"]').trigger('click')
    await wrapper!.get('[data-testid="system-menu-overdue-review"]').trigger('click')
    await nextTick()
    expect(document.querySelector('[data-testid="historical-review"]')).not.toBeNull()
    document.querySelector<HTMLElement>('[data-testid="historical-review-move"]')!.click()
    await nextTick()
    expect(store.snapshot.todos.find((t) => t.id === 't2')!.dueDate).toBe('2026-03-05T00:00:00')
    expect(notices).toEqual([{ title: '逾期任务已处理', message: '已延续 1 项，0 项保留原日期' }])
  })
})
