import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../../native/bridge'
import { createBrowserBridge } from '../../native/browser-bridge'
import { createCommandFallbacks } from '../../shell/native-commands'
import { deferred } from '../../testing/fake-bridge'
import { resetAppStoreEnvironment } from './environment'
import { DEVICE_PREFERENCE_KEYS } from './rules/defaults'
import { retryDelay } from './save-loop'
import { createTestStore } from './testing'

const stored = { schemaVersion: 17, todos: [], categories: [{ id: 'c1', kind: 1, title: '待办' }], settings: { todoDateMode: 'plan' } }

beforeEach(() => {
  vi.useFakeTimers()
  window.localStorage.clear()
})

afterEach(() => {
  vi.useRealTimers()
  setPageBridge(undefined)
  resetAppStoreEnvironment()
})

const saveCalls = (commands: string[]) => commands.filter((c) => c === 'save_snapshot').length

// A store in a plain browser: its saves go through the browser bridge's fallbacks.
function browserStore() {
  const test = createTestStore()
  setPageBridge(createBrowserBridge({ win: window, fallbacks: createCommandFallbacks() }))
  return test
}

async function readyStore(answer?: (command: string) => unknown) {
  const test = createTestStore({
    answer: (command) => (command === 'load_snapshot' ? stored : answer ? answer(command) : null),
  })
  await test.store.initialize()
  return test
}

describe('batching', () => {
  it('saves once, 420 ms after the last of two edits 100 ms apart', async () => {
    const { store, bridge } = await readyStore()
    store.addTodo('第一条')
    await vi.advanceTimersByTimeAsync(100)
    store.addTodo('第二条')
    await vi.advanceTimersByTimeAsync(419)
    expect(saveCalls(bridge.commands())).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(saveCalls(bridge.commands())).toBe(1)
    await vi.advanceTimersByTimeAsync(5000)
    expect(saveCalls(bridge.commands())).toBe(1)
    expect(store.savePending).toBe(false)
    expect(store.hasUnsavedChanges()).toBe(false)
  })

  it('sends an edit made during a running save on a second pass, not as saved by the first', async () => {
    const first = deferred()
    let calls = 0
    const { store, saves } = await readyStore((command) => (command === 'save_snapshot' && ++calls === 1 ? first.promise : null))
    store.addTodo('第一条')
    await vi.advanceTimersByTimeAsync(420)
    expect(saves).toHaveLength(1)
    store.addTodo('第二条')
    first.resolve(null)
    await vi.advanceTimersByTimeAsync(0)
    expect(saves).toHaveLength(2)
    const titles = (payload: unknown) => (payload as { snapshot: { todos: { title: string }[] } }).snapshot.todos.map((t) => t.title)
    expect(titles(saves[0])).toEqual(['第一条'])
    expect(titles(saves[1]).sort()).toEqual(['第一条', '第二条'].sort())
    expect(store.savePending).toBe(false)
  })

  it('shows the saving indicator only for a save outstanding longer than 300 ms', async () => {
    const answer = deferred()
    const { store } = await readyStore((command) => (command === 'save_snapshot' ? answer.promise : null))
    store.addTodo('待办')
    await vi.advanceTimersByTimeAsync(420 + 299)
    expect(store.saving).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(store.saving).toBe(true)
    answer.resolve(null)
    await vi.advanceTimersByTimeAsync(0)
    expect(store.saving).toBe(false)
  })
})

describe('failures', () => {
  it('retries after 500, 1500, 5000 and 15000 ms, then every 30000 ms', async () => {
    const { store, bridge } = await readyStore((command) => {
      if (command === 'save_snapshot') throw 'NETWORK_ERROR'
      return null
    })
    store.addTodo('待办')
    await vi.advanceTimersByTimeAsync(420)
    expect(saveCalls(bridge.commands())).toBe(1)
    const gaps = [500, 1500, 5000, 15000, 30000, 30000]
    for (const [attempt, gap] of gaps.entries()) {
      expect(retryDelay(attempt)).toBe(gap)
      await vi.advanceTimersByTimeAsync(gap - 1)
      expect(saveCalls(bridge.commands())).toBe(attempt + 1)
      await vi.advanceTimersByTimeAsync(1)
      expect(saveCalls(bridge.commands())).toBe(attempt + 2)
    }
    expect(store.lastError).toBe('NETWORK_ERROR')
    expect(store.savePending).toBe(true)
  })

  const final: [string, string, string][] = [
    ['a note conflict', 'NOTE_CONFLICT: 便签已在其他窗口修改', 'NOTE_CONFLICT: 便签已在其他窗口修改'],
    ['a closed account data space', 'ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间', ''],
  ]
  it.each(final)('does not retry %s; lastError reads %j', async (_name, error, shown) => {
    const { store, bridge } = await readyStore((command) => {
      if (command === 'save_snapshot') throw error
      return null
    })
    store.addTodo('待办')
    await vi.advanceTimersByTimeAsync(420)
    await vi.advanceTimersByTimeAsync(120_000)
    expect(saveCalls(bridge.commands())).toBe(1)
    expect(store.lastError).toBe(shown)
    expect(store.savePending).toBe(true)
  })

  it('keeps the working copy and says why when the save is refused, then succeeds on a retry', async () => {
    const refusal = '导入数据无效：备份已恢复，请重新加载当前内容后再编辑'
    let refuse = true
    const { store, saves } = await readyStore((command) => {
      if (command === 'save_snapshot' && refuse) throw refusal
      return null
    })
    store.addTodo('保留')
    await vi.advanceTimersByTimeAsync(420)
    expect(store.lastError).toBe(refusal)
    expect(store.snapshot.todos.map((t) => t.title)).toEqual(['保留'])
    expect(store.hasUnsavedContentChanges()).toBe(true)
    refuse = false
    await vi.advanceTimersByTimeAsync(500)
    expect(saves).toHaveLength(2)
    expect(store.lastError).toBe('')
    expect(store.savePending).toBe(false)
  })
})

