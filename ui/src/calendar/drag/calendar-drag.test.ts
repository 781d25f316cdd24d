import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import type { TodoRecord } from '../../model/records'
import { createCalendarDrag, type DragHost, type DragItem } from './calendar-drag'
import CalendarMoveConfirm from './CalendarMoveConfirm.vue'
import { movedSchedule, moveSubject, movesWithQuestion } from './move-rules'

const todo = (id: string, extra: Partial<TodoRecord> = {}) =>
  ({ id, title: id, isDone: false, isPinned: false, priority: 0, createdAt: '2026-03-01T08:00:00', dueDate: '2026-03-04T00:00:00', dueEndDate: null, remindAt: null, repeatRule: null, repeatSeriesId: null, repeatParentId: null, steps: [], ...extra }) as unknown as TodoRecord

// Two days side by side, each a column of 30 px cards; rectangles are set by hand.
function grid(days: Record<string, string[]>) {
  document.body.innerHTML = ''
  const rect = (el: HTMLElement, left: number, top: number, width: number, height: number) =>
    (el.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect)
  const next = document.createElement('button')
  next.setAttribute('aria-label', '下一期间')
  rect(next, 500, 0, 30, 30)
  document.body.append(next)
  Object.entries(days).forEach(([day, keys], column) => {
    const cell = document.createElement('div')
    cell.dataset.day = day
    rect(cell, column * 100, 40, 100, 200)
    keys.forEach((key, row) => {
      const card = document.createElement('div')
      card.dataset.itemKey = key
      rect(card, column * 100, 40 + row * 30, 100, 30)
      cell.append(card)
    })
    document.body.append(cell)
  })
  return (x: number, y: number): Element | null => {
    if (x >= 500 && y < 30) return next
    for (const cell of document.querySelectorAll<HTMLElement>('[data-day]')) {
      const r = cell.getBoundingClientRect()
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue
      return [...cell.querySelectorAll<HTMLElement>('[data-item-key]')].find((c) => y < c.getBoundingClientRect().bottom && y >= c.getBoundingClientRect().top) ?? cell
    }
    return null
  }
}

