import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { localTimeText } from '../model/dates'
import { startTestStore, useStoreTestClock } from '../stores/app/testing'
import type { ReminderNotice } from './delivery'
import { useReminderDelivery } from './delivery-mount'

const NOW = new Date(2026, 2, 10, 9, 0, 0)
useStoreTestClock(NOW)

const at = (seconds: number) => localTimeText(new Date(NOW.getTime() + seconds * 1000))

// The panel root as far as the delivery sees it, over a real store and the fake bridge.
async function panel({ mounted = true, todos = [] as unknown[] } = {}) {
  const test = await startTestStore({ settings: { todoDateMode: 'plan' }, todos })
  let ready = true
  test.bridge.answer = (command) => (command === 'reminder_desktop_ready' ? ready : null)
  const collapsed = ref(!mounted)
  const deliverable = ref(mounted)
  let start = () => {}
  const notices: ReminderNotice[] = []
  const Root = defineComponent({
    setup() {
      const { started } = useReminderDelivery({
        store: test.store,
        deliverable: () => deliverable.value,
        signedIn: () => true,
        scope: () => 'user-1',
        collapsed: () => collapsed.value,
        showNotice: (notice) => notices.push(notice),
      })
      start = started
      if (mounted) started()
      return () => h('div')
    },
  })
  const wrapper = mount(Root)
  const notified = () => test.bridge.calls.filter((c) => c.command === 'show_os_notification').map((c) => c.args?.title)
  const tray = () => test.bridge.calls.filter((c) => c.command === 'set_tray_attention').map((c) => c.args?.active)
  return { ...test, wrapper, collapsed, deliverable, notices, notified, tray, started: () => start(), setReady: (value: boolean) => (ready = value) }
}

