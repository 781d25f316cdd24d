import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import DateTimePicker from '../../pickers/DateTimePicker.vue'
import { createTestStore, todoRow, useStoreTestClock } from '../../stores/app/testing'
import { chosenMoment, presetMoment, POSTPONE_PRESETS } from './centre-entries'
import ReminderCenter from './ReminderCenter.vue'

// Tuesday 10 March 2026, 23:30.
const NOW = new Date(2026, 2, 10, 23, 30, 0)
useStoreTestClock(NOW)

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const timeline = (entries: { id: string; text: string }[]) =>
  `zq-timeline-v1:${JSON.stringify({ version: 1, entries: entries.map((e) => ({ ...e, createdAt: '2026-03-01T00:00:00' })) })}`

async function centre(options: { todos?: Record<string, unknown>[]; categories?: Record<string, unknown>[]; settings?: Record<string, unknown>; highlightKey?: string } = {}) {
  const test = createTestStore({
    snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }, ...(options.categories ?? [])], todos: options.todos ?? [], settings: { activeCategoryId: 'todo', ...options.settings } },
  })
  await test.store.initialize()
  return test
}
function show(highlightKey = '') {
  wrapper = mount(ReminderCenter, { attachTo: document.body, props: { highlightKey } })
  return wrapper
}
const entries = () => wrapper!.findAll('[data-testid="reminder-entry"]')
const titles = () => wrapper!.findAll('[data-testid="reminder-entry-title"]').map((el) => el.text())
const count = () => wrapper!.find('[data-testid="reminder-center-count"]').text()

describe('the message centre list', () => {
  it('leaves out messages whose to-do or step is completed, deleted, lost or removed', async () => {
    const { store } = await centre({
      todos: [
        todoRow('open'),
        todoRow('done', { isDone: true, completedAt: '2026-03-10T08:00:00' }),
        todoRow('gone', { deletedAt: '2026-03-10T08:00:00' }),
        todoRow('steps', {
          title: '周报',
          steps: [
            { id: 's1', title: '收集', isDone: true, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false },
            { id: 's2', title: '写稿', isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false },
          ],
        }),
      ],
    })
    const at = '2026-03-10T23:00:00'
    store.recordReminderMessage('open', at, 'base', null, null, '2026-03-10T23:00:00')
    store.recordReminderMessage('done', at)
    store.recordReminderMessage('gone', at)
    store.recordReminderMessage('lost', at)
    store.recordReminderMessage('steps', at, 'step', null, 's1')
    store.recordReminderMessage('steps', at, 'step', null, 's2', '2026-03-10T23:10:00')
    store.recordReminderMessage('steps', at, 'step', null, 'removed')
    show()
    await nextTick()
    // Newest first; a step reminder reads "to-do · step".
    expect(titles()).toEqual(['周报 · 写稿', '待办open'])
    expect(entries()[0]!.text()).toContain('子任务提醒')
    expect(entries()[0]!.text()).toContain('子任务 1/2')
    // A step reminder is named by the step's title.
    const label = entries()[0]!.find('[tabindex="0"]').attributes('aria-labelledby')
    expect(document.getElementById(label!)!.textContent).toBe('写稿，双击查看详情')
  })

  it('shows a locked note’s reminder without its text or time, and opens the note instead of the record', async () => {
    const at = '2026-03-10T22:00:00'
    const message = (noteId: string, entryId: string) => ({ noteId, entryId, scheduledAt: at, firedAt: at, kind: 'base', sourceReminderId: null, status: 'pending' })
    await centre({
      categories: [
        { id: 'open-note', kind: 0, title: '周记', content: timeline([{ id: 'e1', text: '写周记' }]) },
        { id: 'locked-note', kind: 0, title: '日记', content: '', privacyProtected: true, privacyLocked: true },
      ],
      settings: { timelineReminderMessages: [message('open-note', 'e1'), message('locked-note', 'e9')] },
    })
    show()
    await nextTick()
    const byTitle = Object.fromEntries(entries().map((entry) => [entry.find('[data-testid="reminder-entry-title"]').text(), entry]))
    const cases = [
      { title: '周记', text: '写周记', time: true, button: '查看记录' },
      { title: '日记', text: '解锁便签后查看提醒', time: false, button: '打开便签' },
    ]
    for (const c of cases) {
      const entry = byTitle[c.title]!
      expect(entry.find('[data-testid="reminder-entry-text"]').text()).toBe(c.text)
      expect(entry.find('[data-testid="reminder-entry-time"]').exists()).toBe(c.time)
      expect(entry.find('[data-testid="reminder-open-note"]').text()).toBe(c.button)
    }
    expect(count()).toBe('2 条提醒 · 0 条反馈有新回复')
  })

  it('highlights both entries of a to-do for its attention key and brings the first into view', async () => {
    const scrolled: Element[] = []
    vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(function (this: HTMLElement) {
      scrolled.push(this)
    })
    const { store } = await centre({ todos: [todoRow('a'), todoRow('b')] })
    store.recordReminderMessage('a', '2026-03-10T21:00:00', 'base', null, null, '2026-03-10T21:00:00')
    store.recordReminderMessage('b', '2026-03-10T22:00:00', 'base', null, null, '2026-03-10T22:00:00')
    store.recordReminderMessage('a', '2026-03-10T23:00:00', 'advance', 'plan', null, '2026-03-10T23:00:00')
    show('todo:a')
    await nextTick()
    await nextTick()
    const lit = entries().map((entry) => entry.classes('attention-highlight'))
    expect(titles()).toEqual(['待办a', '待办b', '待办a'])
    expect(lit).toEqual([true, false, true])
    expect(scrolled).toEqual([entries()[0]!.element])

    // A message id lights only its own entry.
    await wrapper!.setProps({ highlightKey: entries()[1]!.attributes('data-entry-key') })
    expect(entries().map((entry) => entry.classes('attention-highlight'))).toEqual([false, true, false])
  })

  it('shows the empty state, and completes a to-do or only the step of a step reminder', async () => {
    const step = { id: 's1', title: '写稿', isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false }
    const { store } = await centre({ todos: [todoRow('a'), todoRow('b', { steps: [step, { ...step, id: 's2', title: '发出' }] })] })
    show()
    await nextTick()
    expect(wrapper!.find('[data-testid="reminder-center-empty"]').text()).toContain('暂无消息')
    store.recordReminderMessage('a', '2026-03-10T21:00:00')
    store.recordReminderMessage('b', '2026-03-10T22:00:00', 'step', null, 's1')
    await nextTick()
    for (const button of wrapper!.findAll('[data-testid="reminder-complete"]')) await button.trigger('click')
    const [a, b] = ['a', 'b'].map((id) => store.snapshot.todos.find((t) => t.id === id)!)
    expect(a!.isDone).toBe(true)
    expect(b!.isDone).toBe(false)
    expect(b!.steps[0]!.isDone).toBe(true)
    expect(entries()).toHaveLength(0)
  })
})

