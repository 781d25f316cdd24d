import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { AppSnapshot } from '../../model/records'
import { normaliseSnapshot } from '../../stores/app/rules/normalise'
import type { ExportHost } from '../../export/pipeline'
import { FLUSH_TIMEOUT_MS, FLUSH_TIMEOUT_TEXT, createExportWindow, type ExportWindowDeps } from './controller'

const todo = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: `待办${id}`, isDone: false, createdAt: `2026-03-0${id.length}T09:00:00`, steps: [], ...extra })
const note = (id: string, extra: Record<string, unknown> = {}) => ({ id, kind: 0, title: `便签${id}`, content: '', updatedAt: '2026-03-02T10:00:00', ...extra })

function setup(data: Record<string, unknown>, options: { answer?: 'ready' | 'silent' | string; path?: string | null; write?: () => Promise<unknown> } = {}) {
  let snapshot = normaliseSnapshot({ tags: [{ id: 'w', name: 'Work', color: '#000' }], ...data })
  const handlers = new Map<string, (payload: unknown) => void>()
  const sent: unknown[] = []
  const active: boolean[] = []
  const written: { path: string; content: string }[] = []
  const host: ExportHost = {
    desktop: () => true,
    saveDialog: async () => (options.path === undefined ? '/home/u/out.csv' : options.path),
    checkNotes: async () => null,
    writeText: async (path, content) => (options.write ? options.write() : void written.push({ path, content })),
    writeDocument: async (path, content) => void written.push({ path, content }),
    download: () => undefined,
    notesHtml: async (notes) => notes.map((n) => n.title).join('|'),
    todosHtml: async (todos) => todos.map((t) => t.title).join('|'),
    wordPackage: async () => new Uint8Array([1]),
  }
  const deps: ExportWindowDeps = {
    desktop: () => true,
    load: async () => snapshot,
    listen: async (event, handler) => {
      handlers.set(event, handler)
      return () => handlers.delete(event)
    },
    emitToMain: async (event, payload) => {
      sent.push({ event, payload })
      const id = (payload as { id: string }).id
      const answer = options.answer ?? 'ready'
      if (answer === 'silent') return
      queueMicrotask(() => handlers.get('export-flush-ready')?.({ id: 'someone-else', error: '' }))
      queueMicrotask(() => handlers.get('export-flush-ready')?.({ id, error: answer === 'ready' ? '' : answer }))
    },
    setActive: async (value) => void active.push(value),
    applyDisplay: () => undefined,
    host,
    uuid: () => 'flush-1',
    now: () => new Date(2026, 2, 5, 12, 0, 0, 0),
  }
  const state = createExportWindow(deps)
  const replace = (next: Record<string, unknown>) => (snapshot = normaliseSnapshot({ ...snapshot, ...next }) as AppSnapshot)
  return { state, sent, active, written, handlers, replace }
}

const ids = (items: readonly { id: string }[]) => items.map((item) => item.id)
const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve()
  await nextTick()
}

afterEach(() => vi.useRealTimers())

describe('export window: formats and resets', () => {
  it('starts on to-dos with CSV; each kind brings its default and selects all again', async () => {
    const { state } = setup({ todos: [todo('1'), todo('22')], categories: [note('a')] })
    await state.refresh()
    expect([state.kind.value, state.format.value]).toEqual(['todo', 'csv'])
    state.toggle('1')
    state.format.value = 'xls'
    state.kind.value = 'note'
    await nextTick()
    expect([state.format.value, state.selection.value.mode]).toEqual(['html', 'all'])
    state.format.value = 'pdf'
    state.kind.value = 'todo'
    await nextTick()
    expect([state.format.value, state.selection.value.mode]).toEqual(['csv', 'all'])
  })

  it.each([
    ['keyword', { keyword: '待办' }],
    ['start date', { start: '2026-03-01' }],
    ['end date', { end: '2026-03-09' }],
    ['priorities', { priorities: [2] }],
    ['tags', { tagIds: ['w'] }],
  ])('a change of the %s selects all, clears the error line and keeps the format', async (_name, change) => {
    const { state } = setup({ todos: [todo('1'), todo('22')] })
    await state.refresh()
    state.selectNone()
    state.format.value = 'text'
    state.error.value = '导出失败：x'
    state.filters.value = { ...state.filters.value, ...change }
    await nextTick()
    expect(state.selection.value.mode).toBe('all')
    expect(state.error.value).toBe('')
    expect(state.format.value).toBe('text')
  })
})

