import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import { flush } from '../testing/fake-native'
import { type Invoke, captureFrontend, exportBackup, flushEditor, restoreFrontend, selectionLabel } from './migrationBackup'

let bridge: FakeBridge

beforeEach(() => {
  localStorage.clear()
  bridge = createFakeBridge('main')
  setPageBridge(bridge)
})

afterEach(() => {
  setPageBridge(undefined)
  vi.useRealTimers()
})

const scope = 'user:a b'

describe('the frontend payload', () => {
  it('carries the fixed keys, the expansion of the given to-dos and the account keys under neutral names', () => {
    const stored: [string, string][] = [
      ['tivelark-calendar-view', 'month'],
      ['quorvelle-usage-guide-intro-v1', 'seen'],
      ['tivelark-task-expansion-v1:t1', 'true'],
      ['tivelark-task-expansion-v1:other', 'true'],
      ['quorvelle-profile-avatar-v1:user%3Aa%20b', 'data:image/png;base64,AA'],
      ['quorvelle-nickname:user:a b', '小林'],
      ['tivelark-feedback-draft-v1:user%3Aa%20b', 'draft'],
      ['tivelark-quick-add-recent:user:a b', '["x"]'],
      // Another account's key stays out.
      ['quorvelle-nickname:user:c', '别人'],
    ]
    for (const [key, value] of stored) localStorage.setItem(key, value)
    expect(captureFrontend(scope, ['t1', 't2'])).toEqual({
      'tivelark-calendar-view': 'month',
      'quorvelle-usage-guide-intro-v1': 'seen',
      'tivelark-task-expansion-v1:t1': 'true',
      'account.avatar': 'data:image/png;base64,AA',
      'account.nickname': '小林',
      'account.feedbackDraft': 'draft',
      'account.quickAddRecent': '["x"]',
    })
  })

  it('restores into another scope: the account keys under the new scope, the missing ones removed, one storage event', () => {
    const before: [string, string][] = [
      ['tivelark-calendar-fixed', 'true'],
      ['tivelark-task-expansion-v1:t1', 'false'],
      ['quorvelle-nickname:user:b', '旧名'],
      ['tivelark-quick-add-recent:user:b', '["old"]'],
      ['quorvelle-feedback-read-v1:user%3Ab', '[1]'],
    ]
    for (const [key, value] of before) localStorage.setItem(key, value)
    const events: (string | null)[] = []
    const onStorage = (event: StorageEvent) => events.push(event.key)
    window.addEventListener('storage', onStorage)
    restoreFrontend(
      'user:b',
      {
        'tivelark-calendar-view': 'week',
        'tivelark-task-expansion-v1:t1': 'true',
        'account.nickname': '新名',
        // An older payload's raw key of the new scope counts too.
        'tivelark-feedback-draft-v1:user%3Ab': 'draft',
      },
      ['t1'],
    )
    window.removeEventListener('storage', onStorage)
    expect(events).toEqual([null])
    const after = Object.fromEntries(Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)]))
    expect(after).toEqual({
      'tivelark-calendar-view': 'week',
      'tivelark-task-expansion-v1:t1': 'true',
      'quorvelle-nickname:user:b': '新名',
      'tivelark-feedback-draft-v1:user%3Ab': 'draft',
    })
  })

  it.each([
    [{ data: true, settings: true }, '数据和设置'],
    [{ data: true, settings: false }, '数据'],
    [{ data: false, settings: true }, '设置'],
  ])('labels %o as %s', (selection, label) => {
    expect(selectionLabel(selection)).toBe(label)
  })

  it('exports with an empty password and the captured payload', async () => {
    localStorage.setItem('tivelark-calendar-view', 'month')
    bridge.answer = () => '/backups/a.qvlbackup'
    expect(await exportBackup(bridge.invoke.bind(bridge) as Invoke, '/backups', { data: true, settings: false }, scope, [])).toBe('/backups/a.qvlbackup')
    expect(bridge.calls).toEqual([
      { command: 'export_migration_backup', args: { directory: '/backups', selection: { data: true, settings: false }, password: '', frontend: { 'tivelark-calendar-view': 'month' } } },
    ])
  })
})

describe('the editor flush', () => {
  const newId = () => 'flush-1'

  it('ends at once when no editor is open', async () => {
    const request = vi.fn(async () => false)
    await expect(flushEditor(request, { newId })).resolves.toBeUndefined()
    expect(request).toHaveBeenCalledWith('flush-1')
  })

  it.each([
    ['an error', { id: 'flush-1', error: '备注保存失败' }, '备注保存失败'],
    ['success', { id: 'flush-1', error: '' }, null],
  ])('waits for its own answer and ends with %s', async (_name, answer, failure) => {
    let settled: unknown = 'pending'
    const done = flushEditor(async () => true, { newId }).then(
      () => (settled = null),
      (error: Error) => (settled = error.message),
    )
    await flush()
    bridge.deliver('migration-editor-ready', { id: 'other', error: '别的请求' })
    await flush()
    expect(settled).toBe('pending')
    bridge.deliver('migration-editor-ready', answer)
    await done
    expect(settled).toBe(failure)
  })

  it('fails after 30000 ms without an answer', async () => {
    vi.useFakeTimers()
    let settled: unknown = 'pending'
    const done = flushEditor(async () => true, { newId }).catch((error: Error) => (settled = error.message))
    await vi.advanceTimersByTimeAsync(29999)
    expect(settled).toBe('pending')
    await vi.advanceTimersByTimeAsync(1)
    await done
    expect(settled).toBe('待办详情尚未保存，请稍后重试')
  })
})
