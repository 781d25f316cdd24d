import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFakeBridge, deferred, type FakeBridge } from '../../../testing/fake-bridge'
import { createSettingsChannel, type SettingsChannel } from '../../../shell/settings-channel'
import { createTestStore, useStoreTestClock } from '../../../stores/app/testing'
import { applySettingsDiff, createSettingsHost, panelSettingsHandlers, type SettingsHandlers } from './settings-host'
import type { HostContext } from './host-context'
import { testHostContext } from './testing'

// The settings window's channel and the panel's host over a relay: the window's "settings-request"
// reaches the panel's listeners and the panel's "settings-reply" the window's.
function relay() {
  const main = createFakeBridge('main')
  const window = createFakeBridge('settings')
  window.emitTo = async (target, event, payload) => {
    window.emitted.push({ target, event, payload })
    if (target === 'main') main.deliver(event, payload)
  }
  main.emitTo = async (target, event, payload) => {
    main.emitted.push({ target, event, payload })
    if (target === 'settings') window.deliver(event, payload)
  }
  return { main, window }
}

interface Panel {
  scope: string
  settings: Record<string, unknown>
  saved: Record<string, unknown>[]
  native: [string, unknown][]
  actions: [string, unknown][]
}

function fakeHandlers(panel: Panel, overrides: Partial<SettingsHandlers> = {}): SettingsHandlers {
  return {
    scope: async () => panel.scope,
    state: () => ({
      snapshot: {
        settings: { ...panel.settings },
        categories: [{ id: 'n1', kind: 0, content: '正文' }],
        todos: [{ id: 't1', notes: '备注', steps: [{ id: 's1', notes: '步骤备注' }] }],
        notes: [{ id: 'old', content: '旧便签' }],
      },
      scope: panel.scope,
    }),
    async save(diff) {
      applySettingsDiff(panel.settings, diff)
      panel.saved.push(diff)
    },
    async flush() {},
    async action(name, value) {
      panel.actions.push([name, value])
    },
    async native(command, args) {
      panel.native.push([command, args])
      return { command }
    },
    ...overrides,
  }
}

let main: FakeBridge
let channel: SettingsChannel
let panel: Panel
let ids = 0

function start(overrides: Partial<SettingsHandlers> = {}) {
  const bridges = relay()
  main = bridges.main
  channel = createSettingsChannel({ bridge: bridges.window, newId: () => `r${++ids}` })
  const host = createSettingsHost(fakeHandlers(panel, overrides), main)
  return host.install()
}

// The outcome of a request as a value or its error text.
function captured<T>(promise: Promise<T>): Promise<{ value?: T; error?: string }> {
  return promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error: error instanceof Error ? error.message : String(error) }),
  )
}

async function settled<T>(promise: Promise<T>): Promise<{ value?: T; error?: string }> {
  const result = captured(promise)
  await vi.advanceTimersByTimeAsync(0)
  return result
}

beforeEach(() => {
  vi.useFakeTimers()
  ids = 0
  panel = { scope: 'user:a', settings: { weekStartsOn: 1, themeId: 'mist', uiScalePercent: 100 }, saved: [], native: [], actions: [] }
})

afterEach(() => {
  channel?.close()
  vi.useRealTimers()
})

