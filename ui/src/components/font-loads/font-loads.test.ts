import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { onFontLoads } from './font-loads'
import FitTagChips from '../../todo/labels/FitTagChips.vue'

// A font set whose `ready` stands for the forced layout that reading it causes.
function fakeFonts() {
  const fonts = new EventTarget() as EventTarget & { readyReads: number; ready: Promise<void> }
  fonts.readyReads = 0
  Object.defineProperty(fonts, 'ready', {
    get() {
      fonts.readyReads += 1
      return Promise.resolve()
    },
  })
  Object.defineProperty(document, 'fonts', { configurable: true, value: fonts })
  return fonts
}

afterEach(() => {
  delete (document as { fonts?: unknown }).fonts
  vi.restoreAllMocks()
})

describe('font loads', () => {
  it('runs at the end of each batch of loads until stopped, without reading the ready promise', () => {
    const fonts = fakeFonts()
    const run = vi.fn()
    const stop = onFontLoads(run)
    fonts.dispatchEvent(new Event('loadingdone'))
    fonts.dispatchEvent(new Event('loadingdone'))
    stop()
    fonts.dispatchEvent(new Event('loadingdone'))
    expect([run.mock.calls.length, fonts.readyReads]).toEqual([2, 0])
  })

  it('is a no-op where the page has no font set', () => {
    delete (document as { fonts?: unknown }).fonts
    expect(() => onFontLoads(() => {})()).not.toThrow()
  })

  it('lets tag chips mount without forcing a layout and fit again when the fonts arrive', async () => {
    const fonts = fakeFonts()
    const frames = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => (callback(0), 0))
    mount(FitTagChips, { props: { tags: [{ id: 't', name: '工作', color: '#f00' }] } })
    const scheduled = frames.mock.calls.length
    frames.mockClear()
    fonts.dispatchEvent(new Event('loadingdone'))
    expect([scheduled > 0, frames.mock.calls.length, fonts.readyReads]).toEqual([true, 1, 0])
  })
})
