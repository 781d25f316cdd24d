import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { openFormatSurface, SURFACE_CLOSED, SURFACE_ELEMENT, SURFACE_LOAD_TIMEOUT, SURFACE_OPEN_FAILED_LOG, SURFACE_REFUSED, surfaceToken, type SurfaceHost } from './format-surface'
import NoteFormatToolbar from './NoteFormatToolbar.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.documentElement.removeAttribute('data-theme')
  document.body.innerHTML = ''
})

// A popup whose page shows its surface element after `readyAfter` polls (never when null).
function fakeHost(readyAfter: number | null, closeAfter: number | null = null) {
  const page = document.implementation.createHTMLDocument('便签格式')
  let polls = 0
  const popup = {
    closed: false,
    close: vi.fn(() => void (popup.closed = true)),
    addEventListener: vi.fn(),
    get document() {
      polls++
      if (closeAfter !== null && polls > closeAfter) popup.closed = true
      if (readyAfter !== null && polls > readyAfter && !page.getElementById(SURFACE_ELEMENT)) page.body.innerHTML = `<div id="${SURFACE_ELEMENT}"></div>`
      return page
    },
  }
  const host: SurfaceHost & { opened: string[]; shown: unknown[]; closed: string[] } = {
    opened: [],
    shown: [],
    closed: [],
    token: () => 'c0ffee00c0ffee00c0ffee00c0ffee00',
    open: (url, name, features) => (host.opened.push(url, name, features), popup as unknown as Window),
    show: async (token, placement) => void host.shown.push({ token, ...placement }),
    close: async (token) => void host.closed.push(token),
    page: document,
  }
  return { host, popup, page }
}

describe('the format surface', () => {
  it('opens a 280 px popup with a token, dresses it like the page and places it left of the toggle', async () => {
    document.documentElement.setAttribute('data-theme', 'dark')
    const { host, popup, page } = fakeHost(2)
    const surface = await openFormatSurface(96.4, host)
    expect(surface.token).toBe('c0ffee00c0ffee00c0ffee00c0ffee00')
    expect(host.opened).toEqual([`/note-format-surface.html?token=${surface.token}`, `format-surface-${surface.token}`, 'popup,width=280,height=97'])
    expect(page.documentElement.getAttribute('data-theme')).toBe('dark')
    document.documentElement.setAttribute('data-theme', 'light')
    await flushPromises()
    expect(page.documentElement.getAttribute('data-theme')).toBe('light')
    await surface.place({ left: 400, bottom: 60 }, 0, 90)
    expect(host.shown).toEqual([{ token: surface.token, left: 112, bottom: 60, width: 280, height: 90 }])
    await surface.close()
    expect(host.closed).toEqual([surface.token])
    expect(popup.close).toHaveBeenCalled()
  })

  it('makes its own place in the surface page, which holds nothing, once that page has loaded', async () => {
    vi.useFakeTimers()
    const { host, popup, page } = fakeHost(null)
    // The blank page a popup starts on, then the surface page.
    let polls = 0
    Object.defineProperty(popup, 'location', { get: () => ({ pathname: ++polls > 2 ? '/note-format-surface.html' : 'blank' }) })
    Object.defineProperty(page, 'readyState', { get: () => 'complete' })
    const opening = openFormatSurface(90, host)
    await vi.advanceTimersByTimeAsync(1000)
    const surface = await opening
    expect(page.querySelectorAll(`#${SURFACE_ELEMENT}`)).toHaveLength(1)
    expect(surface.target).toBe(page.getElementById(SURFACE_ELEMENT))
    expect(polls).toBe(3)
  })

  it.each([
    ['a page that never shows its element', null, null, SURFACE_LOAD_TIMEOUT],
    ['a popup closed while loading', null, 3, SURFACE_CLOSED],
  ])('gives up on %s and closes it', async (_name, readyAfter, closeAfter, message) => {
    vi.useFakeTimers()
    const { host, popup } = fakeHost(readyAfter, closeAfter)
    const opening = openFormatSurface(90, host).catch((error: Error) => error.message)
    await vi.advanceTimersByTimeAsync(3600)
    expect(await opening).toBe(message)
    expect(popup.closed).toBe(true)
    expect(host.closed).toHaveLength(1)
  })

  it.each([
    ['no token', ''],
    ['a short token', '?note-window=1&surfaceToken=abc'],
    ['a token of other characters', `?surfaceToken=${'g'.repeat(32)}`],
  ])('opens nothing with %s in the address', async (_name, search) => {
    const { host } = fakeHost(2)
    const open = vi.spyOn(host, 'open')
    host.token = () => surfaceToken(search)
    await expect(openFormatSurface(90, host)).rejects.toThrow(SURFACE_REFUSED)
    expect(open).not.toHaveBeenCalled()
  })

  it('shows the toolbar in the window after a popup the page may not open, and tries no popup again', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    window.history.replaceState(null, '', `?note-window=1&surfaceToken=${'a'.repeat(32)}`)
    wrapper = mount(NoteFormatToolbar, { props: { editor: null, noteId: 'n1', operations: { openInsert: vi.fn() }, formatSurface: true }, attachTo: document.body })
    await wrapper.find('.note-format-toggle').trigger('click')
    await flushPromises()
    expect(errors).toHaveBeenCalledWith(SURFACE_OPEN_FAILED_LOG, expect.any(Error))
    expect(document.querySelector('.note-format-toolbar:not(.is-surface)')).not.toBeNull()
    await wrapper.find('.note-format-toggle').trigger('click')
    await wrapper.find('.note-format-toggle').trigger('click')
    await flushPromises()
    expect(open).toHaveBeenCalledTimes(1)
    expect(document.querySelector('.note-format-toolbar')).not.toBeNull()
  })
})