describe('the settings channel between the settings window and the main panel', () => {
  it('refuses a write once the account has switched, and a load then gives the new scope', async () => {
    await start()
    await settled(channel.load('bootstrap'))
    expect(channel.scope).toBe('user:a')
    panel.scope = 'user:b'

    const cases = [
      { kind: 'save', value: { weekStartsOn: 0 } },
      { kind: 'flush', value: null },
      { kind: 'action', value: { name: 'dock', value: 'rail' } },
      { kind: 'invoke', value: { command: 'data_directory', args: {} } },
      { kind: 'account-closure', value: { operation: 'start', input: {} } },
      { kind: 'account-security', value: { operation: 'password-change', input: {} } },
      { kind: 'feedback-authorization', value: null },
      { kind: 'bogus', value: null },
    ]
    for (const c of cases) expect(await settled(channel.request(c.kind, c.value)), c.kind).toEqual({ error: '账号已切换，请重新打开设置' })
    expect(panel.saved).toEqual([])
    expect(panel.native).toEqual([])
    expect(panel.actions).toEqual([])
    expect(panel.settings.weekStartsOn).toBe(1)

    expect((await settled(channel.load('load'))).error).toBeUndefined()
    expect(channel.scope).toBe('user:b')
    expect(await settled(channel.save({ ...channel.baseline, weekStartsOn: 0 }))).toEqual({ value: undefined })
    expect(panel.settings.weekStartsOn).toBe(0)
  })

  it('refuses what the settings window may not ask for', async () => {
    await start()
    await settled(channel.load('bootstrap'))
    const cases = [
      { kind: 'invoke', value: { command: 'exit_app', args: {} }, error: '不支持的设置操作' },
      { kind: 'invoke', value: { command: 'save_snapshot', args: {} }, error: '不支持的设置操作' },
      { kind: 'invoke', value: null, error: '不支持的设置操作' },
      { kind: 'save', value: { themeId: 'dusk' }, error: '设置更新包含不允许的字段' },
      { kind: 'save', value: { weekStartsOn: 0, activeCategoryId: 'n1' }, error: '设置更新包含不允许的字段' },
      { kind: 'save', value: [], error: '设置更新包含不允许的字段' },
      { kind: 'action', value: { name: 'theme', value: 'dusk' }, error: '不支持的面板设置' },
      { kind: 'account-closure', value: { operation: 'start' }, error: '注销功能暂不可用' },
      { kind: 'account-security', value: { operation: 'password-change' }, error: '不支持的设置请求' },
      { kind: 'remove-everything', value: null, error: '不支持的设置请求' },
    ]
    for (const c of cases) expect(await settled(channel.request(c.kind, c.value)), `${c.kind} ${JSON.stringify(c.value)}`).toEqual({ error: c.error })
    expect(panel.saved).toEqual([])
    expect(panel.native).toEqual([])
    expect(panel.settings).toEqual({ weekStartsOn: 1, themeId: 'mist', uiScalePercent: 100 })
  })

  it('runs the allowed commands and panel settings', async () => {
    await start()
    await settled(channel.load('bootstrap'))
    expect(await settled(channel.invoke('migration_backup_info', { page: 1 }))).toEqual({ value: { command: 'migration_backup_info' } })
    expect(await settled(channel.request('action', { name: 'auto-collapse', value: false }))).toEqual({ value: null })
    expect(panel.native).toEqual([['migration_backup_info', { page: 1 }]])
    expect(panel.actions).toEqual([['auto-collapse', false]])
  })

  it('lends the feedback page the session authorization, empty when nobody is signed in', async () => {
    let lent = { authorization: 'Bearer t1', scope: 'u1' }
    await start({ feedbackAuthorization: () => lent })
    await settled(channel.load('bootstrap'))
    expect(await settled(channel.request('feedback-authorization'))).toEqual({ value: { authorization: 'Bearer t1', scope: 'u1' } })
    lent = { authorization: '', scope: 'signed-out' }
    expect(await settled(channel.request('feedback-authorization'))).toEqual({ value: { authorization: '', scope: 'signed-out' } })
  })

  it('trims the bootstrap view, but not the load view', async () => {
    await start()
    const boot = await settled(channel.load('bootstrap'))
    expect(boot.value).toMatchObject({
      categories: [{ id: 'n1', content: '' }],
      todos: [{ id: 't1', notes: '', steps: [{ id: 's1', notes: '' }] }],
      notes: [{ id: 'old', content: '' }],
    })
    const load = await settled(channel.load('load'))
    expect(load.value).toMatchObject({ categories: [{ content: '正文' }], todos: [{ notes: '备注', steps: [{ notes: '步骤备注' }] }] })
  })

  it('refuses a bootstrap during which the scope changed', async () => {
    await start({
      state: () => {
        panel.scope = 'user:b'
        return { snapshot: { settings: {} }, scope: 'user:a' }
      },
    })
    expect(await settled(channel.load('bootstrap'))).toEqual({ error: '账号已切换，请重新打开设置' })
  })

  it('fails a flush the panel does not confirm within 5000 ms', async () => {
    const never = deferred<void>()
    await start({ flush: () => never.promise })
    await settled(channel.load('bootstrap'))
    const flushing = channel.request('flush').then(
      () => 'confirmed',
      (error: Error) => error.message,
    )
    await vi.advanceTimersByTimeAsync(5000)
    expect(await flushing).toBe('主面板未在规定时间内确认保存，请稍后重试关闭')
  })

  it('handles requests one at a time in order, answering bootstrap meanwhile; a failure does not stop the rest', async () => {
    const first = deferred<void>()
    const order: string[] = []
    await start({
      async save(diff) {
        order.push(`save ${JSON.stringify(diff)} begins`)
        if ('weekStartsOn' in diff) await first.promise
        order.push(`save ${JSON.stringify(diff)} ends`)
      },
      async flush() {
        order.push('flush')
        throw new Error('保存失败')
      },
    })
    await settled(channel.load('bootstrap'))
    const a = captured(channel.request('save', { weekStartsOn: 0 }))
    const b = captured(channel.request('flush'))
    const c = captured(channel.request('save', { autoStart: true }))
    await vi.advanceTimersByTimeAsync(0)
    expect((await settled(channel.request('bootstrap'))).error).toBeUndefined()
    expect(order).toEqual(['save {"weekStartsOn":0} begins'])
    first.resolve()
    await vi.advanceTimersByTimeAsync(0)
    expect(await a).toEqual({ value: null })
    expect(await b).toEqual({ error: '保存失败' })
    expect(await c).toEqual({ value: null })
    expect(order).toEqual(['save {"weekStartsOn":0} begins', 'save {"weekStartsOn":0} ends', 'flush', 'save {"autoStart":true} begins', 'save {"autoStart":true} ends'])
  })
})

