// The pinned calendar's restore at start: six tries a second apart, one report, and a newer account wins.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { NativeCommand } from '../../../native/commands.generated'
import { createTestStore } from '../../../stores/app/testing'
import { createCalendarPinRestore } from './calendar-pin-restore'

let pinned: boolean
let showFails: boolean

beforeEach(() => {
  vi.useFakeTimers()
  pinned = true
  showFails = true
})
afterEach(() => vi.useRealTimers())

async function setUp() {
  const test = createTestStore({
    answer: (command) => {
      if (command === NativeCommand.load_snapshot) return { categories: [{ id: 'todo', kind: 1, title: '待办' }], settings: { weekStartsOn: 0, uiChromeFontSize: 15 } }
      if (command === NativeCommand.calendar_fixed_preference) return pinned
      if (command === NativeCommand.show_calendar_window && showFails) throw new Error('桌面尚未就绪')
      return null
    },
  })
  await test.store.initialize()
  const publish = vi.fn(async () => {})
  const restore = createCalendarPinRestore(test.store, publish)
  const shows = () => test.bridge.calls.filter((call) => call.command === NativeCommand.show_calendar_window)
  return { store: test.store, restore, publish, shows }
}

describe('the pinned calendar restore', () => {
  it('tries six times 1000 ms apart and reports the failure once', async () => {
    const { store, restore, publish, shows } = await setUp()
    const errors: string[] = []
    restore.update('scope-a', true)
    for (let ms = 0; ms <= 12000; ms += 500) {
      await vi.advanceTimersByTimeAsync(ms === 0 ? 0 : 500)
      if (store.lastError && errors.at(-1) !== store.lastError) errors.push(store.lastError)
      if (ms === 4500) expect(shows()).toHaveLength(5)
    }
    expect(shows()).toHaveLength(6)
    expect(shows()[0]!.args).toMatchObject({ activate: false })
    expect(errors).toEqual(['日历桌面常驻恢复失败，请从菜单重新打开日历：桌面尚未就绪'])
    expect(publish).not.toHaveBeenCalled()
    // The same account again does nothing.
    restore.update('scope-a', true)
    await vi.advanceTimersByTimeAsync(10000)
    expect(shows()).toHaveLength(6)
  })

  it('opens and publishes once the desktop takes it; stays shut when not pinned', async () => {
    const { restore, publish, shows } = await setUp()
    restore.update('scope-a', true)
    await vi.advanceTimersByTimeAsync(500)
    showFails = false
    await vi.advanceTimersByTimeAsync(1000)
    expect(shows()).toHaveLength(2)
    expect(publish).toHaveBeenCalledTimes(1)
    pinned = false
    restore.update('scope-b', true)
    await vi.advanceTimersByTimeAsync(10000)
    expect(shows()).toHaveLength(2)
  })

  it('stops a running series when the account changes, goes inactive or is disposed', async () => {
    const { store, restore, shows } = await setUp()
    restore.update('scope-a', true)
    await vi.advanceTimersByTimeAsync(2500)
    expect(shows()).toHaveLength(3)
    restore.update('scope-a', false)
    await vi.advanceTimersByTimeAsync(10000)
    expect(shows()).toHaveLength(3)
    // Inactive forgot the account: it starts again, and a newer account ends the older series.
    restore.update('scope-a', true)
    await vi.advanceTimersByTimeAsync(1500)
    restore.update('scope-b', true)
    await vi.advanceTimersByTimeAsync(12000)
    expect(shows()).toHaveLength(3 + 2 + 6)
    restore.dispose()
    restore.update('scope-b', true)
    await vi.advanceTimersByTimeAsync(0)
    restore.dispose()
    await vi.advanceTimersByTimeAsync(12000)
    expect(shows()).toHaveLength(3 + 2 + 6 + 1)
    expect(store.lastError).toBe('日历桌面常驻恢复失败，请从菜单重新打开日历：桌面尚未就绪')
  })
})