describe('the delivery in the panel root', () => {
  it('a to-do given a reminder later reschedules the timer to it', async () => {
    const p = await panel()
    await vi.advanceTimersByTimeAsync(1000)
    p.store.addTodoWithDetails({ title: '交房租', dueDate: '2026-03-10T00:00:00', remindAt: at(30) })
    await nextTick()
    await vi.advanceTimersByTimeAsync(28_000)
    expect(p.notified()).toEqual([])
    await vi.advanceTimersByTimeAsync(2000)
    expect(p.notified()).toEqual(['交房租'])
  })

  it('the desktop coming back delivers at once, without waiting for the retry', async () => {
    const p = await panel()
    p.setReady(false)
    p.store.addTodoWithDetails({ title: '交房租', dueDate: '2026-03-10T00:00:00', remindAt: at(2) })
    await nextTick()
    await vi.advanceTimersByTimeAsync(2000)
    expect(p.notified()).toEqual([])
    p.setReady(true)
    p.bridge.deliver('reminder-desktop-state-changed', null)
    await vi.advanceTimersByTimeAsync(10)
    expect(p.notified()).toEqual(['交房租'])
  })

  it('expanding the panel shows the held notice and ends the tray attention', async () => {
    const p = await panel()
    p.collapsed.value = true
    p.store.addTodoWithDetails({ title: '交房租', dueDate: '2026-03-10T00:00:00', remindAt: at(2) })
    await nextTick()
    await vi.advanceTimersByTimeAsync(2000)
    expect([p.notices, p.tray()]).toEqual([[], [true]])
    p.collapsed.value = false
    await nextTick()
    await vi.advanceTimersByTimeAsync(0)
    expect(p.notices.map((n) => n.title)).toEqual(['交房租'])
    expect(p.tray()).toEqual([true, false])
  })

  it('a reminder missed while the program was closed waits for the end of the mount, then blinks the collapsed panel\'s tray', async () => {
    const missed = { id: 'rent', title: '交房租', dueDate: '2026-03-10T00:00:00', remindAt: at(-60), steps: [] }
    const p = await panel({ mounted: false, todos: [missed] })
    // The data loaded and the start-up over, the first reveal still under way.
    p.deliverable.value = true
    await vi.advanceTimersByTimeAsync(1000)
    // The docking controller settling at the start: briefly not collapsed, then collapsed again.
    p.collapsed.value = false
    await nextTick()
    p.collapsed.value = true
    await vi.advanceTimersByTimeAsync(1000)
    expect([p.notified(), p.tray()]).toEqual([[], []])
    p.started()
    await vi.advanceTimersByTimeAsync(10)
    expect([p.notified(), p.tray(), p.notices]).toEqual([['交房租'], [true], []])
  })

  it("a protected note's reminders from the privacy thread join the store and say only how many", async () => {
    const p = await panel()
    p.store.snapshot.categories.push({ id: 'diary', kind: 0, title: '日记', privacyProtected: true, privacyLocked: true } as never)
    const message = { noteId: 'diary', entryId: 'e1', sourceReminderId: null, kind: 'base', scheduledAt: at(-60), firedAt: at(0), status: 'pending', snoozedUntil: null }
    p.bridge.deliver('privacy-note-reminder', { categoryId: 'diary', count: 2, messages: [message, { ...message, entryId: 'e2' }] })
    await vi.advanceTimersByTimeAsync(0)
    expect(p.store.pendingTimelineReminderMessages.map((m) => m.entryId)).toEqual(['e1', 'e2'])
    expect(p.bridge.calls.filter((c) => c.command === 'show_os_notification').map((c) => [c.args?.title, c.args?.body])).toEqual([['便签提醒', '受保护便签有2条提醒，请解锁后查看']])
  })

  it("the privacy thread's own message form joins once, however often it is sent", async () => {
    const p = await panel()
    p.store.snapshot.categories.push({ id: 'diary', kind: 0, title: '日记', privacyProtected: true, privacyLocked: true } as never)
    // As the thread writes it: an id over the instant, times with their offset, no snooze field.
    const scheduled = Date.parse('2026-03-10T08:00:00.001+08:00')
    const message = {
      id: `timeline|${JSON.stringify(['diary', 'e1', 'plan-1', scheduled])}`,
      noteId: 'diary',
      entryId: 'e1',
      sourceReminderId: 'plan-1',
      kind: 'follow_up',
      scheduledAt: '2026-03-10T08:00:00.001+08:00',
      firedAt: '2026-03-10T09:00:00+08:00',
      status: 'pending',
    }
    p.bridge.deliver('privacy-note-reminder', { categoryId: 'diary', count: 1, messages: [message] })
    await vi.advanceTimersByTimeAsync(0)
    p.bridge.deliver('privacy-note-reminder', { categoryId: 'diary', count: 1, messages: [message] })
    await vi.advanceTimersByTimeAsync(0)
    expect(p.store.pendingTimelineReminderMessages.map((m) => [m.id, m.kind, m.sourceReminderId, m.status])).toEqual([[message.id, 'follow_up', 'plan-1', 'pending']])
    expect(p.bridge.calls.find((c) => c.command === 'show_os_notification')?.args?.body).toBe('受保护便签有1条提醒，请解锁后查看')
  })

  it('nothing is delivered while undeliverable or after the panel went', async () => {
    const p = await panel()
    p.deliverable.value = false
    p.store.addTodoWithDetails({ title: '交房租', dueDate: '2026-03-10T00:00:00', remindAt: at(2) })
    await nextTick()
    await vi.advanceTimersByTimeAsync(5000)
    expect(p.notified()).toEqual([])
    // Deliverable again with a reminder ahead, then the panel goes before it is due.
    p.deliverable.value = true
    p.store.addTodoWithDetails({ title: '取快递', dueDate: '2026-03-10T00:00:00', remindAt: at(30) })
    await nextTick()
    await vi.advanceTimersByTimeAsync(0)
    expect(p.notified()).toEqual(['交房租'])
    p.wrapper.unmount()
    p.bridge.deliver('reminder-desktop-state-changed', null)
    window.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(60_000)
    expect(p.notified()).toEqual(['交房租'])
  })
})
