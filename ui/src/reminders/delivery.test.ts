import { describe, expect, it, vi } from 'vitest'
import { localTimeText } from '../model/dates'
import type { AppStore } from '../stores/app'
import { WAIT_CAP_MS } from '../stores/app/rules/timers'
import { startTestStore, useStoreTestClock } from '../stores/app/testing'
import { createReminderDelivery, deferralDelay, nextCheckDelay, reminderScheduleKey, type DeliveryStore, type ReminderNotice } from './delivery'

const NOW = new Date(2026, 2, 10, 9, 0, 0)
useStoreTestClock(NOW)

const at = (seconds: number) => localTimeText(new Date(NOW.getTime() + seconds * 1000))

interface Desk {
  ready: boolean | string
  collapsed: boolean
  focused: boolean
  visible: boolean
  reviewOpen: boolean
}

// The delivery over a real store with a fake bridge and panel; `shown` and `notices` record what the
// user would see.
async function harness(options: { settings?: Record<string, unknown>; notes?: Record<string, unknown>[]; wrap?: (store: AppStore) => DeliveryStore } = {}) {
  const { store } = await startTestStore({
    settings: { todoDateMode: 'plan', ...options.settings },
    categories: [
      { id: 'todo', kind: 1, title: '待办' },
      { id: 'diary', kind: 0, title: '日记', privacyProtected: true },
      ...(options.notes ?? []),
    ],
  })
  const desk: Desk = { ready: true, collapsed: false, focused: true, visible: true, reviewOpen: false }
  const shown: [string, string, { silent: boolean }][] = []
  const notices: ReminderNotice[] = []
  const tray: boolean[] = []
  const sounds: string[] = []
  const logged: string[] = []
  const delivery = createReminderDelivery({
    store: options.wrap ? options.wrap(store) : store,
    bridge: {
      desktopReady: async () => {
        if (typeof desk.ready === 'string') throw desk.ready
        return desk.ready
      },
      showNotification: async (title, body, o) => {
        shown.push([title, body, o])
        return true
      },
      setTrayAttention: async (active) => {
        tray.push(active)
      },
    },
    panel: {
      deliverable: () => true,
      signedIn: () => true,
      collapsed: () => desk.collapsed,
      focused: () => desk.focused,
      visible: () => desk.visible,
      reviewOpen: () => desk.reviewOpen,
      showNotice: (notice) => notices.push(notice),
      playSound: (id) => sounds.push(id),
    },
    log: (text) => logged.push(text),
  })
  const todo = (title: string, seconds: number) => store.addTodoWithDetails({ title, dueDate: '2026-03-10T00:00:00', remindAt: at(seconds) })!
  return { store, delivery, desk, shown, notices, tray, sounds, logged, todo }
}

