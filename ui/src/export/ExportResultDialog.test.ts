import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { flush } from '../testing/fake-native'
import ExportResultDialog from './ExportResultDialog.vue'
import type { ExportResult } from './pipeline'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const result = (extra: Partial<ExportResult> = {}): ExportResult => ({ path: '/home/u/a.csv', fileName: 'a.csv', format: 'CSV', protected: false, browser: false, ...extra })
const shown = () => document.querySelector('[data-testid="export-result"]')!
const buttons = () => [...shown().querySelectorAll('footer button')].map((b) => b.textContent!.trim())

describe('export result dialog', () => {
  it.each([
    ['a desktop text export', result(), ['导出成功', '保存位置：/home/u/a.csv', '此格式仅导出文字'], ['请在浏览器下载记录中确认保存结果。', '隐私锁'], ['打开文件', '打开文件夹', '知道了']],
    ['a browser download', result({ browser: true, format: 'HTML' }), ['已发起下载', '请在浏览器下载记录中确认保存结果。'], ['保存位置', '此格式仅导出文字'], ['知道了']],
    ['protected notes as PDF', result({ format: 'PDF', protected: true }), ['导出文件不再受Quorvelle隐私锁保护，请妥善保管。'], ['此格式仅导出文字'], ['打开文件', '打开文件夹', '知道了']],
  ])('%s', async (_name, given, present, absent, actions) => {
    wrapper = mount(ExportResultDialog, { attachTo: document.body, props: { result: given, open: async () => null } })
    await flush()
    for (const words of present) expect(shown().textContent).toContain(words)
    for (const words of absent) expect(shown().textContent).not.toContain(words)
    expect(buttons()).toEqual(actions)
  })

  it('opens the file or its folder, one call at a time, and shows a refusal', async () => {
    const calls: [string, boolean][] = []
    let refuse: (error: Error) => void = () => undefined
    wrapper = mount(ExportResultDialog, {
      attachTo: document.body,
      props: { result: result(), open: (path: string, folder: boolean) => (calls.push([path, folder]), new Promise((_resolve, reject) => (refuse = reject))) },
    })
    await flush()
    const [file, folder] = [...shown().querySelectorAll<HTMLButtonElement>('footer button')]
    folder!.click()
    await flush()
    expect([file!.disabled, folder!.disabled]).toEqual([true, true])
    file!.click()
    refuse(new Error('没有可打开的文件'))
    await flush()
    expect(calls).toEqual([['/home/u/a.csv', true]])
    expect(shown().querySelector('[role="alert"]')!.textContent).toBe('无法打开：没有可打开的文件')
    expect(folder!.disabled).toBe(false)
  })

  it.each([
    ['知道了', (root: Element) => [...root.querySelectorAll<HTMLButtonElement>('footer button')].at(-1)!.click()],
    ['Escape', (root: Element) => root.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
    ['the close button', (root: Element) => root.querySelector<HTMLButtonElement>('[aria-label="关闭导出提示"]')!.click()],
  ])('closes on %s', async (_name, act) => {
    wrapper = mount(ExportResultDialog, { attachTo: document.body, props: { result: result(), open: async () => null } })
    await flush()
    act(shown())
    await flush()
    expect(wrapper.emitted('close')).toHaveLength(1)
  })
})