describe('profiles and loading', () => {
  it('ignores a reply that arrives after the profile was unloaded, and loads afresh afterwards', async () => {
    const answer = deferred()
    const { store, bridge } = await readyStore((command) => (command === 'save_snapshot' ? answer.promise : null))
    store.addTodo('旧账号')
    await vi.advanceTimersByTimeAsync(420)
    store.unloadProfile()
    answer.reject('NETWORK_ERROR')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(store.ready).toBe(false)
    expect(store.lastError).toBe('')
    expect(store.savePending).toBe(false)
    expect(store.snapshot.todos).toEqual([])
    expect(saveCalls(bridge.commands())).toBe(1)
    await store.initialize()
    expect(bridge.commands().filter((c) => c === 'load_snapshot')).toHaveLength(2)
    expect(store.ready).toBe(true)
  })

  it('gives up a load that does not answer within 5000 ms', async () => {
    const { store } = createTestStore({ answer: () => new Promise(() => {}) })
    const loading = store.initialize()
    await vi.advanceTimersByTimeAsync(4999)
    expect(store.lastError).toBe('')
    await vi.advanceTimersByTimeAsync(1)
    await loading
    expect(store.ready).toBe(false)
    expect(store.lastError).toBe('读取数据超时，请重新打开应用')
  })

  it('shares one load between callers and loads once per profile', async () => {
    const { store, bridge } = createTestStore({ snapshot: stored })
    await Promise.all([store.initialize(), store.initialize()])
    await store.initialize()
    expect(bridge.commands().filter((c) => c === 'load_snapshot')).toHaveLength(1)
  })

  it('becomes ready with the default snapshot in a browser with nothing stored', async () => {
    const { store } = browserStore()
    await store.initialize()
    expect(store.ready).toBe(true)
    expect(store.snapshot.categories.map((c) => [c.title, c.kind])).toEqual([
      ['待办', 1],
      ['便签', 0],
    ])
    expect(store.settings.todoDateMode).toBe('plan')
  })

  it('keeps a browser snapshot under "tivelark-next-snapshot"', async () => {
    const { store } = browserStore()
    await store.initialize()
    store.addTodo('浏览器里')
    await vi.advanceTimersByTimeAsync(420)
    const kept = JSON.parse(window.localStorage.getItem('tivelark-next-snapshot')!)
    expect(kept.todos.map((t: { title: string }) => t.title)).toEqual(['浏览器里'])
  })
})

describe('read-only mode and flushing', () => {
  it('saves only the device preferences, all 91 keys with null for absent ones', async () => {
    const { store, bridge } = await readyStore()
    store.setMutationsAllowed(false)
    expect(store.addTodo('不行')).toBeNull()
    store.settings.boardScope = 1
    store.scheduleSave()
    await vi.advanceTimersByTimeAsync(420)
    expect(bridge.commands()).toEqual(['load_snapshot', 'save_local_preferences'])
    const sent = bridge.calls[1]!.args!.settings as Record<string, unknown>
    expect(Object.keys(sent)).toEqual([...DEVICE_PREFERENCE_KEYS])
    expect(sent.boardScope).toBe(1)
    expect(sent.railPhysicalTop).toBeNull()
  })

  it('saves what waited once editing is allowed again', async () => {
    const { store, bridge } = await readyStore()
    store.addTodo('待办')
    store.setMutationsAllowed(false)
    await vi.advanceTimersByTimeAsync(420)
    expect(saveCalls(bridge.commands())).toBe(0)
    store.setMutationsAllowed(true)
    await vi.advanceTimersByTimeAsync(0)
    expect(saveCalls(bridge.commands())).toBe(1)
  })

  it('flushes before exit: true when everything is saved', async () => {
    const { store, bridge } = await readyStore()
    store.addTodo('待办')
    await expect(store.flushBeforeExit()).resolves.toBe(true)
    expect(saveCalls(bridge.commands())).toBe(1)
    expect(store.hasUnsavedChanges()).toBe(false)
  })

  it('flushes before exit: false with the reason when the note uploads fail or the save fails', async () => {
    const { store } = await readyStore((command) => {
      if (command === 'save_snapshot') throw '数据库错误：磁盘已满'
      return null
    })
    const unregister = store.registerNoteUploadsFlush(() => Promise.reject(new Error('图片上传失败')))
    store.addTodo('待办')
    await expect(store.flushBeforeExit()).resolves.toBe(false)
    expect(store.lastError).toBe('图片上传失败')
    unregister()
    await expect(store.flushBeforeExit()).resolves.toBe(false)
    expect(store.lastError).toBe('数据库错误：磁盘已满')
  })

  it('saves at once with saveNow(true) even without a change', async () => {
    const { store, bridge } = await readyStore()
    await store.saveNow(true)
    expect(saveCalls(bridge.commands())).toBe(1)
  })
})
