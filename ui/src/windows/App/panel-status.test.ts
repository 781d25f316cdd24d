import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { startupHealthNotice, titleDate, useCelebration, useSaveStatus, type TodayProgress } from './panel-status'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('the title-bar date', () => {
  const cases: [Date, string, string][] = [
    [new Date(2026, 11, 27, 0, 5), '12月27日 周日', '2026-12-27'],
    [new Date(2027, 0, 1, 23, 59), '1月1日 周五', '2027-01-01'],
    [new Date(2026, 1, 28, 12), '2月28日 周六', '2026-02-28'],
  ]
  it.each(cases)('%s reads %s', (date, text, iso) => {
    expect(titleDate(date)).toEqual({ text, iso })
  })
})

describe('the start-up health notice', () => {
  const cases: [string, unknown, unknown][] = [
    ['a healthy store', { databaseStatus: 'healthy', recoveredBackup: null }, null],
    [
      'a restored backup',
      { databaseStatus: 'restored_backup', recoveredBackup: 'quorvelle-20261226.db' },
      { title: '数据已安全恢复', message: '检测到数据库异常，已从备份 quorvelle-20261226.db 恢复；原文件已隔离保留。' },
    ],
    [
      'a reset after corruption',
      { databaseStatus: 'reset_after_corruption', quarantinedDatabase: 'x.db' },
      { title: '数据存储需要处理', message: '检测到数据库异常且没有可用备份，原文件已隔离保留，并已创建新的数据存储。' },
    ],
    ['no answer', null, null],
  ]
  it.each(cases)('%s', (_name, health, expected) => {
    expect(startupHealthNotice(health as never)).toEqual(expected)
  })
})

describe('the save status line', () => {
  function status() {
    const saving = ref(false)
    const lastError = ref('')
    const scope = effectScope()
    const line = scope.run(() => useSaveStatus(saving, lastError))!
    return { saving, lastError, line, scope }
  }

  it('shows the slow text 1200 ms into a save and the done text when it ends', async () => {
    const { saving, line, scope } = status()
    // The store raises `saving` 300 ms into a save.
    saving.value = true
    await nextTick()
    await vi.advanceTimersByTimeAsync(899)
    expect(line.value).toBe('')
    await vi.advanceTimersByTimeAsync(1)
    expect(line.value).toBe('内容仍在保存，请稍候')
    saving.value = false
    await nextTick()
    expect(line.value).toBe('内容已保存')
    // The next save clears it.
    saving.value = true
    await nextTick()
    expect(line.value).toBe('')
    scope.stop()
  })

  it('says nothing for a quick save or one that fails', async () => {
    const { saving, lastError, line, scope } = status()
    saving.value = true
    await nextTick()
    await vi.advanceTimersByTimeAsync(500)
    saving.value = false
    await nextTick()
    await vi.advanceTimersByTimeAsync(5000)
    expect(line.value).toBe('')
    lastError.value = '磁盘已满'
    saving.value = true
    await nextTick()
    await vi.advanceTimersByTimeAsync(5000)
    expect(line.value).toBe('')
    scope.stop()
  })
})

describe('the completion celebration', () => {
  function celebration(animation: unknown) {
    const progress = ref<TodayProgress>({ onToday: true, open: 2, completed: 0, animation })
    const scope = effectScope()
    const shown = scope.run(() => useCelebration(progress))!
    const set = async (open: number, completed: number, onToday = true) => {
      progress.value = { onToday, open, completed, animation }
      await nextTick()
    }
    return { shown, set, scope }
  }

  it('shows for 2800 ms when the last open to-do of today is done', async () => {
    const { shown, set, scope } = celebration('cat')
    await set(1, 1)
    expect(shown.value).toBeNull()
    await set(0, 2)
    expect(shown.value).toBe('cat')
    await vi.advanceTimersByTimeAsync(2799)
    expect(shown.value).toBe('cat')
    await vi.advanceTimersByTimeAsync(1)
    expect(shown.value).toBeNull()
    scope.stop()
  })

  it('goes at once when an open to-do shows up again', async () => {
    const { shown, set, scope } = celebration('check')
    await set(0, 2)
    expect(shown.value).toBe('check')
    await set(1, 2)
    expect(shown.value).toBeNull()
    scope.stop()
  })

  type Case = [name: string, animation: unknown, steps: [open: number, completed: number, onToday?: boolean][]]
  const silent: Case[] = [
    ['the animation "off"', 'off', [[0, 2]]],
    ['no animation setting', undefined, [[0, 2]]],
    ['the last open one deleted, none completed', 'cat', [[0, 0]]],
    ['another board scope', 'cat', [[0, 2, false]]],
    ['coming back to a finished today', 'cat', [[0, 2, false], [0, 2]]],
  ]
  it.each(silent)('stays hidden with %s', async (_name, animation, steps) => {
    const { shown, set, scope } = celebration(animation)
    for (const [open, completed, onToday] of steps) await set(open, completed, onToday)
    expect(shown.value).toBeNull()
    scope.stop()
  })
})
