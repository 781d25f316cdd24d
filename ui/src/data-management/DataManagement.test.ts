import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge, deferred, type FakeBridge } from '../testing/fake-bridge'
import { flush } from '../testing/fake-native'
import { pageConfirmation } from '../components/ActionConfirmation/confirmation'
import DataManagement from './DataManagement.vue'
import type { DataPageHost } from './host'

let bridge: FakeBridge
type FakeInvoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>
let wrapper: VueWrapper | null = null

function fakeHost(overrides: Partial<DataPageHost> = {}): DataPageHost {
  return {
    desktop: true,
    loginRequired: () => false,
    scope: () => 'user:a',
    accountIdentifier: () => '138****0001',
    invoke: (command, args) => (bridge.invoke as FakeInvoke)(command, args),
    todoIds: () => ['t1'],
    saveFirst: async () => {},
    applySnapshot: vi.fn(),
    reloadSnapshot: vi.fn(async () => {}),
    forbidChanges: vi.fn(),
    dataFolderMoved: vi.fn(),
    requireExport: async () => true,
    copyText: async () => {},
    ...overrides,
  }
}

const PREVIEW = { token: 'tok-1', exportedAt: 'not a date', selection: { data: true, settings: false }, warnings: ['旧格式将恢复文件内的数据。', '图片较多。'] }

// Answers the pickers and the page's reads; `replies` answers the rest.
function answers(replies: Record<string, (args: unknown) => unknown>) {
  bridge.answer = (command, args) => {
    if (command in replies) return replies[command]!(args)
    if (command === 'data_directory') return '/home/u/.local/share/Quorvelle'
    if (command === 'migration_backup_info') return { directory: '/home/u/Documents', records: [] }
    return null
  }
}

async function mountPage(host = fakeHost()) {
  wrapper = mount(DataManagement, { props: { host }, attachTo: document.body })
  await flush()
  return wrapper
}

const click = async (testid: string) => {
  await wrapper!.get(`[data-testid="${testid}"]`).trigger('click')
  await flush()
}

beforeEach(() => {
  bridge = createFakeBridge('settings')
  setPageBridge(bridge)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  if (pageConfirmation.state.value?.kind === 'progress') pageConfirmation.closeProgress()
  if (pageConfirmation.state.value) pageConfirmation.answer(false)
  setPageBridge(undefined)
})

describe('DataManagement import', () => {
  it('asks with the time as received, the label, the data-only line and the warnings; declining resets and releases', async () => {
    answers({ 'plugin:dialog|open': () => '/backups/mine.qvlbackup', prepare_migration_backup: () => PREVIEW })
    await mountPage()
    await click('backup-import')
    expect(pageConfirmation.state.value).toMatchObject({
      kind: 'confirm',
      title: '导入备份',
      accept: '确认导入',
      message: '备份时间：not a date\n包含内容：数据\n\n将替换本机对应内容，不是追加合并。\n本机设置保持不变。\n\n旧格式将恢复文件内的数据。\n图片较多。',
    })
    const before = bridge.commands().length
    pageConfirmation.answer(false)
    await flush()
    expect(bridge.commands().slice(before)).toEqual(['cancel_migration_backup'])
    expect(wrapper!.find('[data-testid="backup-read-form"]').exists()).toBe(false)
    expect(bridge.commands()).not.toContain('restore_migration_backup')
  })

  it.each([
    ['an encrypted backup', 'BACKUP_PASSWORD_REQUIRED: 需要密码', '此备份已加密，请输入备份密码。'],
    ['a file that is no backup', 'ACCOUNT_DATA_LOCKED: 不是有效的Quorvelle备份文件', '不是有效的Quorvelle备份文件'],
  ])('keeps %s chosen with its text under an emptied password field', async (_name, failure, shown) => {
    const reads: unknown[] = []
    answers({
      'plugin:dialog|open': () => '/backups/dir\\secret.qvlbackup',
      prepare_migration_backup: (args) => {
        reads.push(args)
        throw failure
      },
    })
    await mountPage()
    await click('backup-import')
    expect(wrapper!.get('[data-testid="backup-file"]').text()).toBe('secret.qvlbackup')
    expect(wrapper!.get('[data-testid="backup-password-error"]').text()).toBe(shown)
    await wrapper!.get('[data-testid="backup-password"]').setValue('pw-1')
    await click('backup-read')
    expect(reads).toEqual([
      { path: '/backups/dir\\secret.qvlbackup', password: '' },
      { path: '/backups/dir\\secret.qvlbackup', password: 'pw-1' },
    ])
    expect((wrapper!.get('[data-testid="backup-password"]').element as HTMLInputElement).value).toBe('')
    expect(wrapper!.get('[data-testid="backup-password-error"]').text()).toBe(shown)
    expect(pageConfirmation.state.value).toBeNull()
  })

  it('restores what was confirmed, puts the local values back and lists the warnings', async () => {
    const host = fakeHost()
    const restores: unknown[] = []
    answers({
      'plugin:dialog|open': () => '/b.qvlbackup',
      prepare_migration_backup: () => ({ ...PREVIEW, selection: { data: true, settings: true }, warnings: [] }),
      restore_migration_backup: (args) => {
        restores.push(args)
        return { snapshot: { todos: [] }, frontend: { 'tivelark-calendar-view': 'week' }, warnings: ['部分图片未恢复'], reopenCalendar: false }
      },
    })
    await mountPage(host)
    await click('backup-import')
    pageConfirmation.answer(true)
    await flush()
    expect(restores).toEqual([{ token: 'tok-1', frontend: {}, historyId: null }])
    expect(host.applySnapshot).toHaveBeenCalledWith({ todos: [] })
    expect(localStorage.getItem('tivelark-calendar-view')).toBe('week')
    const result = document.querySelector('[data-testid="backup-result"]')!
    expect(result.textContent).toContain('已恢复数据和设置。')
    expect(result.querySelector('[data-testid="backup-result-warnings"]')!.textContent).toBe('部分图片未恢复')
    localStorage.clear()
  })

  it.each([
    ['could not roll back', '恢复失败，回退也未完成，请重启应用', 'forbid'],
    ['rolled back', '账号已切换，请重新选择', 'reload'],
  ])('after a restore that %s the panel is told, and the text is shown', async (_name, failure, told) => {
    const host = fakeHost()
    answers({ 'plugin:dialog|open': () => '/b.qvlbackup', prepare_migration_backup: () => PREVIEW, restore_migration_backup: () => { throw `ACCOUNT_DATA_LOCKED: ${failure}` } })
    await mountPage(host)
    await click('backup-import')
    pageConfirmation.answer(true)
    await flush()
    expect(pageConfirmation.state.value).toMatchObject({ kind: 'notice', message: failure })
    expect(host.forbidChanges).toHaveBeenCalledTimes(told === 'forbid' ? 1 : 0)
    expect(host.reloadSnapshot).toHaveBeenCalledTimes(told === 'reload' ? 1 : 0)
    expect(bridge.commands().filter((c) => c === 'cancel_migration_backup')).toHaveLength(2)
  })

  it('releases the prepared backup and empties the password when the page closes', async () => {
    answers({ 'plugin:dialog|open': () => '/b.qvlbackup', prepare_migration_backup: () => { throw 'BACKUP_PASSWORD_REQUIRED:' } })
    await mountPage()
    await click('backup-import')
    const before = bridge.commands().length
    wrapper!.unmount()
    wrapper = null
    await flush()
    expect(bridge.commands().slice(before)).toEqual(['cancel_migration_backup'])
  })
})

