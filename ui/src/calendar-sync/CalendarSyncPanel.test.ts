import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import CalendarSyncPanel from './CalendarSyncPanel.vue'
import { MAX_FILE_BYTES, SYNC_TEXTS, cleanError } from './rules'

const source = (extra: Record<string, unknown> = {}) => ({ id: 's1', name: '课表', color: '#112233', kind: 'subscription', visible: true, updatedAt: '2024-03-05T08:09:00Z', lastError: null, warningCount: 0, eventCount: 3, syncing: false, provider: null, ...extra })

function panel(props: Record<string, unknown> = {}) {
  const ops = {
    addSource: vi.fn(async () => {}),
    refreshSource: vi.fn(async () => {}),
    removeSource: vi.fn(async () => {}),
    setSourceVisibility: vi.fn(async () => {}),
    readConnection: vi.fn(async () => ({}) as Record<string, unknown>),
    updateSource: vi.fn(async () => {}),
  }
  const wrapper = mount(CalendarSyncPanel, { props: { sources: [], loading: false, readOnly: false, subscriptionSupported: true, ...ops, ...props }, attachTo: document.body })
  return { wrapper, ops }
}
const button = (wrapper: ReturnType<typeof mount>, text: string) => wrapper.findAll('button').find((b) => b.text() === text || b.attributes('aria-label') === text)!

async function openSubscription(wrapper: ReturnType<typeof mount>) {
  await button(wrapper, '订阅 ICS 链接').trigger('click')
}