describe('leaving the message centre', () => {
  it('opens the editor on the step record by double click or Enter, and closes the page on Escape', async () => {
    const step = { id: 's1', title: '写稿', isDone: false, notes: '', priority: 2, dueDate: '2026-03-12T00:00:00', remindAt: null, reminderFired: false }
    const { store } = await centre({ todos: [todoRow('a', { title: '周报', priority: 0, tagIds: ['x'], steps: [step] })] })
    store.recordReminderMessage('a', '2026-03-10T23:00:00', 'step', null, 's1')
    store.openGlobalOverlay('reminders')
    show()
    await nextTick()
    const body = entries()[0]!.find('[tabindex="0"]')
    await body.trigger('dblclick')
    await body.trigger('keydown', { key: 'Enter' })
    const edits = wrapper!.emitted('edit') as [Record<string, unknown>, string | null][]
    expect(edits.map(([record, stepId]) => [record.id, record.title, record.priority, record.dueDate, record.tagIds, stepId])).toEqual([
      ['a', '写稿', 2, '2026-03-12T00:00:00', [], 's1'],
      ['a', '写稿', 2, '2026-03-12T00:00:00', [], 's1'],
    ])
    await wrapper!.get('[data-testid="reminder-center"]').trigger('keydown', { key: 'Escape' })
    expect(store.reminderCenterOpen).toBe(false)
  })
})

describe('the hover card of the message centre', () => {
  it('shows the task card for a truncated title after 500 ms, and never while the panel is collapsed', async () => {
    const { store } = await centre({ todos: [todoRow('a', { title: '一个放不下的很长的标题', priority: 2 })] })
    store.recordReminderMessage('a', '2026-03-10T23:00:00')
    show()
    await nextTick()
    const title = wrapper!.find('[data-testid="reminder-entry-title"]')
    title.element.setAttribute('data-tooltip-truncated', 'true')
    const hover = async () => {
      await title.trigger('pointerenter', { pointerType: 'mouse', buttons: 0 })
      await vi.advanceTimersByTimeAsync(500)
      await nextTick()
      return document.querySelector('.calendar-task-tooltip')
    }
    const card = await hover()
    expect(card?.textContent).toContain('一个放不下的很长的标题')
    expect(card?.textContent).toContain('中优先级')
    await title.trigger('pointerleave')
    await vi.advanceTimersByTimeAsync(160)
    await nextTick()
    expect(document.querySelector('.calendar-task-tooltip')).toBeNull()

    store.settings.isCollapsed = true
    await nextTick()
    expect(await hover()).toBeNull()
  })
})