describe('the settings window closing', () => {
  it('releases the backup its page read, after the requests it sent before; a refusal stays in the panel', async () => {
    const reading = deferred<void>()
    const order: string[] = []
    const bridges = relay()
    channel = createSettingsChannel({ bridge: bridges.window, newId: () => `r${++ids}` })
    const host = createSettingsHost(
      fakeHandlers(panel, {
        async native(command) {
          order.push(`${command} begins`)
          if (command === 'prepare_migration_backup') await reading.promise
          order.push(`${command} ends`)
          if (command === 'cancel_migration_backup') throw new Error('nothing held')
          return null
        },
      }),
      bridges.main,
    )
    await host.install()
    await settled(channel.load('bootstrap'))
    const read = captured(channel.invoke('prepare_migration_backup', { path: '/b.qvlbackup', password: '' }))
    await vi.advanceTimersByTimeAsync(0)
    const released = host.windowClosed()
    await vi.advanceTimersByTimeAsync(0)
    expect(order).toEqual(['prepare_migration_backup begins'])
    reading.resolve()
    await vi.advanceTimersByTimeAsync(0)
    await expect(released).resolves.toBeUndefined()
    expect((await read).error).toBeUndefined()
    expect(order).toEqual(['prepare_migration_backup begins', 'prepare_migration_backup ends', 'cancel_migration_backup begins', 'cancel_migration_backup ends'])
  })
})

