import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import NoteImagePreview from './NoteImagePreview.vue'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'
import { noteImageUrl } from '../../attachments/images'

// Pictures that load when the test says so.
class FakeImage {
  static made: FakeImage[] = []
  crossOrigin: string | null = null
  src = ''
  naturalWidth = 0
  naturalHeight = 0
  onload: (() => void) | null = null
  onerror: (() => void) | null = null
  constructor() {
    FakeImage.made.push(this)
  }
  finish(width: number, height: number) {
    this.naturalWidth = width
    this.naturalHeight = height
    this.onload?.()
  }
}

const A = 'a'.repeat(32)
const B = 'b'.repeat(32)
const C = 'c'.repeat(32)
const PNG = 'data:image/png;base64,iVBORw0KGgo='

let bridge: FakeBridge
let wrapper: VueWrapper | null = null

function answers(overrides: Record<string, (args: unknown) => unknown> = {}) {
  bridge.answer = (command, args) => {
    if (overrides[command]) return overrides[command](args)
    if (command === 'privacy_status') return { epoch: 4 }
    return null
  }
}

async function open(payload: unknown = { imageSrc: null, attachmentId: B, attachmentIds: [A, B, C] }) {
  const given = bridge.answer
  bridge.answer = (command, args) => (command === 'get_note_image_preview_payload' ? payload : given(command, args))
  wrapper = mount(NoteImagePreview, { attachTo: document.body })
  await flush(40)
  return wrapper
}

