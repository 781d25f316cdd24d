// Attaches the calculation offer to any text control: a ghost after the typed text, a polite status,
// and Tab to take it.
import type { Directive } from 'vue'
import { calculationOffer, ghostBox, ghostShift, offerAnnouncement, plainTab } from './math-offer'

interface TextControl extends HTMLElement {
  value: string
  selectionStart: number | null
  selectionEnd: number | null
  readOnly: boolean
  disabled: boolean
  maxLength: number
  setSelectionRange(start: number, end: number): void
}

interface Attached {
  ghost: HTMLElement
  status: HTMLElement
  describedBy: string | null
  offer: string | null
  composing: boolean
  refresh: () => void
  detach: () => void
}

const attached = new WeakMap<HTMLElement, Attached>()
let running = 0

const REFRESH_EVENTS = ['input', 'focus', 'blur', 'select', 'keyup', 'click', 'scroll', 'math-completion-sync'] as const

function attach(el: TextControl): void {
  const ghost = document.createElement('div')
  ghost.className = 'editor-math-ghost'
  ghost.setAttribute('aria-hidden', 'true')
  ghost.hidden = true
  const status = document.createElement('div')
  status.className = 'editor-math-status'
  status.setAttribute('role', 'status')
  status.setAttribute('aria-live', 'polite')
  status.id = `editor-math-hint-${++running}`
  el.after(ghost, status)
  const state: Attached = { ghost, status, describedBy: el.getAttribute('aria-describedby'), offer: null, composing: false, refresh: () => {}, detach: () => {} }

  const restoreDescribedBy = () => {
    if (state.describedBy === null) el.removeAttribute('aria-describedby')
    else el.setAttribute('aria-describedby', state.describedBy)
  }
  const draw = (offer: string) => {
    Object.assign(ghost.style, ghostBox(el))
    ghost.replaceChildren()
    const inner = document.createElement('div')
    inner.style.transform = ghostShift(el)
    const copy = document.createElement('span')
    copy.style.visibility = 'hidden'
    copy.textContent = el.value
    const result = document.createElement('span')
    result.className = 'editor-math-result'
    result.textContent = `${offer}  Tab`
    inner.append(copy, result)
    ghost.append(inner)
    ghost.hidden = false
  }
  state.refresh = () => {
    state.offer = null
    ghost.hidden = true
    ghost.replaceChildren()
    status.textContent = ''
    restoreDescribedBy()
    const active = document.activeElement
    const focused = !!active && (active === el || el.contains(active))
    const offer = calculationOffer(el, focused, state.composing)
    if (!offer) return
    state.offer = offer
    status.textContent = offerAnnouncement(offer)
    el.setAttribute('aria-describedby', [state.describedBy, status.id].filter(Boolean).join(' '))
    draw(offer)
  }
  const onCompositionStart = () => {
    state.composing = true
    state.refresh()
  }
  const onCompositionEnd = () => {
    state.composing = false
    state.refresh()
  }
  const onKeydown = (event: KeyboardEvent) => {
    state.refresh()
    if (!plainTab(event) || state.composing || !state.offer) return
    event.preventDefault()
    event.stopImmediatePropagation()
    el.value = el.value + state.offer
    el.setSelectionRange(el.value.length, el.value.length)
    el.dispatchEvent(new Event('input', { bubbles: true }))
    state.refresh()
  }
  for (const name of REFRESH_EVENTS) el.addEventListener(name, state.refresh)
  el.addEventListener('compositionstart', onCompositionStart)
  el.addEventListener('compositionend', onCompositionEnd)
  el.addEventListener('keydown', onKeydown, true)
  const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(() => state.refresh()) : null
  resize?.observe(el)
  state.detach = () => {
    for (const name of REFRESH_EVENTS) el.removeEventListener(name, state.refresh)
    el.removeEventListener('compositionstart', onCompositionStart)
    el.removeEventListener('compositionend', onCompositionEnd)
    el.removeEventListener('keydown', onKeydown, true)
    resize?.disconnect()
    ghost.remove()
    status.remove()
    restoreDescribedBy()
  }
  attached.set(el, state)
}

export const MathCompletionDirective: Directive<HTMLElement> = {
  mounted(el) {
    attach(el as TextControl)
  },
  updated(el) {
    el.dispatchEvent(new Event('math-completion-sync'))
  },
  beforeUnmount(el) {
    attached.get(el)?.detach()
    attached.delete(el)
  },
}

export default MathCompletionDirective