describe('DataManagement export', () => {
  it('a second click while an export runs starts nothing', async () => {
    const exported = deferred<string>()
    answers({ 'plugin:dialog|open': () => '/backups', export_migration_backup: () => exported.promise })
    await mountPage()
    await click('backup-export')
    expect(pageConfirmation.state.value).toMatchObject({ kind: 'progress', title: '导出备份' })
    await click('backup-export')
    await click('backup-import')
    expect(bridge.commands().filter((c) => c === 'plugin:dialog|open')).toHaveLength(1)
    exported.resolve('/backups/Quorvelle备份.qvlbackup')
    await flush()
    expect(document.querySelector('[data-testid="backup-result-path"]')!.textContent).toBe('保存位置：/backups/Quorvelle备份.qvlbackup')
    expect(bridge.calls.find((c) => c.command === 'plugin:dialog|open')!.args).toMatchObject({ directory: true, defaultPath: '/home/u/Documents' })
  })

  it.each([
    ['the backup', 'backup-export', true],
    ['the readable copy', 'readable-export', false],
  ])('%s asks the privacy lock first; a cancel writes nothing and says nothing', async (_name, button) => {
    const requireExport = vi.fn(async () => false)
    answers({ 'plugin:dialog|open': () => '/backups' })
    await mountPage(fakeHost({ requireExport }))
    await click(button)
    expect(requireExport).toHaveBeenCalledTimes(1)
    expect(bridge.commands()).not.toContain('export_migration_backup')
    expect(bridge.commands()).not.toContain('export_readable_data')
    expect(pageConfirmation.state.value).toBeNull()
  })

  it.each([
    ['export_migration_backup', 'backup-export'],
    ['export_readable_data', 'readable-export'],
    ['plan_data_home_directory', 'data-move'],
    ['open_data_directory', 'data-open'],
  ])('a failure of %s shows its text without the locked-data marker', async (command, button) => {
    answers({ 'plugin:dialog|open': () => '/chosen', [command]: () => { throw 'ACCOUNT_DATA_LOCKED: 数据正在使用中' } })
    await mountPage()
    await click(button)
    expect(pageConfirmation.state.value).toMatchObject({ kind: 'notice', message: '数据正在使用中' })
  })

  it('refuses a backup with neither part checked', async () => {
    await mountPage()
    await wrapper!.get('[data-testid="backup-data"]').setValue(false)
    await wrapper!.get('[data-testid="backup-settings"]').setValue(false)
    expect(wrapper!.get('[data-testid="backup-export"]').attributes('disabled')).toBeDefined()
  })
})

describe('DataManagement data folder', () => {
  it.each([
    ['the current folder', '/home/u/.local/share/Quorvelle', '保存位置', '已经是这个位置：\n/home/u/.local/share/Quorvelle'],
    ['another folder', '/mnt/new/Quorvelle', '保存位置已更改', '已改到新位置，原位置已清空：\n/mnt/new/Quorvelle'],
  ])('moving to %s', async (_name, target, title, message) => {
    const host = fakeHost()
    answers({ 'plugin:dialog|open': () => '/picked', plan_data_home_directory: () => target, migrate_data_directory: () => target })
    await mountPage(host)
    await click('data-move')
    if (target !== '/home/u/.local/share/Quorvelle') {
      expect(pageConfirmation.state.value).toMatchObject({ kind: 'confirm', title: '更改保存位置', accept: '更改位置' })
      pageConfirmation.answer(true)
      await flush()
    }
    expect(pageConfirmation.state.value).toMatchObject({ kind: 'notice', title, message })
    expect(bridge.commands().includes('migrate_data_directory')).toBe(target !== '/home/u/.local/share/Quorvelle')
    expect(wrapper!.get('[data-testid="data-path"]').text()).toBe(target === '/picked' ? '' : target === '/mnt/new/Quorvelle' ? target : '/home/u/.local/share/Quorvelle')
  })
})
