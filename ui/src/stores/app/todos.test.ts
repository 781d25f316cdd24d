import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../model/records'
import { stepRecord } from './test-records'
import { startPlanStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const ready = startPlanStore

function withSteps(store: Awaited<ReturnType<typeof ready>>['store'], layout: [id: string, parent: string | null][]): TodoRecord {
  const todo = store.addTodo('带步骤')!
  store.updateTodo(todo.id, {
    steps: layout.map(([id, parent]) => stepRecord(id, { parentStepId: parent })),
  })
  return store.snapshot.todos.find((t) => t.id === todo.id)!
}

const done = (todo: TodoRecord) => Object.fromEntries([['todo', todo.isDone], ...todo.steps.map((s) => [s.id, s.isDone])])

describe('creating', () => {
  it('trims and cuts the title, refuses a blank one, and puts new to-dos first', async () => {
    const { store } = await ready()
    const first = store.addTodo(`  ${'长'.repeat(120)}  `)!
    const second = store.addTodo('第二')!
    expect(first.title).toBe('长'.repeat(100))
    expect(store.addTodo('   ')).toBeNull()
    expect([first.sortOrder, second.sortOrder]).toEqual([-1, -2])
    expect(first).toMatchObject({ categoryId: 'todo', listId: '__default__', dueDate: '2026-03-05T00:00:00', isDone: false })
  })

  it('appends in the append arrangement', async () => {
    const { store } = await ready({ appendNewTodos: true })
    expect([store.addTodo('a')!.sortOrder, store.addTodo('b')!.sortOrder]).toEqual([0, 1])
  })

  it('makes tags from names, keeps steps and drops an invalid repeat rule', async () => {
    const { store } = await ready()
    const todo = store.addTodoWithDetails({ title: '买菜', tagNames: [' 家务 ', '家务', '  '], stepTitles: ['  鸡蛋 ', ' '], repeatRule: 'custom:{bad' })!
    expect(store.snapshot.tags.map((t) => t.name)).toEqual(['家务'])
    expect(todo.tagIds).toEqual([store.snapshot.tags[0]!.id])
    expect(todo.steps.map((s) => s.title)).toEqual(['鸡蛋'])
    expect(todo.repeatRule).toBeNull()
    expect(todo.repeatSeriesId).toBeNull()
  })

  it('places a to-do with a custom rule on the rule\'s first day from today', async () => {
    const { store } = await ready()
    const rule = `custom:${JSON.stringify({ scope: 'yearly', months: [3], mode: 'dates', dates: [20], start: '2026-01-01' })}`
    const todo = store.addTodoWithDetails({ title: '交房租', dueDate: '2026-03-05T00:00:00', repeatRule: rule })!
    expect(todo).toMatchObject({ dueDate: '2026-03-20T00:00:00', repeatOccurrenceDate: '2026-03-20', repeatRule: rule })
    expect(todo.repeatSeriesId).toMatch(/^[0-9a-f]{32}$/)
  })

  it('refuses a timed schedule that is not valid', async () => {
    const { store } = await ready()
    expect(store.addTodoWithDetails({ title: 'x', dueDate: '2026-03-05T10:00', dueEndDate: '2026-03-05T10:00', scheduleHasTime: true })).toBeNull()
  })
})

describe('completion cascade', () => {
  it('completing the last open step completes the to-do; a middle step with an open sibling completes neither parent nor to-do', async () => {
    const { store } = await ready()
    const todo = withSteps(store, [
      ['a', null],
      ['a1', 'a'],
      ['a2', 'a'],
    ])
    store.toggleTodoStep(todo.id, 'a1')
    expect(done(todo)).toEqual({ todo: false, a: false, a1: true, a2: false })
    store.toggleTodoStep(todo.id, 'a2')
    expect(done(todo)).toEqual({ todo: true, a: true, a1: true, a2: true })
    expect(todo.completedAt).toBe('2026-03-05T10:00:00.000')
  })

  it('reopening a completed to-do reopens all its steps; reopening a step reopens its ancestors and the to-do', async () => {
    const { store } = await ready()
    const todo = withSteps(store, [
      ['a', null],
      ['a1', 'a'],
      ['b', null],
    ])
    store.toggleTodo(todo.id)
    expect(done(todo)).toEqual({ todo: true, a: true, a1: true, b: true })
    store.toggleTodoStep(todo.id, 'a1')
    expect(done(todo)).toEqual({ todo: false, a: false, a1: false, b: true })
    store.toggleTodo(todo.id)
    store.toggleTodo(todo.id)
    expect(done(todo)).toEqual({ todo: false, a: false, a1: false, b: false })
    expect(todo.completedAt).toBeNull()
  })

  it('adding a step under a completed to-do reopens it', async () => {
    const { store } = await ready()
    const todo = store.addTodo('完成了')!
    store.toggleTodo(todo.id)
    store.addTodoStep(todo.id, '还差一步')
    expect(todo.isDone).toBe(false)
  })

  type Progress = [name: string, startDone: boolean, percent: number, isDone: boolean, stored: number]
  const progress: Progress[] = [
    ['100 completes an open to-do', false, 100, true, 0],
    ['40 reopens a completed to-do and stores 40', true, 40, false, 40],
    ['40 on an open to-do stores 40', false, 40, false, 40],
  ]
  it.each(progress)('progress %s', async (_name, startDone, percent, isDone, stored) => {
    const { store } = await ready()
    const todo = store.addTodo('进度')!
    if (startDone) store.toggleTodo(todo.id)
    expect(store.setTodoProgress(todo.id, percent)).toBeNull()
    expect(todo).toMatchObject({ isDone, progressPercent: stored, progressMode: 'manual' })
  })

  const refusals: [string, unknown, string | null, string][] = [
    ['a fraction', 12.5, null, '请输入 0–100 之间的整数'],
    ['more than 100', 101, null, '请输入 0–100 之间的整数'],
    ['a missing step', 10, 'nope', '子任务不存在'],
  ]
  it.each(refusals)('progress refuses %s', async (_name, percent, stepId, text) => {
    const { store } = await ready()
    const todo = store.addTodo('进度')!
    expect(store.setTodoProgress(todo.id, percent, stepId)).toBe(text)
    expect(store.setTodoProgress('missing', 10)).toBe('待办不存在或已在回收站')
  })
})

describe('completion times', () => {
  it('refuses a time in the future or an invalid one, and changes nothing for the same instant', async () => {
    const { store } = await ready()
    const todo = store.addTodo('完成')!
    expect(store.setTodoCompletionTime(todo.id, '2026-03-05T09:00')).toBe('只能修改已完成待办的完成时间')
    store.toggleTodo(todo.id)
    expect(store.setTodoCompletionTime(todo.id, '2026-03-05T10:01')).toBe('完成时间不能晚于现在，请调整日期或时间')
    expect(store.setTodoCompletionTime(todo.id, '2026-02-30T09:00')).toBe('请选择有效的完成日期和时间')
    expect(store.setTodoCompletionTime(todo.id, '2026-03-05T24:00')).toBe('请选择有效的完成日期和时间')
    expect(store.setTodoCompletionTime(todo.id, '2026-03-05T10:00:00')).toBeNull()
    expect(todo.completionTimeChanges).toEqual([])
  })

  it('keeps the last 20 edits: the 21st drops the oldest', async () => {
    const { store } = await ready()
    const todo = store.addTodo('完成')!
    store.toggleTodo(todo.id)
    for (let minute = 1; minute <= 21; minute++) {
      expect(store.setTodoCompletionTime(todo.id, `2026-03-04T09:${String(minute).padStart(2, '0')}`)).toBeNull()
    }
    expect(todo.completionTimeChanges).toHaveLength(20)
    expect(todo.completionTimeChanges[0]!.completedAt).toBe('2026-03-04T09:02:00.000')
    expect(todo.completionTimeChanges[19]).toMatchObject({ previousCompletedAt: '2026-03-04T09:20:00.000', completedAt: '2026-03-04T09:21:00.000' })
    expect(todo.completedAt).toBe('2026-03-04T09:21:00.000')
  })

  it('answers the read-only text in read-only mode', async () => {
    const { store } = await ready()
    const todo = store.addTodo('完成')!
    store.toggleTodo(todo.id)
    store.setMutationsAllowed(false)
    expect(store.setTodoCompletionTime(todo.id, '2026-03-05T09:00')).toBe('当前仅可查看，无法修改完成时间')
    expect(store.setTodoProgress(todo.id, 10)).toBe('当前仅可查看，无法修改进度')
    expect(store.setStepCompletionTime(todo.id, 's', '2026-03-05T09:00')).toBe('当前仅可查看')
  })
})

describe('copies, pins and the trash', () => {
  it('duplicates a 100-character title as 97 characters plus " 副本", right after the source', async () => {
    const { store } = await ready()
    const below = store.addTodo('下面')!
    const source = store.addTodo('题'.repeat(100))!
    const above = store.addTodo('上面')!
    store.duplicateTodo(source.id)
    const copy = store.snapshot.todos.find((t) => t.title.endsWith(' 副本'))!
    expect(copy.title).toBe(`${'题'.repeat(97)} 副本`)
    expect(copy.id).not.toBe(source.id)
    const order = [above, source, copy, below].map((t) => store.snapshot.todos.find((x) => x.id === t.id)!.sortOrder)
    expect(order).toEqual([0, 1, 2, 3])
    expect(store.undoNotice).toEqual({ title: '已创建副本', detail: copy.title, kind: 'duplicate' })
    store.undoLastAction()
    expect(store.snapshot.todos.map((t) => t.title)).toEqual(['下面', '题'.repeat(100), '上面'])
    expect(store.snapshot.todos.map((t) => t.sortOrder)).toEqual([-1, -2, -3])
  })

  it('copies steps with new ids, open and without progress', async () => {
    const { store } = await ready()
    const todo = withSteps(store, [
      ['a', null],
      ['a1', 'a'],
    ])
    store.toggleTodoStep(todo.id, 'a1')
    store.duplicateTodo(todo.id)
    const copy = store.snapshot.todos.find((t) => t.title === '带步骤 副本')!
    const [a, a1] = copy.steps
    expect(a!.id).not.toBe('a')
    expect(a1!.parentStepId).toBe(a!.id)
    expect(copy.steps.every((s) => !s.isDone && s.progressPercent === 0)).toBe(true)
  })

  it('pins after the highest pinned to-do and never pins a completed one', async () => {
    const { store } = await ready()
    const [a, b, c] = ['a', 'b', 'c'].map((t) => store.addTodo(t)!)
    store.toggleTodoPin(a!.id)
    store.toggleTodoPin(b!.id)
    store.toggleTodo(c!.id)
    store.toggleTodoPin(c!.id)
    expect([a!.pinOrder, b!.pinOrder, c!.isPinned]).toEqual([1, 2, false])
    store.toggleTodoPin(a!.id)
    expect([a!.isPinned, a!.pinOrder]).toEqual([false, 0])
  })

  it('moves to the trash with undo and deletes for good, suppressing the occurrence day', async () => {
    const { store } = await ready()
    const todo = store.addTodoWithDetails({ title: '每天', dueDate: '2026-03-05T00:00:00', repeatRule: 'daily' })!
    const series = todo.repeatSeriesId
    store.deleteTodo(todo.id)
    expect(todo.deletedAt).toBe('2026-03-05T10:00:00.000')
    expect(store.undoNotice).toMatchObject({ title: '已移至回收站', detail: '每天' })
    store.undoLastAction()
    expect(store.snapshot.todos[0]!.deletedAt).toBeNull()
    store.deleteTodo(todo.id)
    expect(store.trashedTodos.map((t) => t.id)).toEqual([todo.id])
    expect(store.permanentlyDeleteTodos([todo.id, 'nothing'])).toBe(1)
    expect(store.snapshot.todos).toEqual([])
    expect(store.settings.repeatSuppressedOccurrences).toEqual([`occ:${series}:2026-03-05`])
    expect(store.permanentlyDeleteTodos(['nothing'])).toBe(0)
  })
})

describe('undoing a deletion', () => {
  // What happens between the deletion and the undo, and what the undo then answers.
  type Store = Awaited<ReturnType<typeof ready>>['store']
  it.each<[string, (store: Store, id: string) => void, string, 'gone' | 'deleted' | null]>([
    ['nothing', () => {}, '', null],
    ['the to-do restored from the trash in another window', (store, id) => store.restoreTodo(id), '该待办已在其他窗口修改或恢复，撤销未执行', null],
    ['the to-do edited in another window', (store, id) => store.updateTodo(id, { title: '改过' }), '该待办已在其他窗口修改或恢复，撤销未执行', 'deleted'],
    ['another account loaded', (store) => store.unloadProfile(), '账号数据已切换，上一账号的操作不能在这里撤销', 'gone'],
  ])('after %s', async (_name, between, reason, after) => {
    const { store } = await ready()
    const todo = store.addTodo('买菜')!
    store.deleteTodo(todo.id)
    between(store, todo.id)
    expect(store.undoLastAction()).toBe(reason)
    expect(store.undoNotice).toBeNull()
    const found = store.snapshot.todos.find((t) => t.id === todo.id)
    if (after === 'gone') expect(found).toBeUndefined()
    else if (after === 'deleted') expect(found!.deletedAt).not.toBeNull()
    else expect(found!.deletedAt).toBeNull()
  })
})

describe('editing and rescheduling', () => {
  it('marks an occurrence of a series edited when its content changes, not for a pin', async () => {
    const { store } = await ready()
    const todo = store.addTodoWithDetails({ title: '每天', dueDate: '2026-03-05T00:00:00', repeatRule: 'daily' })!
    store.toggleTodoPin(todo.id)
    expect(todo.repeatOccurrenceEdited).toBeUndefined()
    store.updateTodo(todo.id, { title: '  每天早上 ' })
    expect(todo).toMatchObject({ title: '每天早上', repeatOccurrenceEdited: true })
  })

  it('ignores an update naming a list that does not exist, and an invalid timed schedule', async () => {
    const { store } = await ready()
    const todo = store.addTodo('x')!
    const before = JSON.stringify(todo)
    store.updateTodo(todo.id, { title: ' x ' })
    store.updateTodo(todo.id, { listId: 'gone', title: 'y' })
    store.updateTodo(todo.id, { dueDate: '2026-03-05T10:00', dueEndDate: '2026-03-05T09:00', scheduleHasTime: true })
    expect(JSON.stringify(todo)).toBe(before)
  })

  it('resets the reminder state when the reminder time changes', async () => {
    const { store } = await ready()
    const todo = store.addTodo('提醒')!
    Object.assign(todo, { remindAt: '2026-03-05T09:00:00', reminderFired: true, reminderAcknowledgedAt: '2026-03-05T09:01:00' })
    store.updateTodo(todo.id, { remindAt: '2026-03-05T11:00:00' })
    expect(todo).toMatchObject({ reminderFired: false, reminderAcknowledgedAt: null })
  })

  it('reschedules several to-dos once, keeping a timed one\'s hours, with undo', async () => {
    const { store } = await ready()
    const plain = store.addTodo('全天')!
    const timed = store.addTodoWithDetails({ title: '会议', dueDate: '2026-03-05T10:00', dueEndDate: '2026-03-05T11:30', scheduleHasTime: true })!
    expect(store.scheduleTodos([plain.id, timed.id, plain.id], '2026-03-09T00:00:00')).toBe(2)
    expect([plain.dueDate, timed.dueDate, timed.dueEndDate]).toEqual(['2026-03-09T00:00:00', '2026-03-09T10:00:00', '2026-03-09T11:30:00'])
    expect(store.undoNotice).toEqual({ title: '已更新 2 项日期', detail: '安排到 3月9日', kind: 'schedule' })
    store.undoLastAction()
    expect(store.snapshot.todos.map((t) => t.dueDate).sort()).toEqual(['2026-03-05T00:00:00', '2026-03-05T10:00:00'])
  })

  it('moves an overdue to-do to today, and not one already due today', async () => {
    const { store } = await ready()
    const today = store.addTodo('今天')!
    const old = store.addTodo('以前', undefined, undefined, '2026-03-01')!
    expect(store.scheduleTodoForToday(today.id)).toBe(false)
    expect(store.scheduleTodoForToday(old.id)).toBe(true)
    expect(old.dueDate).toBe('2026-03-05T00:00:00')
    expect(store.undoNotice).toEqual({ title: '以前', detail: '已设为今天', kind: 'schedule-today' })
  })
})
