import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import FeedbackMessageImages from './FeedbackMessageImages.vue'
import { FEEDBACK_HOST, type FeedbackPageHost } from './page-host'

function host(answers: Record<string, string | Error>, shown: string[] = []): FeedbackPageHost {
  return {
    client: {
      readAttachment: async (_feedbackId: string, id: string) => {
        const answer = answers[id]!
        if (answer instanceof Error) throw answer
        return answer
      },
    } as unknown as FeedbackPageHost['client'],
    scope: () => 'u1',
    diagnostics: () => ({}),
    showImage: async (src) => void shown.push(src),
    copyText: async () => {},
    randomId: () => 'id',
    storage: () => null,
  }
}

afterEach(() => vi.unstubAllGlobals())

describe('the images of a feedback message', () => {
  it('shows only PNG, JPEG and WebP data URLs and offers a retry for the rest', async () => {
    vi.stubGlobal('IntersectionObserver', undefined)
    const shown: string[] = []
    const answers: Record<string, string | Error> = {
      a: 'data:image/png;base64,iVBORw0KGgo=',
      b: 'data:image/svg+xml;base64,PHN2Zz4=',
      c: 'javascript:alert(1)',
      d: new Error('down'),
      e: 'data:image/webp;base64,UklGRg==',
    }
    const wrapper = mount(FeedbackMessageImages, {
      props: { feedbackId: 'F-1', images: ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id })) },
      global: { provide: { [FEEDBACK_HOST as symbol]: host(answers, shown) } },
    })
    await flushPromises()
    const buttons = wrapper.findAll('button')
    expect(buttons.map((b) => (b.find('img').exists() ? b.find('img').attributes('src') : b.text()))).toEqual([
      'data:image/png;base64,iVBORw0KGgo=',
      '加载失败，点击重试',
      '加载失败，点击重试',
      '加载失败，点击重试',
      'data:image/webp;base64,UklGRg==',
    ])
    answers.d = 'data:image/jpeg;base64,/9j/'
    await buttons[3]!.trigger('click')
    await flushPromises()
    expect(wrapper.findAll('button')[3]!.find('img').attributes('src')).toBe('data:image/jpeg;base64,/9j/')
    await wrapper.findAll('button')[0]!.trigger('click')
    expect(shown).toEqual(['data:image/png;base64,iVBORw0KGgo='])
  })

  it('loads nothing until it is on screen and drops the images when it leaves', async () => {
    let report: ((entries: { isIntersecting: boolean }[]) => void) | null = null
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: (entries: { isIntersecting: boolean }[]) => void) {
          report = callback
        }
        observe() {}
        disconnect() {}
      },
    )
    const reads: string[] = []
    const pageHost = host({ a: 'data:image/png;base64,AA==' })
    const read = pageHost.client.readAttachment
    pageHost.client.readAttachment = async (feedbackId, id) => (reads.push(id), read(feedbackId, id))
    const wrapper = mount(FeedbackMessageImages, { props: { feedbackId: 'F', images: [{ id: 'a' }] }, global: { provide: { [FEEDBACK_HOST as symbol]: pageHost } } })
    await flushPromises()
    expect(reads).toEqual([])
    expect(wrapper.text()).toBe('加载中…')
    report!([{ isIntersecting: true }])
    await flushPromises()
    expect(wrapper.find('img').exists()).toBe(true)
    report!([{ isIntersecting: false }])
    await flushPromises()
    expect(wrapper.find('img').exists()).toBe(false)
    report!([{ isIntersecting: true }])
    await flushPromises()
    expect(reads).toEqual(['a', 'a'])
  })
})
