import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { createTestStore, releaseTestStores } from '../../stores/app/testing'
import { flush } from '../../testing/fake-native'
import { normaliseSnapshot } from '../../stores/app/rules/normalise'
import type { ExportHost } from '../../export/pipeline'
import ExportWindow from './ExportWindow.vue'
import { createExportWindow } from './controller'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  releaseTestStores()
  document.body.innerHTML = ''
})

const HOSTILE = '<img src=x><b>粗'

async function show(data: Record<string, unknown>, host: Partial<ExportHost> = {}) {
  createTestStore({ snapshot: {} })
  let answer: (() => void) | null = null
  const state = createExportWindow({
    desktop: () => true,
    load: async () => normaliseSnapshot({ tags: [], ...data }),
    listen: async (_event, handler) => ((answer = () => handler({ id: 'f', error: '' })), () => undefined),
    emitToMain: async () => void queueMicrotask(() => answer?.()),
    setActive: async () => undefined,
    applyDisplay: () => undefined,
    host: {
      desktop: () => true,
      saveDialog: async () => '/home/u/a.csv',
      checkNotes: async () => null,
      writeText: async () => null,
      writeDocument: async () => null,
      download: () => undefined,
      notesHtml: async () => '',
      todosHtml: async () => '',
      wordPackage: async () => new Uint8Array(),
      ...host,
    },
    uuid: () => 'f',
    now: () => new Date(2026, 2, 5, 12),
  })
  await state.refresh()
  wrapper = mount(ExportWindow, { attachTo: document.body, props: { state, hide: () => undefined, minimize: () => undefined, drag: () => undefined, requestPrivacy: () => undefined }, global: { plugins: [getActivePinia()!] } })
  await flush()
  return state
}
const button = () => wrapper!.find('[data-testid="export-run"]')
const count = () => wrapper!.find('[data-testid="export-count"]').text()

describe('export window page', () => {
  it('shows titles with markup as text, in the list and in the result', async () => {
    await show({ todos: [{ id: '1', title: HOSTILE, createdAt: '2026-03-01T09:00:00' }] }, { saveDialog: async () => `/home/u/${HOSTILE}.csv` })
    expect(wrapper!.find('[data-testid="export-list"]').text()).toContain(HOSTILE)
    expect(document.querySelector('[data-testid="export-list"] img')).toBeNull()
    await button().trigger('click')
    await flush(10)
    const result = document.querySelector('[data-testid="export-result"]')!
    expect(result.textContent).toContain(`保存位置：/home/u/${HOSTILE}.csv`)
    expect(result.querySelector('img, b')).toBeNull()
  })

  it('the count and the button follow "全选", "取消全选" and a row', async () => {
    await show({ todos: [1, 2, 3].map((n) => ({ id: `t${n}`, title: `待办${n}`, createdAt: '2026-03-01T09:00:00' })) })
    expect([count(), button().text()]).toEqual(['已选 3 项', '导出 3 项'])
    await wrapper!.find('[data-testid="export-select-none"]').trigger('click')
    expect([count(), button().attributes('disabled')]).toEqual(['已选 0 项', ''])
    await wrapper!.findAll('input[type="checkbox"]')[1]!.trigger('change')
    expect([count(), button().text()]).toEqual(['已选 1 项', '导出 1 项'])
    await wrapper!.find('[data-testid="export-select-all"]').trigger('click')
    expect(count()).toBe('已选 3 项')
  })

  it('with nothing listed offers to reset the filters', async () => {
    const state = await show({ categories: [{ id: 'n', kind: 0, title: '周报', content: '', updatedAt: '2026-03-02T10:00:00' }] })
    await wrapper!.find('[data-kind="note"]').trigger('click')
    await wrapper!.find('[data-testid="export-search"]').setValue('不存在')
    await flush()
    expect(wrapper!.find('[data-testid="export-empty"]').text()).toContain('没有匹配的便签')
    expect(button().attributes('disabled')).toBe('')
    await wrapper!.find('[data-testid="export-reset"]').trigger('click')
    await flush()
    expect(state.filters.value.keyword).toBe('')
    expect(wrapper!.find('[data-testid="export-list"]').text()).toContain('周报')
  })

  it('reads "正在导出…" while busy and shows the refusal after it', async () => {
    let refuse: (error: Error) => void = () => undefined
    await show({ todos: [{ id: '1', title: 'a', createdAt: '2026-03-01T09:00:00' }] }, { writeText: () => new Promise((_resolve, reject) => (refuse = reject)) })
    await button().trigger('click')
    await flush(10)
    expect([button().text(), button().attributes('disabled')]).toEqual(['正在导出…', ''])
    refuse(new Error('No space left on device (os error 28)'))
    await flush(10)
    expect(wrapper!.find('[data-testid="export-error"]').text()).toBe('导出失败：磁盘空间不足，请更换保存位置或腾出空间后重试。')
    expect(button().text()).toBe('导出 1 项')
  })
})