describe('export window: selection', () => {
  it.each([
    ['"all" then a toggle', (s: ReturnType<typeof setup>['state']) => s.toggle('22'), ['1', '333'], '导出 2 项'],
    ['"取消全选" then a toggle', (s: ReturnType<typeof setup>['state']) => (s.selectNone(), s.toggle('22')), ['22'], '导出 1 项'],
    ['"取消全选"', (s: ReturnType<typeof setup>['state']) => s.selectNone(), [], null],
    ['a toggle on and off again', (s: ReturnType<typeof setup>['state']) => (s.selectNone(), s.toggle('1'), s.toggle('333'), s.toggle('1')), ['333'], '导出 1 项'],
    ['"全选" after a toggle', (s: ReturnType<typeof setup>['state']) => (s.toggle('1'), s.selectAll()), ['1', '22', '333'], '导出 3 项'],
  ])('%s', async (_name, act, selected, button) => {
    const { state } = setup({ todos: [todo('1'), todo('22'), todo('333')] })
    await state.refresh()
    act(state)
    const chosen = state.listedTodos.value.filter((t) => state.isSelected(t.id))
    expect(ids(chosen).sort()).toEqual(selected)
    expect(state.count.value).toBe(selected.length)
    expect(state.canExport.value).toBe(button !== null)
  })
})

describe('export window: dates', () => {
  const todos = [todo('1', { dueDate: '2026-03-04' }), todo('22', { dueDate: '2026-03-01', dueEndDate: '2026-03-03' }), todo('333')]
  it.each([
    ['a lone start date is that day', { start: '2026-03-03' }, ['22'], true],
    ['a lone end date is that day', { end: '2026-03-04' }, ['1'], true],
    ['a range overlapping both', { start: '2026-03-02', end: '2026-03-05' }, ['1', '22'], true],
    ['a start later than the end', { start: '2026-03-05', end: '2026-03-01' }, ['1', '22'], false],
  ])('%s', async (_name, range, listed, inOrder) => {
    const { state } = setup({ todos })
    await state.refresh()
    state.filters.value = { ...state.filters.value, ...range }
    await nextTick()
    expect(ids(state.listedTodos.value)).toEqual(listed)
    expect(state.rangeOk.value).toBe(inOrder)
    expect(state.canExport.value).toBe(inOrder)
  })

  it.each([
    ['the manual order', 'default', ['b', 'a', 'c']],
    ['the schedule', 'schedule', ['a', 'b', 'c']],
    ['priority', 'priority', ['c', 'b', 'a']],
  ])('to-dos follow the list order of %s, done last', async (_name, mode, order) => {
    const { state } = setup({
      settings: { todoListSortMode: mode },
      todos: [
        todo('a', { dueDate: '2026-03-01', sortOrder: 2, priority: 1 }),
        todo('b', { dueDate: '2026-03-08', sortOrder: 1, priority: 2 }),
        todo('c', { sortOrder: 3, priority: 3 }),
        todo('d', { isDone: true, sortOrder: 0, priority: 3, completedAt: '2026-03-01T10:00:00' }),
      ],
    })
    await state.refresh()
    expect(ids(state.listedTodos.value)).toEqual([...order, 'd'])
  })

  it('notes are filtered by the day they were last changed, else made', async () => {
    const { state } = setup({ categories: [note('a', { updatedAt: '2026-03-02T23:00:00' }), note('b', { updatedAt: '', createdAt: '2026-03-04T08:00:00' }), note('c', { updatedAt: '2026-03-09T08:00:00' })] })
    await state.refresh()
    state.kind.value = 'note'
    state.filters.value = { ...state.filters.value, start: '2026-03-02', end: '2026-03-04' }
    await nextTick()
    expect(ids(state.listedNotes.value)).toEqual(['b', 'a'])
  })
})

