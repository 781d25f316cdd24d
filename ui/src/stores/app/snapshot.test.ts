import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../../native/bridge'
import { resetAppStoreEnvironment } from './environment'
import { boardScopeFrom } from './snapshot'
import { createTestStore } from './testing'

beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 2, 5, 10, 0, 0) }))

afterEach(() => {
  vi.useRealTimers()
  setPageBridge(undefined)
  resetAppStoreEnvironment()
})

describe('board scope at load', () => {
  const all = ['today', 'week', 'month', 'unplanned']
  const cases: [Record<string, unknown>, string][] = [
    [{ boardScope: 1 }, 'week'],
    [{ boardScope: 2 }, 'month'],
    [{ boardScope: 3 }, 'unplanned'],
    [{ boardScope: 4 }, 'today'],
    [{ boardScope: 4, hiddenTodoNavigation: all }, 'custom'],
    [{ boardScope: 4, hiddenTodoNavigation: [...all, 'custom'] }, 'today'],
    [{ boardScope: 4, activeTodoListId: 'l', todoLists: [{ id: 'l' }] }, 'custom'],
    [{ boardScope: '1' }, 'today'],
  ]
  it.each(cases)('%j opens %s', (settings, scope) => {
    expect(boardScopeFrom(settings)).toBe(scope)
  })
})

describe('loading', () => {
  it('applies the display settings, fills the note save times and registers autostart', async () => {
    const applyDisplay = vi.fn()
    const initializeAutostart = vi.fn(async () => {})
    const { store } = createTestStore({
      snapshot: {
        categories: [
          { id: 'n1', kind: 0, updatedAt: '2026-03-01T08:00:00' },
          { id: 'n2', kind: 0, updatedAt: 'unknown' },
        ],
        settings: { autoStart: false, themeId: 'clear-night', completedSectionExpanded: false },
      },
      environment: { applyDisplay, initializeAutostart },
    })
    await store.initialize()
    expect(applyDisplay).toHaveBeenCalledWith(expect.objectContaining({ themeId: 'dark-heal' }))
    expect(store.noteSavedAtById).toEqual({ n1: new Date(2026, 2, 1, 8).getTime() })
    expect(initializeAutostart).toHaveBeenCalledWith(false)
    expect(store.completedExpanded).toBe(false)
    expect(store.effectiveThemeId).toBe('dark-heal')
  })

  it('saves at once when the load normalisation changed a note', async () => {
    const { store, bridge } = createTestStore({
      snapshot: { categories: [{ id: 'n', kind: 0, content: 'old form' }] },
      environment: { normaliseHooks: { noteContent: (content) => content.replace('old', 'new') } },
    })
    await store.initialize()
    await vi.advanceTimersByTimeAsync(0)
    expect(bridge.commands()).toContain('save_snapshot')
    expect(store.snapshot.categories.find((c) => c.id === 'n')!.content).toBe('new form')
  })

  it('writes a failed autostart registration to the console and carries on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { store } = createTestStore({ environment: { initializeAutostart: () => Promise.reject(new Error('no')) } })
    await store.initialize()
    await vi.advanceTimersByTimeAsync(0)
    expect(store.ready).toBe(true)
    expect(error).toHaveBeenCalledWith('autostart registration failed', expect.any(Error))
  })

  it('normalises malformed records of a loaded snapshot instead of failing', async () => {
    const { store } = createTestStore({ snapshot: { todos: [null, { id: 3, title: ['x'], steps: [{ id: 's' }] }, 'x'], categories: 'x', settings: 7 } })
    await store.initialize()
    expect(store.ready).toBe(true)
    expect(store.snapshot.todos).toHaveLength(1)
    expect(store.snapshot.todos[0]).toMatchObject({ title: '', steps: [], categoryId: store.snapshot.categories[0]!.id })
  })

  it('keeps the store not ready with the message when the load fails', async () => {
    const { store } = createTestStore({
      answer: () => {
        throw 'ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间'
      },
    })
    await store.initialize()
    expect(store.ready).toBe(false)
    expect(store.lastError).toBe('ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间')
  })

  it('takes over a load the start asked for instead of asking again, its failure as its own', async () => {
    const { store, bridge } = createTestStore({ snapshot: { todos: [{ id: 'stale', title: 'asked again' }] } })
    await store.initialize(Promise.resolve({ todos: [{ id: 'a', title: 'asked ahead' }] }))
    expect(bridge.commands()).not.toContain('load_snapshot')
    expect(store.snapshot.todos.map((todo) => todo.title)).toEqual(['asked ahead'])

    store.unloadProfile()
    await store.initialize(Promise.reject('数据库读取失败'))
    expect(store.ready).toBe(false)
    expect(store.lastError).toBe('数据库读取失败')
    // The next load asks itself.
    await store.initialize()
    expect(bridge.commands()).toContain('load_snapshot')
    expect(store.snapshot.todos.map((todo) => todo.title)).toEqual(['asked again'])
  })

  it('drops a load asked for a profile it has unloaded since', async () => {
    let answer: (value: unknown) => void = () => {}
    const { store } = createTestStore({ snapshot: { todos: [{ id: 'b', title: 'second account' }] } })
    const first = store.initialize(new Promise((resolve) => (answer = resolve)))
    store.unloadProfile()
    const second = store.initialize()
    answer({ todos: [{ id: 'a', title: 'first account' }] })
    await Promise.all([first, second])
    expect(store.snapshot.todos.map((todo) => todo.title)).toEqual(['second account'])
  })

  it('stores a theme change and saves it at once', async () => {
    const { store, bridge } = createTestStore()
    await store.initialize()
    expect(store.setTheme('ink-minimal')).toBe(true)
    expect(store.settings.themeId).toBe('minimal-fresh')
    await vi.advanceTimersByTimeAsync(0)
    expect(bridge.commands()).toContain('save_snapshot')
    expect(bridge.emitted).toContainEqual({ target: null, event: 'tivelark-theme-changed', payload: { themeId: 'minimal-fresh' } })
  })
})