describe('CalendarSyncPanel', () => {
  it('opens on the provider choice with no source, and lists "我的日历" after the first add', async () => {
    const { wrapper, ops } = panel()
    expect(wrapper.text()).toContain('选择要连接的日历')
    expect(wrapper.text()).not.toContain('我的日历')
    await openSubscription(wrapper)
    await wrapper.get('[data-testid="calendar-sync-name"]').setValue('课表')
    await wrapper.get('[data-testid="calendar-sync-address"]').setValue('webcal://cal.example/a.ics')
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    expect(ops.addSource).toHaveBeenCalledWith({ name: '课表', color: '#E8734A', url: 'https://cal.example/a.ics' })
    await wrapper.setProps({ sources: [source()] })
    expect(wrapper.text()).toContain('我的日历')
    expect(wrapper.get('[data-testid="calendar-sync-state"]').text()).toBe('同步完成 · 3 项日程')
    expect(wrapper.get('[data-testid="calendar-sync-status"]').text()).toBe(SYNC_TEXTS.syncDone)
  })

  it.each([
    ['an account server without https://', 'account', 'caldav.example/dav/', null, { connection: { provider: 'feishu', server: 'https://caldav.example/dav/', username: 'me', password: 'pw' } }],
    ['a subscription without a scheme', 'subscription', 'cal.example/a.ics', SYNC_TEXTS.badSubscription, null],
    ['a subscription over http', 'subscription', 'http://cal.example/a.ics', SYNC_TEXTS.badSubscription, null],
    ['a subscription with a password', 'subscription', 'https://u:p@cal.example/a.ics', SYNC_TEXTS.badSubscription, null],
    ['an empty account server', 'account', '', SYNC_TEXTS.noServer, null],
  ])('%s', async (_name, kind, address, error, sent) => {
    const { wrapper, ops } = panel()
    if (kind === 'account') await button(wrapper, '添加飞书日历').trigger('click')
    else await openSubscription(wrapper)
    await wrapper.get('[data-testid="calendar-sync-name"]').setValue('日历')
    await wrapper.get('[data-testid="calendar-sync-address"]').setValue(address)
    if (kind === 'account') {
      await wrapper.get('[data-testid="calendar-sync-username"]').setValue(' me ')
      await wrapper.get('[data-testid="calendar-sync-password"]').setValue('pw')
    }
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    if (error) {
      expect(wrapper.get('[data-testid="calendar-sync-form-error"]').text()).toBe(error)
      expect(ops.addSource).not.toHaveBeenCalled()
    } else expect(ops.addSource).toHaveBeenCalledWith({ name: '日历', color: '#E8734A', ...sent })
  })

  it('keeps a failed add pending with its cleaned error, and the typed password for the retry', async () => {
    const { wrapper, ops } = panel()
    ops.addSource.mockRejectedValueOnce(new Error('日历账号同步暂不可用：https://caldav.example/dav/?token=abc'))
    await button(wrapper, '添加飞书日历').trigger('click')
    await wrapper.get('[data-testid="calendar-sync-address"]').setValue('caldav.example/dav/')
    await wrapper.get('[data-testid="calendar-sync-username"]').setValue('me')
    await wrapper.get('[data-testid="calendar-sync-password"]').setValue('secret')
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    const pending = wrapper.get('[data-testid="calendar-sync-pending"]')
    expect(pending.text()).toContain('同步失败')
    expect(pending.text()).toContain('日历账号同步暂不可用：连接地址')
    expect(pending.text()).not.toContain('caldav.example')
    await button(wrapper, '修改连接后重试').trigger('click')
    expect((wrapper.get('[data-testid="calendar-sync-password"]').element as HTMLInputElement).value).toBe('secret')
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    expect(ops.addSource).toHaveBeenCalledTimes(2)
    expect(wrapper.find('[data-testid="calendar-sync-pending"]').exists()).toBe(false)
  })

  it('cleans every address out of an error', () => {
    expect(cleanError('下载失败 webcal://a.example/x?t=1 和 "http://b.example/y"', 'x')).toBe('下载失败 连接地址 和 "连接地址"')
    expect(cleanError(new Error('  '), '无法读取日历，请重试。')).toBe('无法读取日历，请重试。')
  })

  it('takes a file of 2 MiB and refuses one byte more', async () => {
    const { wrapper, ops } = panel()
    await button(wrapper, '导入 .ics 文件').trigger('click')
    const input = wrapper.get('[data-testid="calendar-sync-file"]')
    const pick = async (size: number) => {
      const file = new File([new Uint8Array(size)], '课程表.ics', { type: 'text/calendar' })
      Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
      await input.trigger('change')
    }
    await pick(MAX_FILE_BYTES + 1)
    expect(wrapper.get('[data-testid="calendar-sync-form-error"]').text()).toBe(SYNC_TEXTS.badFile)
    await pick(MAX_FILE_BYTES)
    expect(wrapper.find('[data-testid="calendar-sync-form-error"]').exists()).toBe(false)
    expect((wrapper.get('[data-testid="calendar-sync-name"]').element as HTMLInputElement).value).toBe('课程表')
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    const [input0] = ops.addSource.mock.calls[0] as unknown as [{ content: string }]
    expect(input0.content).toHaveLength(MAX_FILE_BYTES)
  })

  it('edits an account with the password left empty, sending an empty one', async () => {
    const account = source({ provider: 'dingtalk' })
    const { wrapper, ops } = panel({ sources: [account] })
    ops.readConnection.mockResolvedValueOnce({ connection: { provider: 'dingtalk', server: 'https://calendar.example/dav', username: 'me' } })
    await button(wrapper, '更多操作').trigger('click')
    await button(wrapper, '编辑连接').trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain('编辑日历')
    expect(wrapper.get('[data-testid="calendar-sync-password"]').attributes('placeholder')).toBe('留空保留当前密码')
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    expect(ops.updateSource).toHaveBeenCalledWith('s1', { name: '课表', color: '#112233', connection: { provider: 'dingtalk', server: 'https://calendar.example/dav', username: 'me', password: '' } })
  })

  it('shows a failed refresh as text and keeps the listed events', async () => {
    const { wrapper, ops } = panel({ sources: [source()] })
    ops.refreshSource.mockRejectedValueOnce('日历账号同步暂不可用')
    await wrapper.get('[data-testid="calendar-sync-refresh"]').trigger('click')
    await flushPromises()
    expect(wrapper.get('[data-testid="calendar-sync-state"]').text()).toBe('同步失败')
    expect(wrapper.text()).toContain('日历账号同步暂不可用。已保留上次成功同步的日程。')
  })
})
