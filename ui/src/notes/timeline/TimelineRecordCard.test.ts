import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import type { TimelineRecord } from '../../model/rich-note/timeline'
import { createTestStore, releaseTestStores } from '../../stores/app/testing'
import RichNoteEditor from '../editor/RichNoteEditor.vue'
import TimelineRecordCard from './TimelineRecordCard.vue'

// The page's observer, driven by the test.
const observed: Element[] = []
let report: ((entries: { target: Element; isIntersecting: boolean }[]) => void) | null = null
vi.stubGlobal(
  'IntersectionObserver',
  class {
    constructor(callback: typeof report) {
      report = callback
    }
    observe(element: Element) {
      observed.push(element)
    }
    unobserve(element: Element) {
      observed.splice(observed.indexOf(element), 1)
    }
    disconnect() {}
  },
)

const wrappers: VueWrapper[] = []
afterEach(() => {
  for (const w of wrappers.splice(0)) w.unmount()
  releaseTestStores()
  document.body.innerHTML = ''
})

const picture = 'c'.repeat(32)
const record = (id: string): TimelineRecord => ({
  id,
  text: '<b>记录</b>',
  createdAt: '2026-03-10T08:00:00',
  richContent: `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '<b>记录</b>', marks: [{ type: 'bold' }] }, { type: 'noteImage', attrs: { attachmentId: picture, width: 96 } }] }] })}`,
  richContentMode: 'body',
} as TimelineRecord)

function card(id: string) {
  createTestStore()
  const w = mount(TimelineRecordCard, {
    props: { noteId: 'n1', record: record(id), flat: false, archiveOnly: false, readOnly: false, associationsOf: () => [], references: null, marked: false },
    attachTo: document.body,
    global: { plugins: [getActivePinia()!] },
  })
  wrappers.push(w)
  return w
}

describe('a formatted record', () => {
  it('shows static markup until it nears the view or the pointer reaches it, then its editor', async () => {
    const far = card('r1')
    const near = card('r2')
    for (const w of [far, near]) {
      const body = w.get('.timeline-record-static')
      expect(body.find('strong').text()).toBe('<b>记录</b>')
      expect(body.get('img').attributes('src')).toBe(`http://note-image.localhost/${picture}`)
      expect(w.findComponent(RichNoteEditor).exists()).toBe(false)
    }
    report!([{ target: near.element, isIntersecting: true }])
    await flushPromises()
    expect(near.findComponent(RichNoteEditor).exists()).toBe(true)
    expect(near.find('.timeline-record-static').exists()).toBe(false)
    expect(observed).toEqual([far.element])
    await far.trigger('pointerenter')
    await flushPromises()
    expect(far.findComponent(RichNoteEditor).exists()).toBe(true)
    expect(observed).toEqual([])
  })
})