describe('applySettingsDiff', () => {
  it('sets and removes keys, keeps the scale at 100 and the contrast within the theme', () => {
    const cases = [
      { before: { weekStartsOn: 1 }, diff: { weekStartsOn: 0 }, after: { weekStartsOn: 0, uiScalePercent: 100 } },
      { before: { quietHoursStart: '22:00' }, diff: { quietHoursStart: null }, after: { uiScalePercent: 100 } },
      { before: {}, diff: { uiScalePercent: 125 }, after: { uiScalePercent: 100 } },
      { before: {}, diff: { uiContrast: 'enhanced' }, after: { uiContrast: 'theme', uiScalePercent: 100 } },
      { before: { uiContrast: 'enhanced' }, diff: {}, after: { uiContrast: 'theme', uiScalePercent: 100 } },
      { before: {}, diff: { uiContrast: 'custom' }, after: { uiContrast: 'custom', uiScalePercent: 100 } },
    ]
    for (const c of cases) {
      const settings: Record<string, unknown> = { ...c.before }
      applySettingsDiff(settings, c.diff)
      expect(settings, JSON.stringify(c.diff)).toEqual(c.after)
    }
  })

  it('changes nothing when one key is not the window\'s', () => {
    const settings: Record<string, unknown> = { weekStartsOn: 1, themeId: 'mist' }
    expect(() => applySettingsDiff(settings, { weekStartsOn: 0, themeId: 'dusk' })).toThrow('设置更新包含不允许的字段')
    expect(settings).toEqual({ weekStartsOn: 1, themeId: 'mist' })
  })
})

describe('the panel handlers over the store', () => {
  useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

  async function panelHost(context: Partial<HostContext> = {}) {
    const test = createTestStore({
      answer: (command) =>
        command === 'load_snapshot'
          ? { categories: [{ id: 'todo', kind: 1, title: '待办' }], todos: [], tags: [], settings: { activeCategoryId: 'todo', weekStartsOn: 1, objectAssociationRemarksImported: true } }
          : null,
    })
    await test.store.initialize()
    const full: HostContext = testHostContext(test.store, 'user:a', {
      accountPhone: () => '13812345678',
      ...context,
    })
    return { test, handlers: panelSettingsHandlers(full) }
  }

  it('saves a diff into the store\'s settings at once', async () => {
    const { test, handlers } = await panelHost()
    test.bridge.calls.length = 0
    await handlers.save({ weekStartsOn: 0, uiScalePercent: 150 })
    expect(test.store.settings.weekStartsOn).toBe(0)
    expect(test.store.settings.uiScalePercent).toBe(100)
    const saves = test.bridge.calls.filter((call) => call.command === 'save_snapshot')
    expect(saves).toHaveLength(1)
    expect((saves[0]?.args?.snapshot as { settings: Record<string, unknown> }).settings).toMatchObject({ weekStartsOn: 0, uiScalePercent: 100 })
    const view = await handlers.state()
    expect(view).toMatchObject({ scope: 'user:a', accountIdentifier: '138****5678', recordingActive: false })
  })

  it('fails a save the store could not write with its error, and an unknown panel setting', async () => {
    const { test, handlers } = await panelHost()
    test.bridge.answer = (command) => {
      if (command === 'save_snapshot') throw new Error('磁盘已满')
      return null
    }
    await expect(handlers.save({ weekStartsOn: 0 })).rejects.toThrow('磁盘已满')
    await expect(handlers.action('dock', 'rail')).rejects.toThrow('不支持的面板设置')
  })

  it.each([
    ['could not roll back', '恢复失败，回退也未完成', false, 0],
    ['rolled back', '备份预览已失效或账号已切换，请重新选择', true, 1],
  ])('after a restore that %s the panel refuses changes or shows the data on disk again', async (_name, failure, allowed, reloads) => {
    const { test, handlers } = await panelHost()
    test.bridge.calls.length = 0
    const answer = test.bridge.answer
    test.bridge.answer = (command, args) => {
      if (command === 'restore_migration_backup') throw failure
      return answer(command, args)
    }
    await expect(handlers.native('restore_migration_backup', { token: 't', frontend: {}, historyId: null })).rejects.toBe(failure)
    expect(test.store.mutationsAllowed).toBe(allowed)
    expect(test.store.dataTransferBusy).toBe(false)
    expect(test.bridge.commands().filter((c) => c === 'load_snapshot')).toHaveLength(reloads)
  })

  it('asks the to-do editor to save before a backup\'s flush, and not before a plain one', async () => {
    const { test, handlers } = await panelHost()
    test.bridge.calls.length = 0
    await handlers.flush({ editor: true })
    await handlers.flush()
    expect(test.bridge.commands().filter((c) => c === 'request_migration_editor_flush')).toHaveLength(1)
  })
})