const latest = () => FakeImage.made.at(-1)!
const alert = () => wrapper!.find('[role="alert"]')
const key = async (k: string) => {
  window.dispatchEvent(new KeyboardEvent('keydown', { key: k }))
  await flush()
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] })
  FakeImage.made = []
  vi.stubGlobal('Image', FakeImage)
  bridge = createFakeBridge('note-image-preview')
  answers()
  setPageBridge(bridge)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  setPageBridge(undefined)
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('NoteImagePreview', () => {
  it('applies the stored payload, reports ready, and steps through the pictures not past the ends', async () => {
    await open()
    expect(bridge.commands()).toEqual(['privacy_status', 'get_note_image_preview_payload', 'note_image_preview_ready'])
    expect(latest().src).toBe(noteImageUrl(B))
    expect(latest().crossOrigin).toBe('anonymous')
    expect(wrapper!.get('.image-preview__status').text()).toBe('正在打开图片…')
    expect(wrapper!.get('.image-preview__position').text()).toBe('2 / 3')
    expect(wrapper!.get('.image-preview__prev').attributes('title')).toBe('上一张（←）')

    latest().finish(400, 300)
    await flush()
    expect(wrapper!.find('.image-preview__status').exists()).toBe(false)

    await key('ArrowRight')
    expect(latest().src).toBe(noteImageUrl(C))
    expect(wrapper!.get('.image-preview__position').text()).toBe('3 / 3')
    expect(wrapper!.get('.image-preview__next').attributes('disabled')).toBeDefined()
    const made = FakeImage.made.length
    await key('ArrowRight')
    expect(FakeImage.made.length).toBe(made)

    // A new request from the native side: an inline picture alone, no arrows.
    bridge.deliver('note-image-preview-change', { imageSrc: PNG, attachmentId: '0'.repeat(32), attachmentIds: [] })
    await flush()
    expect(latest().src).toBe(PNG)
    expect(wrapper!.find('.image-preview__position').exists()).toBe(false)
    expect(wrapper!.find('.image-preview__fit').exists()).toBe(true)
  })

  it('ignores the answers of an older load', async () => {
    await open()
    const first = latest()
    bridge.deliver('note-image-preview-change', { imageSrc: null, attachmentId: A, attachmentIds: [A, B] })
    await flush()
    first.onerror?.()
    first.finish(20000, 20000)
    await flush()
    expect(alert().exists()).toBe(false)
    expect(wrapper!.get('.image-preview__status').text()).toBe('正在打开图片…')
    vi.advanceTimersByTime(7999)
    latest().finish(100, 100)
    vi.advanceTimersByTime(10_000)
    await flush()
    expect(alert().exists()).toBe(false)
  })

  it('times out after eight seconds and loads again on request', async () => {
    await open()
    vi.advanceTimersByTime(7999)
    await flush()
    expect(alert().exists()).toBe(false)
    vi.advanceTimersByTime(1)
    await flush()
    expect(alert().find('p').text()).toBe('图片加载超时，可重试或关闭窗口')
    const made = FakeImage.made.length
    await wrapper!.get('.image-preview__reload').trigger('click')
    await flush()
    expect(FakeImage.made.length).toBe(made + 1)
    expect(latest().src).toBe(noteImageUrl(B))
    expect(alert().exists()).toBe(false)
  })

  it.each([
    [{ width: 12001, height: 10 }, '图片尺寸超出安全预览范围'],
    [{ width: 6000, height: 4001 }, '图片尺寸超出安全预览范围'],
    [{ width: 0, height: 0 }, '图片尺寸超出安全预览范围'],
    [null, '图片无法读取，请重试'],
  ])('refuses a picture of %o', async (size, text) => {
    await open()
    if (size) latest().finish(size.width, size.height)
    else latest().onerror?.()
    await flush()
    expect(alert().find('p').text()).toBe(text)
    vi.advanceTimersByTime(10_000)
    await flush()
    expect(alert().find('p').text()).toBe(text)
  })

  it('says so when the window cannot be shown or the events cannot be followed', async () => {
    answers({
      note_image_preview_ready: () => {
        throw '窗口不存在'
      },
    })
    await open()
    expect(alert().find('p').text()).toBe('图片窗口无法显示，请关闭后重试')
    wrapper!.unmount()

    bridge.calls.length = 0
    bridge.listen = () => Promise.reject(new Error('no channel'))
    await open()
    expect(alert().find('p').text()).toBe('图片窗口初始化异常，请关闭重试')
    expect(bridge.commands()).not.toContain('get_note_image_preview_payload')
  })

  it('zooms and fits by keys and buttons, and closes by Escape', async () => {
    await open()
    latest().finish(400, 300)
    await flush()
    const zoom = () => wrapper!.get('.image-preview__zoom').text()
    expect(zoom()).toBe('100%')
    await key('+')
    expect(zoom()).toBe('120%')
    await key('=')
    expect(zoom()).toBe('144%')
    await key('-')
    expect(zoom()).toBe('120%')
    await wrapper!.get('.image-preview__actual').trigger('click')
    expect(zoom()).toBe('100%')
    for (let i = 0; i < 20; i++) await wrapper!.get('.image-preview__out').trigger('click')
    expect(zoom()).toBe('10%')
    await wrapper!.get('.image-preview__in').trigger('click')
    expect(zoom()).toBe('12%')
    expect(wrapper!.get('.image-preview__out').attributes('title')).toBe('缩小')
    await key('Escape')
    expect(bridge.commands().at(-1)).toBe('plugin:window|close')
  })

  it('fits a large picture to the stage, and switches between fit and 1:1 by double click and wheel', async () => {
    await open()
    const stage = wrapper!.get('.image-preview__stage').element as HTMLElement
    Object.defineProperty(stage, 'clientWidth', { configurable: true, value: 432 })
    Object.defineProperty(stage, 'clientHeight', { configurable: true, value: 332 })
    latest().finish(800, 600)
    vi.advanceTimersByTime(20)
    await flush()
    const zoom = () => wrapper!.get('.image-preview__zoom').text()
    expect(zoom()).toBe('50%')
    await wrapper!.get('.image-preview__stage').trigger('dblclick')
    expect(zoom()).toBe('100%')
    await wrapper!.get('.image-preview__stage').trigger('wheel', { deltaY: 100 })
    expect(zoom()).toBe('82%')
    await wrapper!.get('.image-preview__stage').trigger('dblclick')
    vi.advanceTimersByTime(20)
    await flush()
    expect(zoom()).toBe('50%')
    await key('+')
    await key('0')
    vi.advanceTimersByTime(20)
    await flush()
    expect(zoom()).toBe('50%')
  })

  it('forgets its pictures when the privacy lock engages or its epoch changes', async () => {
    await open()
    bridge.deliver('privacy-changed', { epoch: 4 })
    await flush()
    expect(wrapper!.get('.image-preview__position').text()).toBe('2 / 3')
    const loading = latest()
    bridge.deliver('privacy-changed', { epoch: 5 })
    await flush()
    expect(wrapper!.find('.image-preview__position').exists()).toBe(false)
    loading.finish(100, 100)
    vi.advanceTimersByTime(10_000)
    await flush()
    expect(alert().exists()).toBe(false)

    bridge.deliver('note-image-preview-change', { imageSrc: PNG, attachmentId: '0'.repeat(32), attachmentIds: [] })
    await flush()
    const inline = latest()
    bridge.deliver('privacy-force-lock', null)
    await flush()
    inline.onerror?.()
    await flush()
    expect(alert().exists()).toBe(false)
    expect(wrapper!.find('.image-preview__status').exists()).toBe(false)
  })
})
