import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { answerConfirmation, pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { installTooltipLayer, TOOLTIP_DELAY_MS } from '../../components/UiTooltipLayer/tooltip-layer'
import { createFakeBridge } from '../../testing/fake-bridge'
import type { TodoRecord } from '../../model/records'
import { stepRecord } from '../../stores/app/test-records'
import { startTestStore, todoRow, useStoreTestClock, type TestStore } from '../../stores/app/testing'
import TodoItem from './TodoItem.vue'
import TaskProgressDisplay from '../progress/TaskProgressDisplay.vue'
import { createPressDrag } from './press-drag'
import { dateLabel, plannedReminderTimes, reminderLabel, stepLines, stepScheduleForToday, tagNameError } from './row-rules'

// Tuesday 10 March 2026, 10:00.
useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

let wrappers: VueWrapper[] = []
afterEach(() => {
  wrappers.forEach((w) => w.unmount())
  wrappers = []
  document.body.innerHTML = ''
  if (pageConfirmation.waiting()) answerConfirmation(false)
})

async function boardStore(todos: Record<string, unknown>[], settings: Record<string, unknown> = {}): Promise<TestStore> {
  return startTestStore({ todos, settings: { activeCategoryId: 'todo', ...settings } })
}
function row(store: TestStore['store'], id: string, props: Record<string, unknown> = {}) {
  const wrapper = mount(TodoItem, { props: { todo: store.resolveTodo(id) as TodoRecord, ...props }, attachTo: document.body })
  wrappers.push(wrapper)
  return wrapper
}
const menuTexts = () => [...document.querySelectorAll('[data-testid="todo-menu"] .todo-menu__label')].map((e) => e.textContent)

describe('row rules', () => {
  it.each([
    ['today', { dueDate: '2026-03-10T00:00:00' }, '今天'],
    ['another day', { dueDate: '2026-03-12T09:00:00' }, '3.12'],
    ['a range', { dueDate: '2026-03-09T00:00:00', dueEndDate: '2026-03-11T00:00:00' }, '3.9-3.11'],
    ['no date', { dueDate: null }, ''],
  ])('date label: %s', (_name, record, label) => {
    expect(dateLabel(record, '2026-03-10')).toBe(label)
  })

  it('shows the first distinct reminder and lists them all', () => {
    expect(reminderLabel(['2026-03-11T08:05:00', '2026-03-10T18:30:00', '2026-03-10T18:30:00', null], '2026-03-10')).toEqual({
      label: '18:30',
      title: '3月10日 18:30 提醒 · 3月11日 08:05 提醒',
    })
    expect(reminderLabel(['2026-03-11T08:05:00'], '2026-03-10').label).toBe('3/11 08:05')
  })

  it('counts only the advanced reminders still to come', () => {
    const at = (status?: string) => ({ remindAt: `t-${status ?? 'none'}`, ...(status ? { status } : {}) })
    expect(plannedReminderTimes([at('scheduled'), at('fired'), at(), at('dismissed'), at('cancelled')])).toEqual(['t-scheduled', 't-none'])
  })

  it.each([
    ['', '请输入1—20字的标签名称'],
    ['   ', '请输入1—20字的标签名称'],
    ['一二三四五六七八九十一二三四五六七八九十', ''],
    ['一二三四五六七八九十一二三四五六七八九十一', '请输入1—20字的标签名称'],
    ['  周报  ', ''],
    ['😀'.repeat(20), ''],
  ])('tag name %j', (name, error) => {
    expect(tagNameError(name)).toBe(error)
  })

  it('numbers the steps as an outline and leaves out collapsed branches', () => {
    const steps = [stepRecord('a'), stepRecord('a1', { parentStepId: 'a' }), stepRecord('a1x', { parentStepId: 'a1' }), stepRecord('b'), stepRecord('loop', { parentStepId: 'loop' })]
    expect(stepLines(steps, [], 2).map((l) => [l.step.id, l.outline, l.indent])).toEqual([
      ['a', '2.1', 0],
      ['a1', '2.1.1', 1],
      ['a1x', '2.1.1.1', 2],
      ['b', '2.2', 0],
      ['loop', '2.3', 3],
    ])
    expect(stepLines(steps, ['a1'], null).map((l) => [l.step.id, l.outline])).toEqual([
      ['a', ''],
      ['a1', ''],
      ['b', ''],
      ['loop', ''],
    ])
  })

  it.each([
    ['timed, a range', { dueDate: '2026-03-05T09:30:00', dueEndDate: '2026-03-06T18:00:00', scheduleHasTime: true }, { dueDate: '2026-03-10T09:30:00', dueEndDate: '2026-03-11T18:00:00' }],
    ['whole day', { dueDate: '2026-03-05T00:00:00', dueEndDate: '2026-03-07T00:00:00' }, { dueDate: '2026-03-10T00:00:00', dueEndDate: null }],
  ])('a step moved to today: %s', (_name, step, patch) => {
    expect(stepScheduleForToday(step, '2026-03-10')).toEqual(patch)
  })
})

describe('press, arm, drag', () => {
  it.each([
    ['5 px before the hold still arms', [[3, 4]], 'armed'],
    ['6 px before the hold cancels', [[6, 0]], 'idle'],
    ['6 px on a slant before the hold cancels', [[3, 4], [4.2, 4.5]], 'idle'],
  ])('%s', (_name, moves, state) => {
    const armed = vi.fn()
    const drag = createPressDrag({ holdMs: 250, slop: 6, onArm: armed, onCancel: () => {} })
    drag.press(1, 100, 100)
    for (const [dx, dy] of moves) expect(drag.move(1, 100 + dx!, 100 + dy!)).toBeNull()
    vi.advanceTimersByTime(250)
    expect(drag.state).toBe(state)
    expect(armed).toHaveBeenCalledTimes(state === 'armed' ? 1 : 0)
  })

  it('a cancelled press stays cancelled after the hold', () => {
    const armed = vi.fn()
    const drag = createPressDrag({ holdMs: 250, slop: 6, onArm: armed, onCancel: () => {} })
    drag.press(1, 0, 0)
    drag.move(1, 4, 4)
    drag.move(1, 5, 4)
    vi.advanceTimersByTime(400)
    expect(drag.move(1, 40, 40)).toBeNull()
    expect(armed).not.toHaveBeenCalled()
  })
})

describe('the row\'s title', () => {
  const LONG = '整理本季度所有客户的回访记录并汇总成一份给销售部的报告'
  // The title box is 180 px wide; the text takes `width`.
  async function hoverTitle(width: number, retitle?: string): Promise<string | null> {
    const uninstall = installTooltipLayer({ bridge: createFakeBridge('main') })
    try {
      const { store } = await boardStore([todoRow('t', { title: LONG })])
      row(store, 't')
      if (retitle) {
        store.updateTodo('t', { title: retitle })
        await nextTick()
      }
      const title = document.querySelector<HTMLElement>('.todo-item__title')!
      Object.defineProperty(title, 'scrollWidth', { value: width })
      Object.defineProperty(title, 'clientWidth', { value: 180 })
      title.firstElementChild!.dispatchEvent(new PointerEvent('pointerover', { bubbles: true, pointerType: 'mouse' }))
      vi.advanceTimersByTime(TOOLTIP_DELAY_MS)
      const layer = document.querySelector<HTMLElement>('.ui-tooltip-layer')!
      return layer.hidden ? null : layer.textContent
    } finally {
      uninstall()
    }
  }

  it.each([
    ['cut off, shows the whole title on the first hover', 420, undefined, LONG],
    ['cut off after a rename, shows the new title', 420, `${LONG}（第二版）`, `${LONG}（第二版）`],
    ['shown whole, has no tooltip', 180, undefined, null],
  ])('%s', async (_name, width, retitle, shown) => {
    expect(await hoverTitle(width, retitle)).toBe(shown)
  })
})

describe('the row', () => {
  it('opens the editor on two quick clicks and does not toggle the steps; one click toggles after a pause', async () => {
    const { store } = await boardStore([todoRow('t', { title: '周报', steps: [stepRecord('s1')] })])
    const wrapper = row(store, 't')
    const main = wrapper.find('.todo-item__main')
    await main.trigger('click', { detail: 1 })
    await main.trigger('click', { detail: 2 })
    await main.trigger('dblclick', { detail: 2 })
    vi.advanceTimersByTime(500)
    await nextTick()
    expect(wrapper.emitted('openEditor')).toHaveLength(1)
    expect(store.settings.expandedTodoIds).toEqual([])
    await main.trigger('click', { detail: 1 })
    expect(store.settings.expandedTodoIds).toEqual([])
    vi.advanceTimersByTime(220)
    await nextTick()
    expect(store.settings.expandedTodoIds).toEqual(['t'])
    expect(wrapper.findAll('[data-step-id]')).toHaveLength(1)
  })

  it('shows one menu in the panel: opening a second row\'s menu closes the first, also for the same to-do shown twice', async () => {
    const { store } = await boardStore([todoRow('a'), todoRow('b')])
    const first = row(store, 'a')
    const second = row(store, 'b')
    const twin = row(store, 'a')
    await first.find('.todo-item__main').trigger('contextmenu', { clientX: 20, clientY: 20 })
    expect(document.querySelectorAll('[data-testid="todo-menu"]')).toHaveLength(1)
    expect(store.openTodoMenuId).toBe('a')
    await second.find('.todo-item__main').trigger('contextmenu', { clientX: 20, clientY: 60 })
    expect(document.querySelectorAll('[data-testid="todo-menu"]')).toHaveLength(1)
    expect(store.openTodoMenuId).toBe('b')
    expect(first.find('.todo-item').classes()).not.toContain('menu-open')
    await twin.find('.todo-item__main').trigger('contextmenu', { clientX: 20, clientY: 90 })
    await first.find('.todo-item__main').trigger('contextmenu', { clientX: 20, clientY: 20 })
    expect(document.querySelectorAll('[data-testid="todo-menu"]')).toHaveLength(1)
    expect(twin.find('.todo-item').classes()).not.toContain('menu-open')
  })

  it('refuses a 21-character tag name and creates a trimmed one on the record', async () => {
    const { store } = await boardStore([todoRow('t')])
    const wrapper = row(store, 't')
    await wrapper.find('.todo-item__main').trigger('contextmenu', { clientX: 10, clientY: 10 })
    ;(document.querySelector('[data-menu-item="tags"]') as HTMLElement).click()
    await nextTick()
    const input = document.querySelector('.tag-selector input') as HTMLInputElement
    const add = async (name: string) => {
      input.value = name
      input.dispatchEvent(new Event('input'))
      await nextTick()
      ;(document.querySelector('.tag-selector__add') as HTMLElement).click()
      await nextTick()
    }
    await add('一二三四五六七八九十一二三四五六七八九十一')
    expect(document.querySelector('[data-testid="todo-menu"]')?.textContent).toContain('请输入1—20字的标签名称')
    expect(store.snapshot.tags).toHaveLength(0)
    await add('  读书  ')
    expect(store.snapshot.tags.map((t) => t.name)).toEqual(['读书'])
    expect(store.resolveTodo('t')?.tagIds).toEqual([store.snapshot.tags[0]!.id])
    expect(document.querySelector('[data-testid="todo-menu"]')?.textContent).not.toContain('请输入1—20字的标签名称')
  })

  it('gives the tag panel back when the tag manager opened from it closes', async () => {
    const { store } = await boardStore([todoRow('t')])
    const wrapper = row(store, 't')
    await wrapper.find('.todo-item__main').trigger('contextmenu', { clientX: 10, clientY: 10 })
    ;(document.querySelector('[data-menu-item="tags"]') as HTMLElement).click()
    await nextTick()
    ;(document.querySelector('.tag-selector__manage') as HTMLElement).click()
    await nextTick()
    expect([store.tagManagerOpen, !!document.querySelector('[data-testid="todo-menu"]')]).toEqual([true, false])
    store.tagManagerOpen = false
    await nextTick()
    await nextTick()
    expect(document.querySelector('[data-testid="todo-menu"] .tag-selector')).not.toBeNull()
  })

  it.each([
    ['declined', false, ['s1', 's2']],
    ['accepted', true, ['s2']],
  ])('Delete on a step asks first; %s', async (_name, accept, left) => {
    const { store } = await boardStore([todoRow('t', { steps: [stepRecord('s1', { title: '买菜' }), stepRecord('s2')] })], { expandedTodoIds: ['t'] })
    const wrapper = row(store, 't')
    await wrapper.find('[data-step-id="s1"]').trigger('keydown', { key: 'Delete' })
    expect(pageConfirmation.state.value).toMatchObject({
      message: '「买菜」及其下级子任务将被删除，此操作无法撤销；不会删除父待办或其他子任务。',
      accept: '删除',
      title: '删除子任务？',
    })
    expect(store.resolveTodo('t')?.steps.map((s) => s.id)).toEqual(['s1', 's2'])
    answerConfirmation(accept)
    await flushPromises()
    expect(store.resolveTodo('t')?.steps.map((s) => s.id)).toEqual(left)
  })

  it.each([
    ['open', {}, ['编辑详情', '置顶', '安排日期', '设置提醒', '重复', '优先级', '标签', '所属清单', '显示进度', '复制与副本', '删除']],
    ['open and dated', { dueDate: '2026-03-10T00:00:00' }, ['编辑详情', '置顶', '安排日期', '移到待安排', '设置提醒', '重复', '优先级', '标签', '所属清单', '显示进度', '复制与副本', '删除']],
    ['completed', { isDone: true, completedAt: '2026-03-10T09:00:00' }, ['恢复为未完成', '修改完成时间', '编辑详情', '所属清单', '显示进度', '复制与副本', '删除']],
    ['in the trash', { deletedAt: '2026-03-09T08:00:00' }, ['恢复', '彻底删除']],
  ])('the menu of a to-do %s', async (name, fields, labels) => {
    const { store } = await boardStore([todoRow('t', fields)])
    const todo = (store.resolveTodo('t') ?? store.trashedTodos.find((t) => t.id === 't')) as TodoRecord
    const wrapper = mount(TodoItem, { props: { todo, recycle: name === 'in the trash' }, attachTo: document.body })
    wrappers.push(wrapper)
    await wrapper.find('.todo-item__main').trigger('contextmenu', { clientX: 10, clientY: 10 })
    expect(menuTexts()).toEqual(labels)
    if (name === 'in the trash') {
      expect(wrapper.find('[data-testid="todo-check"]').exists()).toBe(false)
      expect(wrapper.text()).toContain('删除时间： 3月9日 08:00')
    }
  })

  it.each([
    ['the to-do', null, '.todo-item__title-line .task-progress-display'],
    ['a step', 's1', '.todo-step .task-progress-display'],
  ])('a percent set in the progress dialog of %s is saved', async (_name, stepId, where) => {
    const { store } = await boardStore(
      [todoRow('t1', { progressVisible: true, steps: stepId ? [stepRecord('s1', { progressVisible: true }), stepRecord('s2')] : [] })],
      { showTodoProgress: true, todoProgressScope: 'all', todoProgressStyle: 'capsule', showSubtaskProgress: true },
    )
    const wrapper = row(store, 't1')
    if (stepId) {
      await wrapper.get('.todo-item__chevron').trigger('click')
      await flushPromises()
    }
    await wrapper.get(where).trigger('click')
    await flushPromises()
    const input = await vi.waitFor(() => {
      const found = document.querySelector<HTMLInputElement>('.todo-progress__input')
      if (!found) throw new Error('the progress dialog did not open')
      return found
    })
    input.value = '40'
    input.dispatchEvent(new Event('input'))
    ;[...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === '确定')!.click()
    await flushPromises()
    const todo = store.resolveTodo('t1')!
    const saved = stepId ? todo.steps.find((s) => s.id === stepId)! : todo
    expect([saved.progressMode, saved.progressPercent]).toEqual(['manual', 40])
    expect(document.querySelector('.todo-progress')).toBeNull()
  })

  describe('the menu\'s schedule and reminder pages are the editor\'s pickers', () => {
    const menu = () => document.querySelector<HTMLElement>('[data-testid="todo-menu"]')!
    const byText = (text: string) => [...menu().querySelectorAll<HTMLElement>('button, label')].find((e) => e.textContent?.trim() === text)!
    const field = (label: string) => menu().querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!
    async function openPage(store: TestStore['store'], label: string) {
      const wrapper = row(store, 't')
      await wrapper.find('.todo-item__main').trigger('contextmenu', { clientX: 10, clientY: 10 })
      menu().querySelector<HTMLElement>(`[data-menu-item="${label}"]`)!.click()
      await flushPromises()
    }
    async function set(input: HTMLInputElement, value: string) {
      input.value = value
      input.dispatchEvent(new Event('input'))
      input.dispatchEvent(new Event('change'))
      await flushPromises()
    }

    it('安排日期 sets a time range of a day', async () => {
      const { store } = await boardStore([todoRow('t', { dueDate: '2026-03-12T00:00:00' })])
      await openPage(store, 'date')
      expect(menu().querySelector('.task-property-header__title')?.textContent).toBe('安排日期')
      byText('选择时分').querySelector('input')!.click()
      await flushPromises()
      byText('时间段').querySelector('input')!.click()
      await flushPromises()
      await set(field('开始时间'), '14:00')
      await set(field('结束时间'), '15:30')
      byText('确定安排').click()
      await flushPromises()
      expect(store.resolveTodo('t')).toMatchObject({ dueDate: '2026-03-12T14:00:00', dueEndDate: '2026-03-12T15:30:00', scheduleHasTime: true })
    })

    it('设置提醒 sets a moment with a follow-up interval', async () => {
      const { store } = await boardStore([todoRow('t', { dueDate: '2026-03-12T00:00:00', remindAt: '2026-03-12T09:00:00' })])
      await openPage(store, 'reminder')
      byText('高级提醒').click()
      await flushPromises()
      byText('按间隔').querySelector('input')!.click()
      await flushPromises()
      byText('按小时或分钟').querySelector('input')!.click()
      await flushPromises()
      await set(field('间隔小时'), '0')
      await set(field('间隔分钟'), '30')
      menu().querySelector<HTMLElement>('.todo-schedule-popover__header button[aria-label="返回"]')!.click()
      await flushPromises()
      byText('确定').click()
      await flushPromises()
      expect(store.resolveTodo('t')!.remindAt).toBe('2026-03-12T09:00:00')
      expect(store.advancedRemindersForTodo('t')).toEqual([expect.objectContaining({ kind: 'follow_up', repeatIntervalMinutes: 30 })])
    })
  })

  it('moves an overdue row to today from its side and leaves a row of today alone', async () => {
    const { store } = await boardStore([todoRow('late', { dueDate: '2026-03-08T00:00:00' }), todoRow('now', { dueDate: '2026-03-10T00:00:00' })])
    const late = row(store, 'late')
    expect(row(store, 'now').find('[data-testid="todo-move-today"]').exists()).toBe(false)
    const button = late.find('[data-testid="todo-move-today"]')
    expect([button.text(), button.attributes('title')]).toEqual(['设为今天', '将安排日期改为今天'])
    await button.trigger('click')
    expect(store.resolveTodo('late')?.dueDate?.slice(0, 10)).toBe('2026-03-10')
  })

  // Where the row and its steps draw their progress, and that nothing else of it is made; completing
  // the to-do takes every drawing away.
  it.each([
    ['ring', { style: 'ring' }, { check: 'task-progress-ring', title: [], under: false, step: [] }],
    ['capsule', { style: 'capsule' }, { check: null, title: ['50%', '0%'], under: false, step: ['0%'] }],
    ['line', { style: 'line' }, { check: null, title: [], under: true, step: [] }],
    ['hidden', { style: 'capsule', shown: false }, { check: null, title: [], under: false, step: [] }],
    ['only the marked ones', { style: 'capsule', scope: 'marked' }, { check: null, title: ['50%'], under: false, step: [] }],
  ])('draws the progress of the %s style in its one place', async (_name, given: { style: string; shown?: boolean; scope?: string }, expected) => {
    const children = [stepRecord('a', { isDone: true }), stepRecord('b', { parentStepId: 'a', isDone: true }), stepRecord('c')]
    const { store } = await boardStore([todoRow('t', { steps: children, progressVisible: true })], {
      showTodoProgress: given.shown !== false,
      todoProgressScope: given.scope ?? 'all',
      todoProgressStyle: given.style,
      expandedTodoIds: ['t'],
    })
    const wrapper = row(store, 't')
    const drawn = () => ({
      check: wrapper.get('[data-testid="todo-check"]').classes().find((c) => c.startsWith('task-progress-') && c !== 'task-progress-check') ?? null,
      title: wrapper.findAll('.todo-item__title-line .task-progress-display, .todo-step .task-progress-display').map((d) => d.text()),
      under: wrapper.find('.task-progress-under').exists(),
      step: wrapper.findAll('.todo-step .task-progress-display').map((d) => d.text()),
    })
    expect(drawn()).toEqual(expected)
    // No display is made where none draws (a row is made at every scroll).
    expect(wrapper.findAllComponents(TaskProgressDisplay)).toHaveLength(expected.title.length + (expected.under ? 1 : 0))
    store.toggleTodo('t')
    await nextTick()
    expect(wrapper.findAll('.task-progress-display, .task-progress-check.task-progress-ring')).toHaveLength(0)
  })
})