describe('reminder delivery', () => {
  it('holds a reminder while the desktop is locked and delivers it once with those that fell due meanwhile', async () => {
    const h = await harness()
    h.todo('交房租', 5)
    h.desk.ready = false
    h.delivery.schedule()
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.delivery.deferred).toBe(true)
    expect(h.shown).toEqual([])
    expect(h.store.pendingReminderMessages).toEqual([])
    h.todo('取快递', 8)
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.shown).toEqual([])
    h.desk.ready = true
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.shown).toEqual([['Quorvelle提醒', '有 2 条提醒待处理，可在消息中心统一查看', { silent: true }]])
    expect(h.store.pendingReminderMessages.map((m) => m.kind).sort()).toEqual(['base', 'base'])
    expect(h.store.snapshot.todos.every((t) => t.reminderFired)).toBe(true)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(h.shown).toHaveLength(1)
    expect(h.delivery.deferred).toBe(false)
  })

  it('a reminder held over midnight is still delivered once the desktop comes back', async () => {
    const h = await harness()
    vi.setSystemTime(new Date(2026, 2, 10, 23, 59, 50))
    h.store.addTodoWithDetails({ title: '守岁', dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T23:59:55' })
    h.desk.ready = false
    h.delivery.schedule()
    await vi.advanceTimersByTimeAsync(5000 + 6 * 5000)
    expect(new Date().getDate()).toBe(11)
    h.desk.ready = true
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.shown.map(([title]) => title)).toEqual(['守岁'])
  })

  it('a failing desktop probe defers the delivery and logs each distinct text once', async () => {
    const h = await harness()
    h.todo('交房租', 5)
    h.desk.ready = '无法读取会话状态'
    h.delivery.schedule()
    await vi.advanceTimersByTimeAsync(5000 + 3 * 5000)
    expect(h.delivery.deferred).toBe(true)
    expect(h.logged).toEqual(['reminder desktop: 无法读取会话状态'])
    h.desk.ready = '屏保服务出错'
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.logged).toHaveLength(2)
    h.desk.ready = true
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.shown.map(([title]) => title)).toEqual(['交房租'])
  })

  it('in quiet hours the message is recorded with no sound, notification or notice', async () => {
    // A store that found the reminder due although the quiet hours have begun meanwhile.
    const h = await harness({
      settings: { quietHoursEnabled: true, quietHoursStart: '09:00', quietHoursEnd: '11:00' },
      wrap: (store) =>
        new Proxy(store, {
          get: (target, key) =>
            key === 'dueReminders'
              ? (now: number, o: object) => {
                  const settings = target.snapshot.settings as Record<string, unknown>
                  settings.quietHoursEnabled = false
                  const due = target.dueReminders(now, o)
                  settings.quietHoursEnabled = true
                  return due
                }
              : Reflect.get(target, key),
        }) as unknown as DeliveryStore,
    })
    const todo = h.todo('晨跑', -1)
    h.desk.collapsed = true
    await h.delivery.check()
    expect(h.store.pendingReminderMessages.map((m) => m.todoId)).toEqual([todo.id])
    expect(todo.reminderFired).toBe(true)
    expect([h.shown, h.sounds, h.notices, h.tray, h.delivery.heldNotice]).toEqual([[], [], [], [], null])
  })

  it('a reminder whose message already exists is only marked fired', async () => {
    const h = await harness()
    const todo = h.todo('交房租', 5)
    expect(h.store.recordReminderMessage(todo.id, todo.remindAt!, 'base')).not.toBeNull()
    h.delivery.schedule()
    await vi.advanceTimersByTimeAsync(5000)
    expect(todo.reminderFired).toBe(true)
    expect([h.shown, h.notices, h.sounds]).toEqual([[], [], []])
    expect(h.store.pendingReminderMessages).toHaveLength(1)
  })

  describe('what one delivered reminder shows', () => {
    it.each([
      ['expanded and focused', { collapsed: false, focused: true }, [], 'now'],
      ['collapsed', { collapsed: true, focused: true }, [true], 'held'],
      ['expanded, another window focused, panel visible', { collapsed: false, focused: false }, [true], 'now'],
      ['expanded while the overdue review is open', { collapsed: false, focused: true, reviewOpen: true }, [], 'held'],
    ] as const)('%s', async (_, state, tray, notice) => {
      const h = await harness({ settings: { reminderSoundId: 'chime' } })
      Object.assign(h.desk, state)
      const todo = h.todo('交房租', 5)
      h.delivery.schedule()
      await vi.advanceTimersByTimeAsync(5000)
      expect(h.shown).toEqual([['交房租', '', { silent: true }]])
      expect(h.sounds).toEqual(['chime'])
      expect(h.tray).toEqual(tray)
      const expected = { title: '交房租', message: '', todoId: todo.id, messageId: h.store.pendingReminderMessages[0]!.id }
      expect(notice === 'now' ? h.notices : [h.delivery.heldNotice]).toEqual([expected])
    })

    it('expanding the collapsed panel shows the held notice and stops the tray', async () => {
      const h = await harness()
      h.desk.collapsed = true
      h.todo('交房租', 5)
      h.delivery.schedule()
      await vi.advanceTimersByTimeAsync(5000)
      expect(h.notices).toEqual([])
      h.desk.collapsed = false
      h.delivery.panelExpanded()
      expect(h.notices.map((n) => n.title)).toEqual(['交房租'])
      expect(h.tray).toEqual([true, false])
      expect(h.delivery.heldNotice).toBeNull()
    })

    it('a protected note speaks of itself only', async () => {
      const h = await harness()
      await h.delivery.present({ title: '日记 · 提醒', body: '见医生', target: null, protectedNoteId: 'diary', scheduled: true })
      expect(h.shown).toEqual([['便签提醒', '受保护便签有一条提醒，请解锁后查看', { silent: true }]])
      expect(h.notices).toEqual([{ title: '便签提醒', message: '受保护便签有一条提醒，请解锁后查看' }])
    })

    it('a step names its to-do, a label other than the plain ones joins the body', async () => {
      const h = await harness({ settings: { systemNotificationEnabled: true, reminderSoundEnabled: false, trayFlashEnabled: false } })
      const todo = h.todo('搬家', 3600)
      const step = h.store.addTodoStep(todo.id, '订车')!
      h.store.updateTodoStep(todo.id, step.id, { remindAt: at(5) })
      h.store.addAdvancedReminder(todo.id, { remindAt: at(65), label: '记得带钥匙' })
      h.desk.collapsed = true
      h.delivery.schedule()
      await vi.advanceTimersByTimeAsync(5000)
      await vi.advanceTimersByTimeAsync(60_000)
      expect(h.shown.map(([title, body]) => [title, body])).toEqual([
        ['订车', '来自待办：搬家'],
        ['搬家', '记得带钥匙'],
      ])
      expect([h.sounds, h.tray]).toEqual([[], []])
      expect(h.store.pendingReminderMessages.map((m) => m.kind).sort()).toEqual(['custom', 'step'])
    })
  })

  it('a timeline entry reminds with its note, and its snoozed message comes back once', async () => {
    const content = `zq-timeline-v1:${JSON.stringify({ version: 1, entries: [{ id: 'e1', text: '写周记', createdAt: '2026-03-01T00:00:00', remindAt: at(5) }] })}`
    const h = await harness({ notes: [{ id: 'n1', kind: 0, title: '周记', content }] })
    h.delivery.schedule()
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.shown.map(([title, body]) => [title, body])).toEqual([['周记', '写周记']])
    const [message] = h.store.pendingTimelineReminderMessages
    expect(message).toMatchObject({ noteId: 'n1', entryId: 'e1', kind: 'base', status: 'pending' })
    expect(h.store.snoozeTimelineReminderMessage(message!.id, at(125))).toBe(true)
    // As the panel does on any change to the snoozes.
    h.delivery.schedule()
    await vi.advanceTimersByTimeAsync(119_999)
    expect(h.shown).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(h.shown.map(([title, body]) => [title, body])).toEqual([
      ['周记', '写周记'],
      ['周记', '写周记 · 稍后处理'],
    ])
    expect(h.store.pendingTimelineReminderMessages[0]).toMatchObject({ status: 'pending', snoozedUntil: null })
    await vi.advanceTimersByTimeAsync(600_000)
    expect(h.shown).toHaveLength(2)
  })

  it('two reminders in one minute give one notification', async () => {
    const h = await harness()
    h.todo('交房租', 20)
    h.todo('取快递', 20)
    h.delivery.schedule()
    await vi.advanceTimersByTimeAsync(20_000)
    expect(h.shown).toEqual([['Quorvelle提醒', '有 2 条提醒待处理，可在消息中心统一查看', { silent: true }]])
    expect(h.notices).toEqual([{ title: 'Quorvelle提醒', message: '有 2 条提醒待处理，可在消息中心统一查看' }])
  })

  it('checks nothing and sets no timer while the panel cannot deliver', async () => {
    const { store } = await startTestStore()
    store.addTodoWithDetails({ title: '交房租', remindAt: at(5) })
    const desktopReady = vi.fn(async () => true)
    const delivery = createReminderDelivery({
      store,
      bridge: { desktopReady, showNotification: async () => true, setTrayAttention: async () => {} },
      panel: { deliverable: () => false, signedIn: () => true, collapsed: () => false, focused: () => true, visible: () => true, reviewOpen: () => false, showNotice: () => {}, playSound: () => {} },
    })
    delivery.schedule()
    await delivery.check()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(desktopReady).not.toHaveBeenCalled()
    expect(store.snapshot.todos[0]!.reminderFired).toBe(false)
  })
})

