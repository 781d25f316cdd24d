// The calculation offered at the end of a text control, and the words that announce it.
import { evaluateCalculation } from '../model/calculation'

export interface OfferTarget {
  value: string
  selectionStart: number | null
  selectionEnd: number | null
  readOnly?: boolean
  disabled?: boolean
  // Negative or absent: no limit.
  maxLength?: number
}

// "=" and the result when the caret sits collapsed at the very end and the result still fits, else null.
export function calculationOffer(target: OfferTarget, focused: boolean, composing: boolean, limitInCodePoints = false): string | null {
  if (!focused || composing || target.readOnly || target.disabled) return null
  const value = target.value ?? ''
  if (target.selectionStart !== value.length || target.selectionEnd !== value.length) return null
  const line = value.slice(value.lastIndexOf('\n') + 1)
  const result = evaluateCalculation(line)
  if (!result) return null
  const max = target.maxLength ?? -1
  const length = limitInCodePoints ? Array.from(value + result).length : (value + result).length
  if (max >= 0 && length > max) return null
  return result
}

export const offerAnnouncement = (offer: string) => `计算结果 ${offer.slice(1)}，按 Tab 补全；不补全则不保存结果。`

export const plainTab = (event: KeyboardEvent) => event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey && !event.isComposing

const GHOST_METRICS = ['font', 'lineHeight', 'letterSpacing', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft', 'borderTopWidth', 'borderRightWidth', 'borderBottomWidth', 'borderLeftWidth', 'borderRadius'] as const

// The ghost lies exactly over the control: its metrics, a transparent border, wrapping as the control wraps.
export function ghostBox(el: HTMLElement): Record<string, string> {
  const style = getComputedStyle(el)
  const box: Record<string, string> = {}
  for (const key of GHOST_METRICS) box[key] = style[key]
  const wraps = el instanceof HTMLTextAreaElement || el.getAttribute('aria-multiline') === 'true'
  return {
    ...box,
    position: 'absolute',
    left: `${el.offsetLeft}px`,
    top: `${el.offsetTop}px`,
    // The client width leaves out a scroll bar, so that the copy wraps where the control does.
    width: `${el.clientWidth + (parseFloat(style.borderLeftWidth) || 0) + (parseFloat(style.borderRightWidth) || 0)}px`,
    height: `${el.offsetHeight}px`,
    boxSizing: 'border-box',
    borderStyle: 'solid',
    borderColor: 'transparent',
    overflow: 'hidden',
    pointerEvents: 'none',
    whiteSpace: wraps ? 'pre-wrap' : 'pre',
    overflowWrap: wraps ? 'break-word' : 'normal',
  }
}

// The copy inside the ghost moves with the control's scroll.
export const ghostShift = (el: HTMLElement) => `translate(${-el.scrollLeft}px, ${-el.scrollTop}px)`
