import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import FeedbackSettings from './FeedbackSettings.vue'
import type { FeedbackPageHost } from './page-host'
import { createFakeFeedbackService, pngFile } from './testing'

let ids = 0
function pageHost(service = createFakeFeedbackService()) {
  const shown: string[] = []
  const host: FeedbackPageHost = {
    client: service.client,
    scope: () => 'u1',
    diagnostics: () => ({ appVersion: '0.1.0' }),
    showImage: async (src) => void shown.push(src),
    copyText: async () => {},
    randomId: () => `${String(++ids).padStart(4, '0')}aaaa-0000-4000-8000-000000000000`,
    storage: () => window.localStorage,
  }
  return { host, service, shown }
}

async function mountPage(host: FeedbackPageHost) {
  const wrapper = mount(FeedbackSettings, { props: { host }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

function pasteInto(element: Element, files: File[], text = '') {
  const event = new Event('paste', { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'clipboardData', { value: { files, items: [], getData: (type: string) => (type === 'text/plain' ? text : '') } })
  element.dispatchEvent(event)
}

beforeEach(() => {
  setActivePinia(createPinia())
  window.localStorage.clear()
  ids = 0
})
afterEach(() => {
  document.body.innerHTML = ''
})

describe('the feedback form', () => {
  it('refuses a title of spaces and accepts a blank description that has an image', async () => {
    const { host, service } = pageHost()
    service.on(/^\/v1\/feedback$/, (request) => (request.method === 'GET' ? { items: [] } : { feedbackId: 'F-1' }))
    const page = await mountPage(host)
    await page.get('[data-testid=feedback-title]').setValue('   ')
    await page.get('[data-testid=feedback-form]').trigger('submit')
    expect(page.get('[data-testid=feedback-title-error]').text()).toBe('请填写一个便于辨认的标题')
    await page.get('[data-testid=feedback-title]').setValue('截图')
    await page.get('[data-testid=feedback-description]').setValue('   ')
    await page.get('[data-testid=feedback-form]').trigger('submit')
    expect(page.get('[data-testid=feedback-description-error]').text()).toBe('请填写问题描述或粘贴图片')
    pasteInto(page.get('[data-testid=feedback-description]').element, [pngFile()])
    await page.get('[data-testid=feedback-form]').trigger('submit')
    await flushPromises()
    expect(page.get('[data-testid=feedback-result-message]').text()).toBe('反馈已发送成功')
    const upload = service.requests.find((r) => r.method === 'POST')!
    expect(JSON.parse((upload.body as FormData).get('metadata') as string)).toMatchObject({ title: '截图', description: '', diagnostics: { appVersion: '0.1.0', environment: expect.any(Object) } })
    expect(upload.headers['Idempotency-Key']).toMatch(/^LOCAL-\d{14}-[0-9A-F]{4}$/)
  })

  it.each([
    ['a fourth image', [pngFile('1.png'), pngFile('2.png'), pngFile('3.png'), pngFile('4.png')], 3, '最多添加 3 张图片，请先移除不需要的图片'],
    [
      'a GIF, an empty file and one byte over 2 MB',
      [new File(['GIF89a'], 'a.gif', { type: 'image/gif' }), new File([], 'b.png', { type: 'image/png' }), pngFile('c.png', 2097153), pngFile('d.png')],
      1,
      'a.gif：仅支持 PNG、JPG 和 WebP 图片；b.png内容为空，请重新选择或复制；c.png 超过 2 MB',
    ],
  ])('refuses %s with its texts', async (_name, files, kept, text) => {
    const { host } = pageHost()
    const page = await mountPage(host)
    pasteInto(page.get('[data-testid=feedback-description]').element, files)
    await flushPromises()
    expect(page.findAll('[data-testid=feedback-image]')).toHaveLength(kept)
    expect(page.get('[data-testid=feedback-attachment-error]').text()).toBe(text)
  })

  it('adds pasted images and types the text at the cursor, within the field room', async () => {
    const { host } = pageHost()
    const page = await mountPage(host)
    const field = page.get('[data-testid=feedback-description]')
    await field.setValue('12345')
    ;(field.element as HTMLTextAreaElement).setSelectionRange(2, 2)
    pasteInto(field.element, [pngFile('1.png'), pngFile('2.png'), pngFile('3.png')], 'abc')
    await flushPromises()
    expect((field.element as HTMLTextAreaElement).value).toBe('12abc345')
    expect(page.findAll('[data-testid=feedback-image]')).toHaveLength(3)
    const title = page.get('[data-testid=feedback-title]')
    await title.setValue('x'.repeat(58))
    ;(title.element as HTMLInputElement).setSelectionRange(58, 58)
    pasteInto(title.element, [pngFile('4.png')], 'abc')
    await flushPromises()
    expect((title.element as HTMLInputElement).value).toBe(`${'x'.repeat(58)}ab`)
  })

  it('keeps a report that cannot be sent and says so', async () => {
    const { host } = pageHost()
    const page = await mountPage(host)
    await page.get('[data-testid=feedback-title]').setValue('闪退')
    await page.get('[data-testid=feedback-description]').setValue('打开就退出')
    await page.get('[data-testid=feedback-form]').trigger('submit')
    await flushPromises()
    expect(page.get('[data-testid=feedback-result]').text()).toContain('反馈已保存到本机')
    expect(page.get('[data-testid=feedback-result-message]').text()).toBe('暂时无法连接反馈服务；反馈已保存在本机，将在联网或重新登录后自动重试')
    expect(page.get('[data-testid=feedback-queue]').text()).toBe('本机待提交 1 条')
    expect(window.localStorage.getItem('tivelark-feedback-draft-v1:u1')).toBeNull()
  })

  it('keeps the draft when the page closes', async () => {
    const { host } = pageHost()
    const first = await mountPage(host)
    await first.get('[data-testid=feedback-title]').setValue('草稿')
    await first.get('[data-testid=feedback-description]').setValue('还没写完')
    first.unmount()
    const again = await mountPage(host)
    expect((again.get('[data-testid=feedback-title]').element as HTMLInputElement).value).toBe('草稿')
    expect((again.get('[data-testid=feedback-description]').element as HTMLTextAreaElement).value).toBe('还没写完')
    again.unmount()
    window.localStorage.setItem('tivelark-feedback-draft-v1:u1', '{broken')
    await mountPage(host)
    expect(window.localStorage.getItem('tivelark-feedback-draft-v1:u1')).not.toBe('{broken')
  })
})

describe('the choice lists', () => {
  it('open on the arrows, choose with Enter, close on Escape and leave on Tab to the next field', async () => {
    const { host } = pageHost()
    const page = await mountPage(host)
    const field = page.get('[data-choice-field=frequency]')
    await field.trigger('keydown', { key: 'ArrowUp' })
    await flushPromises()
    expect(document.activeElement?.getAttribute('data-choice-option')).toBe('frequency-2')
    await page.get('[data-choice-option=frequency-2]').trigger('keydown', { key: 'ArrowUp' })
    await page.get('[data-choice-option=frequency-1]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(field.text()).toBe('经常发生')
    expect(document.activeElement).toBe(field.element)
    await field.trigger('keydown', { key: 'ArrowDown' })
    await flushPromises()
    expect(document.activeElement?.getAttribute('data-choice-option')).toBe('frequency-2')
    await page.get('[data-choice-option=frequency-2]').trigger('keydown', { key: 'Tab' })
    await flushPromises()
    expect(page.find('[role=listbox]').exists()).toBe(false)
    expect(document.activeElement).toBe(page.get('[data-choice-field=impact]').element)
    await page.get('[data-choice-field=impact]').trigger('keydown', { key: 'Home' })
    await flushPromises()
    await page.get('[data-choice-option=impact-0]').trigger('keydown', { key: 'Escape' })
    await flushPromises()
    expect(page.find('[role=listbox]').exists()).toBe(false)
    expect(page.get('[data-choice-field=impact]').text()).toBe('请选择（可选）')
    await page.get('[data-testid=feedback-kind-problem]').trigger('keydown', { key: 'ArrowRight' })
    await flushPromises()
    expect(page.get('[data-choice-field=frequency]').text()).toBe('请选择（可选）')
    expect(page.get('[data-testid=feedback-kind-suggestion]').attributes('aria-selected')).toBe('true')
  })
})

describe('the thread of a report', () => {
  const listed = (items: unknown[]) => (request: { method: string }) => (request.method === 'GET' ? { items } : {})

  async function openThread(items: unknown[]) {
    const setup = pageHost()
    setup.service.on(/^\/v1\/feedback$/, listed(items))
    const page = await mountPage(setup.host)
    await page.get('[data-testid=feedback-history]').trigger('click')
    await flushPromises()
    await page.get('[data-testid=feedback-row]').trigger('click')
    await flushPromises()
    return { page, ...setup }
  }

  it('refuses a one-character follow-up, sends one with an image, and reuses the key only for the same content', async () => {
    const { page, service } = await openThread([{ feedbackId: 'F-1', title: '闪退', status: 'new', statusLabel: '待处理', messages: [] }])
    const keys: string[] = []
    let fail = true
    service.on(/messages$/, (request) => {
      keys.push(request.headers['Idempotency-Key']!)
      if (fail) throw new Error('网络中断')
      return {}
    })
    const text = page.get('[data-testid=feedback-follow-up-text]')
    await text.setValue('好')
    await page.get('[data-testid=feedback-follow-up]').trigger('submit')
    expect(page.get('[data-testid=feedback-follow-up-error]').text()).toBe('请输入 2–1000 字的补充内容，或添加截图')
    expect(keys).toEqual([])
    await text.setValue('补充说明')
    await page.get('[data-testid=feedback-follow-up]').trigger('submit')
    await flushPromises()
    expect(page.get('[data-testid=feedback-follow-up-error]').text()).toBe('网络中断')
    await page.get('[data-testid=feedback-follow-up]').trigger('submit')
    await flushPromises()
    await text.setValue('补充说明！')
    await page.get('[data-testid=feedback-follow-up]').trigger('submit')
    await flushPromises()
    expect(keys[0]).toBe(keys[1])
    expect(keys[2]).not.toBe(keys[1])
    expect((text.element as HTMLTextAreaElement).value).toBe('补充说明！')
    fail = false
    await text.setValue('好')
    pasteInto(text.element, [pngFile()])
    await page.get('[data-testid=feedback-follow-up]').trigger('submit')
    await flushPromises()
    expect(keys).toHaveLength(4)
    const sent = service.requests.filter((r) => r.path.endsWith('/messages')).at(-1)!
    expect((sent.body as FormData).get('content')).toBe('好')
    expect((text.element as HTMLTextAreaElement).value).toBe('')
    expect(page.findAll('[data-testid=feedback-follow-up-image]')).toHaveLength(0)
  })

  it('shows a notice without status buttons or follow-up, signed as a notice', async () => {
    const { page } = await openThread([{ feedbackId: 'NOTICE-1', title: '维护通知', messages: [{ id: 'm1', role: 'admin', content: '<b>今晚维护</b>' }] }])
    expect(page.find('[data-testid=feedback-statuses]').exists()).toBe(false)
    expect(page.find('[data-testid=feedback-follow-up]').exists()).toBe(false)
    expect(page.get('[data-testid=feedback-message-author]').text()).toBe('系统通知')
    expect(page.get('[data-testid=feedback-message] p').text()).toBe('<b>今晚维护</b>')
    expect(page.find('[data-testid=feedback-message] b').exists()).toBe(false)
  })

  it('lists markup and a megabyte of text as text, the row preview cut short', async () => {
    const huge = 'x'.repeat(1024 * 1024)
    const setup = pageHost()
    setup.service.on(/^\/v1\/feedback$/, listed([{ feedbackId: 'F-3', title: '<img src=x onerror=alert(1)>', messages: [{ id: 'm', role: 'admin', content: huge }] }, { feedbackId: 5 }]))
    const page = await mountPage(setup.host)
    await page.get('[data-testid=feedback-history]').trigger('click')
    await flushPromises()
    expect(page.findAll('[data-testid=feedback-row]')).toHaveLength(1)
    expect(page.get('[data-testid=feedback-row] strong').text()).toBe('<img src=x onerror=alert(1)>')
    expect(page.find('[data-testid=feedback-row] img').exists()).toBe(false)
    expect(page.get('.feedback-page__preview').text()).toBe(`Quorvelle：${'x'.repeat(110)}…`)
    await page.get('[data-testid=feedback-row]').trigger('click')
    await flushPromises()
    expect(page.get('[data-testid=feedback-message] p').text()).toHaveLength(huge.length)
  })

  it('saves a status and reads the list again', async () => {
    const { page, service } = await openThread([{ feedbackId: 'F-2', title: '建议', status: 'new', statusLabel: '待处理', messages: [{ id: 'm', role: 'admin', content: '收到' }] }])
    service.on(/status$/, () => ({}))
    expect(page.get('[data-testid=feedback-message-author]').text()).toBe('Quorvelle回复')
    await page.get('[data-testid=feedback-status-resolved]').trigger('click')
    await flushPromises()
    const status = service.requests.find((r) => r.path.endsWith('/status'))!
    expect(status.body).toBe('{"status":"resolved"}')
    expect(service.requests.filter((r) => r.path === '/v1/feedback' && r.method === 'GET').length).toBeGreaterThanOrEqual(3)
  })
})

