import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { answerConfirmation, pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { startTestStore, todoRow, useStoreTestClock, type TestStore } from '../../stores/app/testing'
import QuadrantPage from './QuadrantPage.vue'

// Tuesday 10 March 2026, 10:00.
useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

let wrapper: VueWrapper | null = null
const notices: { title: string; message: string }[] = []
const onNotice = (event: Event) => notices.push((event as CustomEvent).detail)
window.addEventListener('tivelark-notice', onNotice)
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  notices.length = 0
  if (pageConfirmation.waiting()) answerConfirmation(false)
  localStorage.clear()
})

async function page(todos: Record<string, unknown>[], settings: Record<string, unknown> = {}): Promise<TestStore['store']> {
  const { store } = await startTestStore({ todos, settings: { activeCategoryId: 'todo', todoDateMode: 'plan', ...settings } })
  wrapper = mount(QuadrantPage, { attachTo: document.body })
  await nextTick()
  return store
}
const created = () => (wrapper!.emitted('create') ?? []).map(([quadrant]) => quadrant)
const edited = () => (wrapper!.emitted('edit') ?? []).map(([todo, stepId]) => [(todo as { id: string }).id, stepId])

const card = (quadrant: string) => document.querySelector<HTMLElement>(`.quadrant-card[data-quadrant="${quadrant}"]`)!
const row = (id: string) => document.querySelector<HTMLElement>(`.quadrant-item[data-todo-id="${CSS.escape(id)}"]`)!
const idsIn = (quadrant: string) => [...card(quadrant).querySelectorAll<HTMLElement>('.quadrant-item')].map((el) => el.dataset.todoId)
const addButton = (quadrant: string) => card(quadrant).querySelector<HTMLButtonElement>('[data-testid="quadrant-add"]')!
const pointer = (type: string, x: number, y: number) => new PointerEvent(type, { button: 0, pointerId: 1, clientX: x, clientY: y, bubbles: true })

// Press a row, hold past the arming time, move over `under` (a row, or a card's empty space), release.
async function dragRow(id: string, quadrant: string, under: string | null = null, above = true): Promise<void> {
  const stack = under ? [row(under), card(quadrant)] : [card(quadrant)]
  document.elementsFromPoint = () => stack
  row(id).dispatchEvent(pointer('pointerdown', 10, 10))
  vi.advanceTimersByTime(260)
  await nextTick()
  document.dispatchEvent(pointer('pointermove', 40, above ? -50 : 50))
  await nextTick()
  document.dispatchEvent(pointer('pointerup', 40, above ? -50 : 50))
  await flushPromises()
}

