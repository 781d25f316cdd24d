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
