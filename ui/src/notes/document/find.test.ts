import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import NoteFind from './NoteFind.vue'
import { findMatches, REVEAL_EVENT } from './find'

// A rich note with a folded section, a record of a timeline and text that must not count.
const NOTE = `
  <div class="rich-note-surface"><div class="ProseMirror rich-note-content">
    <h2>Plan alpha</h2>
    <div class="note-heading-hidden"><p id="folded">ALPHA inside the fold</p></div>
    <p>al</p><p>pha split over blocks</p>
    <p>two <strong>al</strong>pha marks and alphaalpha</p>
    <ul><li><p>list alpha</p></li></ul>
    <button>alpha button</button><span aria-hidden="true">alpha hidden</span>
    <div class="note-image">alpha picture</div><input value="alpha" />
  </div></div>
  <p class="timeline-entry-text">timeline alpha</p>`

let view: HTMLElement
let wrapper: VueWrapper | null = null

beforeEach(() => {
  view = document.createElement('div')
  view.innerHTML = NOTE
  document.body.appendChild(view)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

const texts = (query: string) => findMatches(view, query, 'en').map((m) => m.range.toString())

describe('matches in a note', () => {
  it('counts folded text, never crosses blocks, skips controls, pictures and hidden text, and matches without case', () => {
    expect(texts('alpha')).toEqual(['alpha', 'ALPHA', 'alpha', 'alpha', 'alpha', 'alpha', 'alpha'])
    expect(texts('ALPHAALPHA')).toEqual(['alphaalpha'])
    expect(texts('alp')).toHaveLength(7)
    expect(texts('nothing')).toEqual([])
    expect(texts('')).toEqual([])
  })

  it('finds the text of a record still shown as static markup', () => {
    view.insertAdjacentHTML('beforeend', '<div class="timeline-record-static"><p><strong>static</strong> alpha record</p></div>')
    expect(findMatches(view, 'alpha record', 'en').map((m) => m.range.toString())).toEqual(['alpha record'])
  })

  it('joins the pieces of one block, so a match spans marks', () => {
    const [, , spanning] = findMatches(view, 'alpha', 'en')
    expect(spanning!.range.startContainer.textContent).toBe('al')
    expect(spanning!.range.endContainer.textContent).toBe('pha marks and alphaalpha')
  })
})

function installHighlights() {
  const registry = new Map<string, { ranges: Range[]; priority: number }>()
  class Highlight {
    ranges: Range[]
    priority = 0
    constructor(...ranges: Range[]) {
      this.ranges = ranges
    }
  }
  vi.stubGlobal('Highlight', Highlight)
  vi.stubGlobal('CSS', { highlights: registry })
  return registry
}

async function openBar(): Promise<VueWrapper> {
  wrapper = mount(NoteFind, { props: { view, keyword: '' }, attachTo: view })
  await nextTick()
  return wrapper
}
const count = () => wrapper!.get('.note-find-count').text()
async function type(value: string) {
  await wrapper!.get('input').setValue(value)
  await nextTick()
}
const press = (key: string, shiftKey = false) => wrapper!.get('input').trigger('keydown', { key, shiftKey })

describe('the find bar', () => {
  it('steps with Enter and Shift+Enter, wrapping, and paints the current match apart', async () => {
    const registry = installHighlights()
    await openBar()
    expect(count()).toBe('0/0')
    await type('alpha')
    expect(count()).toBe('1/7')
    expect(registry.get('note-find')!.ranges).toHaveLength(7)
    expect(registry.get('note-find-current')!.priority).toBe(1)
    await press('Enter', true)
    expect(count()).toBe('7/7')
    await press('Enter')
    expect(count()).toBe('1/7')
    await type('zzz')
    expect(count()).toBe('0/0')
  })

  it('asks the editor to unfold a folded match when it becomes current', async () => {
    installHighlights()
    const reveals: Element[] = []
    view.addEventListener(REVEAL_EVENT, (event) => reveals.push((event as CustomEvent).detail.element))
    await openBar()
    await type('alpha')
    expect(reveals).toEqual([])
    await press('Enter')
    expect(reveals).toEqual([view.querySelector('#folded')])
  })

  it('removes every highlight on Escape and leaves the note exactly as it was', async () => {
    const before = view.querySelector('.ProseMirror')!.innerHTML
    const registry = installHighlights()
    await openBar()
    await type('alpha')
    await press('Enter')
    await press('Escape')
    expect(wrapper!.emitted('close')).toHaveLength(1)
    expect([...registry.keys()]).toEqual([])
    expect(view.querySelector('.ProseMirror')!.innerHTML).toBe(before)
  })

  it('draws boxes outside the editor where the engine has no highlight registry, and clears them', async () => {
    const before = view.querySelector('.ProseMirror')!.innerHTML
    const rect = { left: 10, top: 20, width: 30, height: 12, right: 40, bottom: 32, x: 10, y: 20 }
    const below = { ...rect, top: 900, bottom: 912, y: 900 }
    const spy = vi.spyOn(Range.prototype, 'getClientRects').mockReturnValue([rect, below] as unknown as DOMRectList)
    // The layer covers 400 × 400 px: a box below it is not drawn.
    const layerBox = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, right: 400, bottom: 400, width: 400, height: 400, x: 0, y: 0 } as DOMRect)
    await openBar()
    await type('alpha')
    const layer = view.querySelector('.note-find-layer')!
    expect(layer.querySelectorAll('.note-find-box')).toHaveLength(7)
    expect(layer.querySelectorAll('.note-find-box.is-current')).toHaveLength(1)
    expect(view.querySelector('.ProseMirror')!.innerHTML).toBe(before)
    await press('Escape')
    expect(layer.querySelectorAll('.note-find-box')).toHaveLength(0)
    spy.mockRestore()
    layerBox.mockRestore()
  })

  it('draws no box for a match whose text is laid out nowhere, and never asks for its boxes', async () => {
    view.insertAdjacentHTML('beforeend', '<div class="note-find-undrawn"><div class="timeline-chunk-text"><p id="far">far alpha</p></div></div>')
    const rect = { left: 10, top: 20, width: 30, height: 12, right: 40, bottom: 32, x: 10, y: 20 }
    const asked: Node[] = []
    const spy = vi.spyOn(Range.prototype, 'getClientRects').mockImplementation(function (this: Range) {
      asked.push(this.startContainer)
      return [rect] as unknown as DOMRectList
    })
    const layerBox = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, right: 400, bottom: 400, width: 400, height: 400, x: 0, y: 0 } as DOMRect)
    await openBar()
    await type('alpha')
    expect(wrapper!.get('.note-find-count').text()).toBe('1/8')
    expect(view.querySelectorAll('.note-find-layer .note-find-box')).toHaveLength(7)
    expect(asked.some((node) => view.querySelector('#far')!.contains(node))).toBe(false)
    spy.mockRestore()
    layerBox.mockRestore()
  })

  it('searches again when the text changes and on its delayed passes after opening', async () => {
    vi.useFakeTimers()
    installHighlights()
    wrapper = mount(NoteFind, { props: { view, keyword: 'alpha' }, attachTo: view })
    await nextTick()
    expect(count()).toBe('1/7')
    view.querySelector('.timeline-entry-text')!.textContent = 'no match now'
    vi.advanceTimersByTime(800)
    await nextTick()
    expect(count()).toBe('1/6')
  })
})