describe('postponing from the message centre', () => {
  async function withTwoMessages() {
    const test = await centre({ todos: [todoRow('a'), todoRow('b')] })
    const first = test.store.recordReminderMessage('a', '2026-03-10T23:00:00', 'base', null, null, '2026-03-10T23:00:00')!
    test.store.recordReminderMessage('b', '2026-03-10T22:00:00', 'base', null, null, '2026-03-10T22:00:00')
    show()
    await nextTick()
    await entries()[0]!.find('[data-testid="reminder-postpone"]').trigger('click')
    return { ...test, first }
  }
  const stored = (store: Awaited<ReturnType<typeof centre>>['store'], id: string) => store.pendingReminderMessages.find((m) => m.id === id)

  it.each([
    ['10分钟后', '2026-03-10T23:40:00.000'],
    ['30分钟后', '2026-03-11T00:00:00.000'],
    ['1小时后', '2026-03-11T00:30:00.000'],
    ['明天此时', '2026-03-11T23:30:00.000'],
  ])('"%s" at 23:30 postpones to %s, dropping the entry and the count at once', async (label, until) => {
    const { store, first } = await withTwoMessages()
    expect(count()).toBe('2 条提醒 · 0 条反馈有新回复')
    await wrapper!.find(`[data-testid="reminder-preset-${label}"]`).trigger('click')
    expect(stored(store, first.id)).toMatchObject({ status: 'snoozed', snoozedUntil: until })
    expect(titles()).toEqual(['待办b'])
    expect(count()).toBe('1 条提醒 · 0 条反馈有新回复')
    expect(wrapper!.find('[data-testid="reminder-postpone-panel"]').exists()).toBe(false)
  })

  it.each([
    ['a past moment', '2026-03-10', '23:00'],
    ['the present minute', '2026-03-10', '23:30'],
    ['a day that does not exist', '2026-04-31', '10:00'],
    ['an hour that does not exist', '2026-03-12', '25:00'],
    ['no date', '', '10:00'],
  ])('ignores %s, leaving the panel open', async (_name, date, time) => {
    const { store, first } = await withTwoMessages()
    const picker = wrapper!.findComponent(DateTimePicker)
    picker.vm.$emit('update:date', date)
    picker.vm.$emit('update:time', time)
    await nextTick()
    await wrapper!.find('[data-testid="reminder-postpone-confirm"]').trigger('click')
    expect(stored(store, first.id)).toMatchObject({ status: 'pending' })
    expect(wrapper!.find('[data-testid="reminder-postpone-panel"]').exists()).toBe(true)
    expect(entries()).toHaveLength(2)
  })

  it('opens the panel at now plus 10 minutes and postpones to the chosen minute', async () => {
    const { store, first } = await withTwoMessages()
    const picker = wrapper!.findComponent(DateTimePicker)
    expect(picker.props()).toMatchObject({ date: '2026-03-10', time: '23:40' })
    picker.vm.$emit('update:date', '2026-03-12')
    picker.vm.$emit('update:time', '08:15')
    await nextTick()
    await wrapper!.find('[data-testid="reminder-postpone-confirm"]').trigger('click')
    expect(stored(store, first.id)).toMatchObject({ status: 'snoozed', snoozedUntil: '2026-03-12T08:15:00.000' })
    // The second press on "稍后处理" of an open panel closes it.
    await entries()[0]!.find('[data-testid="reminder-postpone"]').trigger('click')
    await entries()[0]!.find('[data-testid="reminder-postpone"]').trigger('click')
    expect(wrapper!.find('[data-testid="reminder-postpone-panel"]').exists()).toBe(false)
  })
})

describe('postpone moments', () => {
  it('keeps the time of day across a month end and a shorter day', () => {
    const preset = POSTPONE_PRESETS.find((p) => p.label === '明天此时')!
    expect(presetMoment(preset, new Date(2026, 2, 31, 23, 30))).toEqual(new Date(2026, 3, 1, 23, 30))
    expect(chosenMoment('2026-04-01', '7:05', new Date(2026, 2, 31, 23, 30))).toEqual(new Date(2026, 3, 1, 7, 5, 0))
  })
})
