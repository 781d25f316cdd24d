// What a step's hold-then-drag does the same wherever steps are listed: take the pointer, find the
// step under it, and reorder with the rows sliding into their new places.
import { nextTick } from 'vue'
import { rowTops, slideRows } from './flip'

export type StepTarget = { id: string; place: 'before' | 'after' }

const STEP = '[data-step-id]'
const keyOf = (el: HTMLElement) => el.dataset.stepId

export function armStepDrag(element: HTMLElement, pointerId: number): void {
  try {
    element.setPointerCapture(pointerId)
  } catch {
    // The pointer may already be gone.
  }
  document.documentElement.classList.add('todo-pointer-dragging')
}

export const disarmStepDrag = () => document.documentElement.classList.remove('todo-pointer-dragging')

// The step of `list` under the pointer and which half of it, never the dragged one nor a skipped one.
export function stepTargetAt(event: PointerEvent, list: Element | null | undefined, dragged: string, skip: (id: string) => boolean = () => false): StepTarget | null {
  const under = document.elementFromPoint(event.clientX, event.clientY)?.closest<HTMLElement>(STEP)
  const id = under?.dataset.stepId
  if (!under || !id || id === dragged || skip(id) || !list?.contains(under)) return null
  const box = under.getBoundingClientRect()
  return { id, place: event.clientY < box.top + box.height / 2 ? 'before' : 'after' }
}

export function reorderWithSlide(list: HTMLElement | null, reorder: () => void): void {
  const before = rowTops(list, STEP, keyOf)
  reorder()
  void nextTick(() => slideRows(list, STEP, keyOf, before))
}
