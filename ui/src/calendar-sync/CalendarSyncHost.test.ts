import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge } from '../testing/fake-bridge'
import { setExternalCalendarClient } from '../external-calendars/page-client'
import type { ExternalCalendarClient } from '../external-calendars/client'
import CalendarSyncHost from './CalendarSyncHost.vue'
import { SYNC_TEXTS } from './rules'

afterEach(() => {
  setExternalCalendarClient(undefined)
  setPageBridge(undefined)
})

describe('CalendarSyncHost', () => {
  it('lists the sources it got and shows why the cloud list could not be read, with no address in it', async () => {
    setPageBridge(createFakeBridge('main'))
    const local = { id: 'local', name: '本机课表', color: '#112233', kind: 'subscription', visible: true }
    setExternalCalendarClient({
      externalCalendarSyncSupported: () => true,
      loadExternalCalendarSources: async (onCloudError?: (error: Error) => void) => {
        onCloudError?.(new Error('无法连接 https://api.example/v1?token=x'))
        return [local]
      },
    } as unknown as ExternalCalendarClient)
    const wrapper = mount(CalendarSyncHost, { props: { profile: 'p', readOnly: false } })
    await flushPromises()
    expect(wrapper.emitted('notice')).toEqual([[SYNC_TEXTS.listFailed, '无法连接 连接地址']])
    // The panel itself loads on demand.
    await vi.waitFor(() => expect(wrapper.text()).toContain('本机课表'))
  })
})