let sent: Record<string, unknown>[]
let asked: { command: Record<string, unknown>; todo: TodoRecord }[]
let flips: number[]
function setup(items: DragItem[], options: Partial<DragHost> = {}) {
  const byKey = new Map(items.map((item) => [item.key, item]))
  sent = []
  asked = []
  flips = []
  return createCalendarDrag({
    readOnly: () => false,
    item: (key) => byKey.get(key),
    sort: () => ({ sortMode: 'default', appendNewTodos: false }),
    carryPast: () => true,
    send: (command) => sent.push(command),
    asks: (t, stepId) => movesWithQuestion(t, [], stepId),
    confirm: (command, t) => asked.push({ command: { ...command }, todo: t }),
    flip: (direction) => flips.push(direction),
    movedAway: () => {},
    select: () => {},
    frame: (run) => setTimeout(run, 16),
    cancelFrame: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    ...options,
  })
}
const item = (t: TodoRecord): DragItem => ({ key: t.id, todo: t, stepId: null, isDone: t.isDone })
const pointer = (type: string, x: number, y: number) => window.dispatchEvent(new PointerEvent(type, { pointerId: 1, clientX: x, clientY: y, bubbles: true }))
function press(drag: ReturnType<typeof setup>, key: string, day: string, x: number, y: number) {
  const owner = document.querySelector<HTMLElement>(`[data-item-key="${key}"]`)!
  drag.begin(key, { day, pointerId: 1, clientX: x, clientY: y, owner })
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('dragging calendar cards', () => {
  it('a press released within 250 ms, or moved 7 px before then, stays a click', () => {
    const a = todo('a')
    const hit = grid({ '2026-03-04': ['a'], '2026-03-05': [] })
    const drag = setup([item(a)], { hitTest: hit })
    press(drag, 'a', '2026-03-04', 50, 50)
    vi.advanceTimersByTime(240)
    pointer('pointerup', 150, 50)
    vi.advanceTimersByTime(500)
    expect([drag.dragging.value, drag.suppressClicks.value, sent]).toEqual([null, false, []])

    press(drag, 'a', '2026-03-04', 50, 50)
    pointer('pointermove', 57, 50)
    vi.advanceTimersByTime(300)
    pointer('pointermove', 150, 50)
    pointer('pointerup', 150, 50)
    expect([drag.dragging.value, sent, document.querySelector('.calendar-drag-ghost')]).toEqual([null, [], null])
  })

  it('moves a held card to another day and keeps clicks away for 350 ms', () => {
    const a = todo('a')
    const hit = grid({ '2026-03-04': ['a'], '2026-03-05': [] })
    const drag = setup([item(a)], { hitTest: hit })
    press(drag, 'a', '2026-03-04', 50, 50)
    vi.advanceTimersByTime(250)
    expect(drag.dragging.value).toBe('a')
    expect(document.documentElement.classList.contains('todo-pointer-dragging')).toBe(true)
    pointer('pointermove', 150, 60)
    vi.advanceTimersByTime(20)
    expect(drag.target.value).toMatchObject({ day: '2026-03-05', valid: true })
    pointer('pointerup', 150, 60)
    expect(sent).toEqual([{ kind: 'move', todoId: 'a', day: '2026-03-05', fromDay: '2026-03-04', targetId: null, placement: 'after', carryPast: true }])
    expect(document.querySelector('.calendar-drag-ghost')).toBeNull()
    vi.advanceTimersByTime(340)
    expect(drag.suppressClicks.value).toBe(true)
    vi.advanceTimersByTime(20)
    expect(drag.suppressClicks.value).toBe(false)
  })

  it('drops nothing for a done item on another day or between neighbours of another pinned state', () => {
    const done = todo('d', { isDone: true })
    const a = todo('a')
    const pinned = todo('p', { isPinned: true })
    const hit = grid({ '2026-03-04': ['a', 'p', 'd'], '2026-03-05': [] })
    const drag = setup([item(done), item(a), item(pinned)], { hitTest: hit })
    for (const [key, x, y] of [['d', 150, 60], ['a', 50, 80]] as const) {
      press(drag, key, '2026-03-04', 50, 40 + 30 * ['a', 'p', 'd'].indexOf(key) + 5)
      vi.advanceTimersByTime(260)
      pointer('pointermove', x, y)
      vi.advanceTimersByTime(20)
      expect(drag.target.value?.valid).toBe(false)
      pointer('pointerup', x, y)
    }
    expect(sent).toEqual([])
  })

  it('reorders within its day beside a compatible card', () => {
    const a = todo('a')
    const b = todo('b')
    const hit = grid({ '2026-03-04': ['a', 'b'] })
    const drag = setup([item(a), item(b)], { hitTest: hit })
    press(drag, 'a', '2026-03-04', 50, 45)
    vi.advanceTimersByTime(260)
    pointer('pointermove', 50, 85)
    pointer('pointerup', 50, 85)
    expect(sent).toEqual([{ kind: 'move', todoId: 'a', day: '2026-03-04', fromDay: '2026-03-04', targetId: 'b', placement: 'after', carryPast: true }])
  })

  it('turns the page after resting 650 ms on "下一期间" and goes on dragging', () => {
    const a = todo('a')
    const hit = grid({ '2026-03-04': ['a'], '2026-03-05': [] })
    const drag = setup([item(a)], { hitTest: hit })
    press(drag, 'a', '2026-03-04', 50, 50)
    vi.advanceTimersByTime(260)
    pointer('pointermove', 510, 10)
    vi.advanceTimersByTime(600)
    expect(flips).toEqual([])
    vi.advanceTimersByTime(80)
    expect(flips).toEqual([1])
    expect(drag.dragging.value).toBe('a')
    pointer('pointermove', 150, 60)
    vi.advanceTimersByTime(20)
    pointer('pointerup', 150, 60)
    expect(sent).toHaveLength(1)
  })

  it('asks before moving a repeating to-do to another day', () => {
    const r = todo('r', { repeatRule: 'daily' })
    const hit = grid({ '2026-03-04': ['r'], '2026-03-05': [] })
    const drag = setup([item(r)], { hitTest: hit })
    press(drag, 'r', '2026-03-04', 50, 50)
    vi.advanceTimersByTime(260)
    pointer('pointermove', 150, 60)
    pointer('pointerup', 150, 60)
    expect(sent).toEqual([])
    expect(asked.map((a) => a.command.day)).toEqual(['2026-03-05'])
  })

  const step = (extra: Record<string, unknown> = {}) => ({ id: 's1', title: '订票', isDone: false, dueDate: '2026-03-04T00:00:00', remindAt: null, ...extra })
  it.each([
    ['a plain step moves at once', {}, false],
    ['a step with its own reminder asks', { remindAt: '2026-03-04T09:00:00' }, true],
    ['a step with a scheduled advanced reminder asks', { advancedReminders: [{ id: 'r1', remindAt: '2026-03-04T08:00:00', status: 'scheduled' }] }, true],
    ['a step whose advanced reminder fired moves at once', { advancedReminders: [{ id: 'r1', remindAt: '2026-03-04T08:00:00', status: 'fired' }] }, false],
    ['a repeating step asks', { repeatRule: 'weekly' }, true],
  ])('%s to another day', (_name, extra, asks) => {
    // The to-do itself repeats in none of the cases: only the step decides.
    const parent = todo('p', { dueDate: null, steps: [step(extra)] } as unknown as Partial<TodoRecord>)
    const hit = grid({ '2026-03-04': ['p|s1'], '2026-03-05': [] })
    const drag = setup([{ key: 'p|s1', todo: parent, stepId: 's1', isDone: false }], { hitTest: hit })
    press(drag, 'p|s1', '2026-03-04', 50, 50)
    vi.advanceTimersByTime(260)
    pointer('pointermove', 150, 60)
    pointer('pointerup', 150, 60)
    const move = { kind: 'move', todoId: 'p', stepId: 's1', day: '2026-03-05', fromDay: '2026-03-04' }
    if (asks) {
      expect(sent).toEqual([])
      expect(asked.map((a) => a.command)).toMatchObject([move])
    } else expect(sent).toMatchObject([move])
  })
})

describe('the move confirmation', () => {
  it('cancel sends nothing; "随改期一起平移" applies with shiftReminders', async () => {
    const r = todo('r', { repeatRule: 'daily', remindAt: '2026-03-04T09:00:00', dueDate: '2026-03-04T09:00:00', scheduleHasTime: true } as Partial<TodoRecord>)
    const dialog = mount(CalendarMoveConfirm, { props: { todo: r, day: '2026-03-06', fromDay: '2026-03-04', hasReminders: true }, attachTo: document.body })
    expect(dialog.text()).toContain('仅调整这一次，保留原重复规则，其他日期不变。')
    expect(dialog.text()).toContain('2026.03.06 9:00')
    await dialog.find('button[aria-label="取消日历改期"]').trigger('click')
    expect(dialog.emitted('cancel')).toHaveLength(1)
    expect(dialog.emitted('apply')).toBeUndefined()
    await dialog.findAll('input[type=radio]')[1]!.setValue(true)
    await dialog.findAll('footer button').at(-1)!.trigger('click')
    expect(dialog.emitted('apply')).toEqual([[true]])
    expect(dialog.findAll('footer button').at(-1)!.text()).toBe('仅调整本次')
    dialog.unmount()
  })

  it('asks about a step with the step\'s own schedule, and no repeat note for the to-do\'s rule', () => {
    const parent = todo('p', { repeatRule: 'daily', dueDate: '2026-03-01T00:00:00', steps: [{ id: 's1', title: '订票', isDone: false, dueDate: '2026-03-04T14:00:00', scheduleHasTime: true, remindAt: '2026-03-04T13:00:00' }] } as unknown as Partial<TodoRecord>)
    const dialog = mount(CalendarMoveConfirm, { props: { todo: moveSubject(parent, 's1'), day: '2026-03-06', fromDay: '2026-03-04', hasReminders: true }, attachTo: document.body })
    expect(dialog.find('.calendar-move-schedules').text()).toContain('2026.03.06 14:00')
    expect(dialog.text()).not.toContain('仅调整这一次')
    dialog.unmount()
  })

  it('shifts a range so that the grabbed day lands on the target', () => {
    const range = { dueDate: '2026-03-03T00:00:00', dueEndDate: '2026-03-05T00:00:00', scheduleHasTime: false }
    expect(movedSchedule(range, '2026-03-04', '2026-03-10')).toEqual({ dueDate: '2026-03-09T00:00:00', dueEndDate: '2026-03-11T00:00:00', scheduleHasTime: false })
    expect(movedSchedule(range, null, '2026-03-10')).toEqual({ dueDate: '2026-03-10T00:00:00', dueEndDate: '2026-03-12T00:00:00', scheduleHasTime: false })
  })
})
