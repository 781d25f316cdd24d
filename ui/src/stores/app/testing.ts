// Starts an `app` store over a fake bridge for tests: the snapshot load answers `snapshot`, every
// other command answers through `answer`.
import { NativeCommand } from '../../native/commands.generated'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, vi } from 'vitest'
import { setPageBridge, type CommandArgs } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { configureAppStore, resetAppStoreEnvironment, type AppStoreEnvironment } from './environment'
import { useAppStore, type AppStore } from './index'
import { bridgePersistence } from './persistence'

export interface TestStoreOptions {
  snapshot?: unknown
  answer?: (command: string, args: CommandArgs | undefined) => unknown
  environment?: Partial<AppStoreEnvironment>
  // Keep copies of the save payloads (default true).
  recordSaves?: boolean
}

export interface TestStore {
  store: AppStore
  bridge: FakeBridge
  // The `save_snapshot` payloads so far, copied when they were sent.
  saves: unknown[]
}

// Stores made since the last release; their timers (the delayed import of older links, save retries)
// must not fire after the test has taken its bridge away.
const live: AppStore[] = []

// Unloads every store a test made, then forgets the page bridge and the environment.
export function releaseTestStores(): void {
  for (const store of live.splice(0)) store.unloadProfile()
  setPageBridge(undefined)
  resetAppStoreEnvironment()
}

export function createTestStore(options: TestStoreOptions = {}): TestStore {
  const saves: unknown[] = []
  const bridge = createFakeBridge('main', (command, args) => {
    if (command === NativeCommand.save_snapshot && options.recordSaves !== false) saves.push(JSON.parse(JSON.stringify(args)))
    if (options.answer) return options.answer(command, args)
    if (command === NativeCommand.load_snapshot) return options.snapshot ?? null
    return null
  })
  setPageBridge(bridge)
  configureAppStore({
    windowKind: 'main',
    persistence: bridgePersistence(),
    applyDisplay: () => {},
    announceSaved: () => {},
    initializeAutostart: async () => {},
    ...options.environment,
  })
  setActivePinia(createPinia())
  const store = useAppStore()
  live.push(store)
  return { store, bridge, saves }
}

// A ready store over a snapshot of the to-do category and `snapshot`'s other parts.
export async function startTestStore(snapshot: Record<string, unknown> = {}): Promise<TestStore> {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], ...snapshot } })
  await test.store.initialize()
  return test
}

// The same in the plan date mode, with these settings.
export const startPlanStore = (settings: Record<string, unknown> = {}) => startTestStore({ settings: { todoDateMode: 'plan', ...settings } })

// Runs each test of the file on a fake clock starting at `now`; afterwards the bridge and the store's
// environment are cleared so that no test leaks into the next.
export function useStoreTestClock(now: Date): void {
  beforeEach(() => {
    vi.useFakeTimers({ now })
  })
  afterEach(() => {
    vi.useRealTimers()
    releaseTestStores()
  })
}

// A note row as the snapshot load gives it.
export const noteRow = (id: string, sortOrder: number, extra: Record<string, unknown> = {}) => ({
  id,
  kind: 0,
  title: id,
  sortOrder,
  content: '',
  ...extra,
})

// A to-do row as the snapshot load gives it.
export const todoRow = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: `待办${id}`, isDone: false, createdAt: '2026-03-01T09:00:00', ...extra })