describe('export window: the export', () => {
  it('asks main to save, reads the data again and exports the fresh records', async () => {
    const { state, sent, written, active, replace } = setup({ todos: [todo('1', { title: '旧标题' })] })
    await state.refresh()
    replace({ todos: [todo('1', { title: '新标题' })] })
    await state.exportSelection()
    expect(sent).toEqual([{ event: 'export-flush-request', payload: { id: 'flush-1' } }])
    expect(written).toHaveLength(1)
    expect(written[0]!.content).toContain('新标题')
    expect(written[0]!.content).not.toContain('旧标题')
    expect(state.result.value).toMatchObject({ path: '/home/u/out.csv', format: 'CSV' })
    expect(active).toEqual([true, false])
    expect(state.busy.value).toBe(false)
  })

  it('fails after 30 s without an answer from main', async () => {
    vi.useFakeTimers()
    const { state, written, handlers } = setup({ todos: [todo('1')] }, { answer: 'silent' })
    await state.refresh()
    const run = state.exportSelection()
    await vi.advanceTimersByTimeAsync(FLUSH_TIMEOUT_MS - 1)
    expect(state.busy.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    await run
    expect(state.error.value).toBe(`导出失败：${FLUSH_TIMEOUT_TEXT}`)
    expect(state.busy.value).toBe(false)
    expect(written).toEqual([])
    expect(handlers.has('export-flush-ready')).toBe(false)
  })

  it.each([
    ['main cannot save', { answer: '最新内容尚未保存，请稍后重试' }, '导出失败：最新内容尚未保存，请稍后重试'],
    ['the write is refused', { write: () => Promise.reject(new Error('Access is denied. (os error 5)')) }, '导出失败：没有该位置的写入权限，请选择有权限的文件夹或检查文件是否只读。'],
    ['the save dialog is cancelled', { path: null }, ''],
  ])('when %s: the error line, a clear busy flag, and the selection and filters kept', async (_name, options, text) => {
    const { state, active } = setup({ todos: [todo('1'), todo('22')] }, options)
    await state.refresh()
    state.filters.value = { ...state.filters.value, keyword: '待办' }
    await nextTick()
    state.toggle('1')
    await state.exportSelection()
    expect(state.error.value).toBe(text)
    expect(state.result.value).toBeNull()
    expect(state.busy.value).toBe(false)
    expect(active).toEqual([true, false])
    expect(state.filters.value.keyword).toBe('待办')
    expect(state.selection.value).toEqual({ mode: 'custom', ids: ['22'] })
  })

  it('a second click while busy does nothing', async () => {
    const { state, sent } = setup({ todos: [todo('1')] })
    await state.refresh()
    const first = state.exportSelection()
    const second = state.exportSelection()
    await Promise.all([first, second])
    expect(sent).toHaveLength(1)
  })

  it('protected notes leave the list when the lock closes', async () => {
    const { state } = setup({ categories: [note('a'), note('p', { privacyProtected: true, content: '秘密' })] })
    await state.refresh()
    state.kind.value = 'note'
    await settle()
    expect(ids(state.listedNotes.value)).toEqual(['a', 'p'])
    state.lockProtected()
    expect(ids(state.listedNotes.value)).toEqual(['a'])
    expect(state.categories.value.find((n) => n.id === 'p')!.content).toBe('')
  })

  it('a failed load puts its text on the error line', async () => {
    const failing = createExportWindow({
      desktop: () => true,
      load: async () => Promise.reject(new Error('ACCOUNT_DATA_LOCKED: 请先登录')),
      listen: async () => () => undefined,
      emitToMain: async () => undefined,
      setActive: async () => undefined,
      applyDisplay: () => undefined,
      host: {} as ExportHost,
      uuid: () => 'x',
      now: () => new Date(),
    })
    await failing.refresh()
    expect(failing.error.value).toBe('ACCOUNT_DATA_LOCKED: 请先登录')
  })
})