describe('the timer', () => {
  it.each([
    ['the next reminder', { nextReminder: 4000, midnight: 9e6, snooze: Infinity, repeat: Infinity, signedIn: true }, 4000],
    ['no reminder: one second after midnight', { nextReminder: null, midnight: 3_600_000, snooze: Infinity, repeat: Infinity, signedIn: true }, 3_600_000],
    ['midnight waits at least a second', { nextReminder: null, midnight: 200, snooze: Infinity, repeat: Infinity, signedIn: true }, 1000],
    ['a snooze that comes back first', { nextReminder: 9000, midnight: 9e6, snooze: 2500, repeat: Infinity, signedIn: true }, 2500],
    ['the repeat preparation waits at least 50 ms', { nextReminder: 9000, midnight: 9e6, snooze: Infinity, repeat: 10, signedIn: true }, 50],
    ['the repeat preparation only counts while signed in', { nextReminder: 9000, midnight: 9e6, snooze: Infinity, repeat: 10, signedIn: false }, 9000],
    ['a due reminder checks at once', { nextReminder: 0, midnight: 9e6, snooze: -5, repeat: Infinity, signedIn: true }, 0],
    ['capped to what a timer holds', { nextReminder: null, midnight: 9e9, snooze: Infinity, repeat: Infinity, signedIn: false }, WAIT_CAP_MS],
  ])('%s', (_, terms, delay) => {
    expect(nextCheckDelay(terms)).toBe(delay)
  })

  const quiet = { enabled: true, start: '08:00', end: '09:02' }
  it.each([
    ['outside quiet hours: 5 s', { ...quiet, enabled: false }, 5000],
    ['until the quiet hours end', quiet, 120_000],
    ['quiet hours ending sooner than 5 s', { ...quiet, end: '09:00' }, 5000],
  ])('a deferral retries %s', (_, hours, delay) => {
    const now = new Date(2026, 2, 10, 9, 0, 0).getTime()
    expect(deferralDelay(now, hours)).toBe(delay)
  })

  it('wakes when the next reminder is due, not before', async () => {
    const h = await harness()
    h.todo('交房租', 5)
    h.delivery.schedule()
    await vi.advanceTimersByTimeAsync(4999)
    expect(h.shown).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(h.shown).toHaveLength(1)
  })
})

describe('the schedule key', () => {
  it('moves with a stored to-do\'s reminder values changed in place, an addition and a removal, not with its title', async () => {
    const { store } = await startTestStore({ categories: [{ id: 'todo', kind: 1, title: '待办' }] })
    const id = store.addTodoWithDetails({ title: '甲' }, true)!.id
    const stored = () => store.snapshot.todos.find((t) => t.id === id)!
    const cases: [string, () => void, boolean][] = [
      ['title', () => (stored().title = '乙'), false],
      ['remind time', () => (stored().remindAt = at(60)), true],
      ['fired', () => (stored().reminderFired = true), true],
      ['a step\'s remind time', () => stored().steps.push({ id: 's', title: '步', isDone: false, notes: '', priority: 0, dueDate: null, remindAt: at(120), reminderFired: false } as never), true],
      ['another to-do added', () => store.addTodoWithDetails({ title: '丙' }, true), true],
      ['removed', () => (store.snapshot.todos = store.snapshot.todos.filter((t) => t.id !== id)), true],
    ]
    for (const [name, change, moves] of cases) {
      const before = reminderScheduleKey(store)
      change()
      expect([name, reminderScheduleKey(store) !== before]).toEqual([name, moves])
    }
  })
})