describe('the quadrant board', () => {
  it('places to-dos by priority under the default rules, with the counts and an empty text', async () => {
    await page([todoRow('a', { priority: 3 }), todoRow('b', { priority: 1 }), todoRow('c', { priority: 3, isDone: true, completedAt: '2026-03-10T08:00:00' })])
    expect(idsIn('important-urgent')).toEqual(['a', 'c'])
    expect(idsIn('urgent-not-important')).toEqual(['b'])
    expect(card('important-not-urgent').textContent).toContain('这里暂时没有任务')
    expect(document.querySelector('[data-testid="quadrant-open-count"]')!.textContent).toContain('2')
    expect(document.querySelector('[data-testid="quadrant-done-count"]')!.textContent).toMatch(/今日已完成\s*1/)
    expect(row('a').getAttribute('aria-label')).toBe('待办a，双击或按回车编辑')
  })

  it('disables "+" and accepts no drop where no priority leads, and asks for a draft elsewhere', async () => {
    const store = await page([todoRow('a', { priority: 0 })], { quadrantRules: { priorityMap: { 3: 'important-not-urgent' } } })
    const blocked = addButton('important-urgent')
    expect(blocked.disabled).toBe(true)
    expect(blocked.getAttribute('aria-label')).toBe('重要且紧急无法新增，请调整设置')
    expect(blocked.getAttribute('data-tooltip')).toBe('当前筛选或归类规则无法新增，请调整设置')
    expect(addButton('important-not-urgent').getAttribute('aria-label')).toBe('添加到重要不紧急')

    await dragRow('a', 'important-urgent')
    expect(store.resolveTodo('a')!.priority).toBe(0)
    addButton('important-not-urgent').click()
    addButton('important-urgent').click()
    expect(created()).toEqual(['important-not-urgent'])
    expect(store.snapshot.todos).toHaveLength(1)
  })

  it('moves a dragged to-do into another quadrant by its priority', async () => {
    const store = await page([todoRow('a', { priority: 0 }), todoRow('b', { priority: 3 })])
    await dragRow('a', 'important-urgent', 'b', false)
    expect(store.resolveTodo('a')!.priority).toBe(3)
    expect(idsIn('important-urgent')).toContain('a')
    expect(document.documentElement.classList.contains('todo-pointer-dragging')).toBe(false)
    expect(document.querySelector('.quadrant-drag-ghost')).toBeNull()
  })

  it('asks before scheduling under the advanced rules and keeps the reminder time', async () => {
    const store = await page([todoRow('a', { priority: 3, remindAt: '2026-03-20T09:00:00' })], { quadrantRules: { mode: 'advanced' } })
    expect(idsIn('important-not-urgent')).toEqual(['a'])
    await dragRow('a', 'important-urgent')
    expect(pageConfirmation.state.value).toMatchObject({
      message: '当前高级规则按安排日期判断紧急性。移入「重要且紧急」需要将安排日期调整为 今天。原提醒时间保持不变。',
      accept: '调整并移动',
      title: '跨象限移动',
    })
    answerConfirmation(true)
    await flushPromises()
    expect(store.resolveTodo('a')).toMatchObject({ dueDate: '2026-03-10T00:00:00', priority: 3, remindAt: '2026-03-20T09:00:00' })
  })

  it.each([
    ['declined', (_store: TestStore['store']) => {}, false],
    ['completed meanwhile', (store: TestStore['store']) => store.toggleTodo('a'), true],
    ['scheduled elsewhere meanwhile', (store: TestStore['store']) => store.updateTodo('a', { dueDate: '2026-03-12T00:00:00' }), true],
  ])('a move %s ends without change or message', async (_name, meanwhile, answer) => {
    const store = await page([todoRow('a', { priority: 3 })], { quadrantRules: { mode: 'advanced' } })
    await dragRow('a', 'important-urgent')
    expect(pageConfirmation.waiting()).toBe(true)
    meanwhile(store)
    const before = JSON.stringify(store.resolveTodo('a'))
    answerConfirmation(answer)
    await flushPromises()
    expect(JSON.stringify(store.resolveTodo('a'))).toBe(before)
    expect(notices).toEqual([])
  })

  it('stores a dropped projected repeat occurrence first, then changes it', async () => {
    const { store } = await startTestStore({ settings: { activeCategoryId: 'todo', todoDateMode: 'plan', quadrantView: { openRange: 'tomorrow' } } })
    const source = store.addTodoWithDetails({ title: '晨跑', dueDate: '2026-03-10T00:00:00', repeatRule: 'daily' }, true)!
    store.updateTodo(source.id, { repeatAheadCount: 3 })
    const series = source.repeatSeriesId!
    const occurrence = `occ:${series}:2026-03-11`
    expect(store.snapshot.todos.some((t) => t.id === occurrence)).toBe(false)
    wrapper = mount(QuadrantPage, { attachTo: document.body })
    await nextTick()
    expect(idsIn('not-important-not-urgent')).toEqual([occurrence])
    await dragRow(occurrence, 'important-urgent')
    expect(store.snapshot.todos.find((t) => t.id === occurrence)).toMatchObject({ priority: 3, repeatSeriesId: series })
  })

  it('reorders within its own quadrant only in manual order, after the last open row on empty space', async () => {
    const todos = [todoRow('a', { priority: 3, sortOrder: 1 }), todoRow('b', { priority: 3, sortOrder: 2 }), todoRow('c', { priority: 3, sortOrder: 3 })]
    const store = await page(todos)
    await dragRow('c', 'important-urgent', 'a', true)
    expect(idsIn('important-urgent')).toEqual(['c', 'a', 'b'])
    await dragRow('c', 'important-urgent', null)
    expect(idsIn('important-urgent')).toEqual(['a', 'b', 'c'])

    store.settings.quadrantView = { sortMode: 'priority' }
    await nextTick()
    await dragRow('c', 'important-urgent', 'a', true)
    expect(idsIn('important-urgent')).toEqual(['a', 'b', 'c'])
  })

  it('moves into an empty quadrant without reordering and marks the card while hovering', async () => {
    const store = await page([todoRow('a', { priority: 3 })])
    document.elementsFromPoint = () => [card('important-not-urgent')]
    row('a').dispatchEvent(pointer('pointerdown', 10, 10))
    vi.advanceTimersByTime(260)
    document.dispatchEvent(pointer('pointermove', 40, 40))
    await nextTick()
    expect(row('a').classList.contains('dragging')).toBe(true)
    expect(card('important-not-urgent').classList.contains('drop-empty')).toBe(true)
    document.dispatchEvent(pointer('pointerup', 40, 40))
    await flushPromises()
    expect(store.resolveTodo('a')!.priority).toBe(2)
  })

  it.each([
    ['moving 6 px before 250 ms does not drag', [6, 0], 260, false],
    ['moving 5 px drags after 250 ms', [3, 4], 260, true],
    ['holding only 200 ms does not drag yet', [0, 0], 200, false],
  ] as const)('%s', async (_name, [dx, dy], hold, dragging) => {
    await page([todoRow('a', { priority: 3 })])
    row('a').dispatchEvent(pointer('pointerdown', 10, 10))
    await nextTick()
    expect(row('a').classList.contains('drag-arming')).toBe(true)
    document.dispatchEvent(pointer('pointermove', 10 + dx, 10 + dy))
    vi.advanceTimersByTime(hold)
    await nextTick()
    expect(row('a').classList.contains('dragging')).toBe(dragging)
    expect(document.documentElement.classList.contains('todo-pointer-dragging')).toBe(dragging)
  })

  it('drags no completed to-do and cancels a drag on Escape', async () => {
    await page([todoRow('a', { priority: 3 }), todoRow('d', { priority: 3, isDone: true, completedAt: '2026-03-10T08:00:00' })])
    row('d').dispatchEvent(pointer('pointerdown', 10, 10))
    vi.advanceTimersByTime(260)
    await nextTick()
    expect(row('d').classList.contains('dragging')).toBe(false)
    row('a').dispatchEvent(pointer('pointerdown', 10, 10))
    vi.advanceTimersByTime(260)
    await nextTick()
    expect(row('a').classList.contains('dragging')).toBe(true)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await nextTick()
    expect(row('a').classList.contains('dragging')).toBe(false)
    expect(document.querySelector('.quadrant-drag-ghost')).toBeNull()
  })

  it('toggles steps on a single click after 220 ms, edits on a double click, and keeps the expansion', async () => {
    const steps = [{ id: 's1', title: '第一步', isDone: false }, { id: 's2', title: '第二步', isDone: true, completedAt: '2026-01-01T08:00:00' }]
    await page([todoRow('a', { priority: 3, steps })], { quadrantView: { completedRange: 'today' } })
    const main = row('a')
    main.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))
    vi.advanceTimersByTime(100)
    main.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 2 }))
    main.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, detail: 2 }))
    vi.advanceTimersByTime(300)
    await nextTick()
    expect(edited()).toEqual([['a', undefined]])
    expect(row('a').querySelector('.quadrant-item__steps')).toBeNull()

    main.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))
    vi.advanceTimersByTime(220)
    await nextTick()
    // The step completed long ago falls outside today's completed range.
    expect([...row('a').querySelectorAll('[data-testid="quadrant-step-title"]')].map((el) => el.textContent)).toEqual(['第一步'])
    expect(JSON.parse(localStorage.getItem('tivelark-task-expansion-v1:a')!).expanded.quadrant).toBe(true)
  })

  it('drags a step before another, asks before Delete removes one, and shows failing ancestors as context', async () => {
    localStorage.setItem('tivelark-task-expansion-v1:a', JSON.stringify({ collapsed: [], expanded: { quadrant: true } }))
    const steps = [
      { id: 's1', title: '第一步', isDone: false },
      { id: 's2', title: '第二步', isDone: false },
      { id: 'p', title: '旧父步骤', isDone: true, completedAt: '2026-01-01T08:00:00' },
      { id: 'c', title: '子步骤', isDone: false, parentStepId: 'p' },
    ]
    const store = await page([todoRow('a', { priority: 3, steps })], { quadrantView: { completedRange: 'today' } })
    const step = (id: string) => row('a').querySelector<HTMLElement>(`[data-step-id="${id}"]`)!
    expect(step('p').classList.contains('context-only')).toBe(true)
    expect(step('p').textContent).toContain('上级子任务')

    document.elementFromPoint = () => step('s1')
    step('s2').dispatchEvent(pointer('pointerdown', 10, 10))
    vi.advanceTimersByTime(260)
    step('s2').dispatchEvent(pointer('pointermove', 10, -50))
    step('s2').dispatchEvent(pointer('pointerup', 10, -50))
    await nextTick()
    expect(store.resolveTodo('a')!.steps.map((s) => s.id).slice(0, 2)).toEqual(['s2', 's1'])

    step('s1').dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true }))
    expect(pageConfirmation.state.value).toMatchObject({ message: '「第一步」及其下级子任务将被删除，此操作无法撤销；不会删除父待办或其他子任务。', title: '删除子任务？' })
    answerConfirmation(true)
    await flushPromises()
    expect(store.resolveTodo('a')!.steps.map((s) => s.id)).not.toContain('s1')
    expect(store.resolveTodo('a')!.deletedAt).toBeNull()
  })

  it('shows no chevron when every step fails the view, and Space does nothing then', async () => {
    await page([todoRow('a', { priority: 3, steps: [{ id: 's1', title: '旧步骤', isDone: true, completedAt: '2026-01-01T08:00:00' }] })], { quadrantView: { status: 'both', completedRange: 'today' } })
    expect(row('a').querySelector('.quadrant-item__chevron')).toBeNull()
    row('a').dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }))
    await nextTick()
    expect(row('a').querySelector('.quadrant-item__steps')).toBeNull()
  })

  it('edits on Enter and F2 and asks before Delete moves the to-do to the trash', async () => {
    const store = await page([todoRow('a', { priority: 3 })])
    for (const key of ['Enter', 'F2']) row('a').dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
    row('a').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }))
    expect(edited()).toHaveLength(2)
    row('a').dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true }))
    expect(pageConfirmation.state.value).toMatchObject({ message: '「待办a」及其子任务将移到回收站，可在回收站恢复。', accept: '删除', title: '删除待办？' })
    answerConfirmation(true)
    await flushPromises()
    expect(store.snapshot.todos.find((t) => t.id === 'a')!.deletedAt).toBeTruthy()
  })

  it('opens the row menu in the external-menu mode on a right click', async () => {
    const store = await page([todoRow('a', { priority: 3 })])
    row('a').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 20, clientY: 20 }))
    await nextTick()
    await nextTick()
    expect(store.openTodoMenuId).toBe('quadrant:a')
  })

  it.each([
    ['not records', 'nonsense', [1, 2]],
    ['fields of the wrong kind', { mode: 7, priorityMap: 'x', importantPriorities: 'all', urgentScopes: [3], deadlineDays: 'soon' }, { sortMode: 9, status: [], listIds: 'l', tagIds: [null, ''], priorities: [9, '2'], relativeStart: 'abc', openRange: {} }],
    ['null', null, null],
  ])('normalises stored rules and views that are %s', async (_name, quadrantRules, quadrantView) => {
    await page([todoRow('a', { priority: 3 }), todoRow('b', { priority: 0 })], { quadrantRules, quadrantView })
    expect(document.querySelectorAll('.quadrant-card')).toHaveLength(4)
    expect(idsIn('important-urgent')).toEqual(['a'])
    expect(idsIn('not-important-not-urgent')).toEqual(['b'])
  })

  it('tells which quadrants new rules leave without "+", and saves the rules', async () => {
    const { saves, store } = await startTestStore({ settings: { activeCategoryId: 'todo' } })
    wrapper = mount(QuadrantPage, { attachTo: document.body })
    await nextTick()
    ;(document.querySelector('[data-testid="quadrant-settings"]') as HTMLButtonElement).click()
    await nextTick()
    ;(document.querySelector('[role="tab"][data-tab="rules"]') as HTMLButtonElement).click()
    await nextTick()
    for (const [priority, quadrant] of [['3', 'urgent-not-important'], ['2', 'urgent-not-important']]) {
      const select = document.querySelector<HTMLSelectElement>(`[data-testid="quadrant-map-${priority}"]`)!
      select.value = quadrant!
      select.dispatchEvent(new Event('change'))
      await nextTick()
    }
    ;(document.querySelector('[data-testid="quadrant-save"]') as HTMLButtonElement).click()
    await flushPromises()
    expect(notices).toEqual([
      { title: '四象限规则提示', message: '当前规则无法将新待办归入「重要且紧急、重要不紧急」，对应的＋号已禁用。请调整规则后再新增；悬浮＋号可查看说明。' },
    ])
    expect((store.settings.quadrantRules as { priorityMap: Record<string, string> }).priorityMap['3']).toBe('urgent-not-important')
    await vi.advanceTimersByTimeAsync(420)
    expect(JSON.stringify(saves.at(-1))).toContain('"3":"urgent-not-important"')
    expect(document.querySelector('[data-testid="quadrant-dialog"]')).toBeNull()
    expect(document.activeElement).toBe(document.querySelector('[data-testid="quadrant-settings"]'))
  })
})
