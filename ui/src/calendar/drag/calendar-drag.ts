// Dragging a calendar card to another day or next to another card: a press arms after 250 ms, moving
// more than 6 px before that leaves it a click; while dragging a ghost follows the pointer, the day under
// it is the target, and resting on "下一期间"/"上一期间" turns the page. The result is one command.
import { shallowRef } from 'vue'
import { createPressDrag } from '../../todo/row/press-drag'
import type { TodoRecord } from '../../model/records'
import { compatiblePair, type SortContext } from './move-rules'

export const HOLD_MS = 250
export const FLIP_MS = 650
export const CLICK_SUPPRESS_MS = 350
const SLOP = 6
const EDGE = 20
const SCROLL_STEP = 6
export const SPECIAL_PREFIX = 'special:'

export interface DragItem {
  key: string
  todo: TodoRecord
  stepId: string | null
  isDone: boolean
  external?: boolean
}

export interface DragPress {
  day: string
  pointerId: number
  clientX: number
  clientY: number
  owner: HTMLElement
}

export interface DropTarget {
  day: string
  targetId: string | null
  placement: 'before' | 'after'
  valid: boolean
}

export interface MoveCommand {
  kind: 'move'
  todoId: string
  stepId?: string
  day: string
  fromDay: string | null
  targetId: string | null
  placement: 'before' | 'after'
  carryPast: boolean
}

export interface DragHost {
  readOnly(): boolean
  item(key: string): DragItem | undefined
  sort(): SortContext
  carryPast(): boolean
  send(command: Record<string, unknown>): void
  // A move to another day of this to-do (or of its step) asks first; the host shows the question.
  asks(todo: TodoRecord, stepId: string | null): boolean
  confirm(command: MoveCommand, todo: TodoRecord, stepId: string | null): void
  flip(direction: -1 | 1): void
  movedAway(): void
  // A valid drop is about to be sent (or asked about); `away` when it goes to another day.
  dropped?(away: boolean): void
  select(key: string, day: string | null): void
  hitTest?(x: number, y: number): Element | null
  frame?(run: () => void): unknown
  cancelFrame?(handle: unknown): void
}

interface Session {
  key: string
  day: string
  pointerId: number
  x: number
  y: number
  owner: HTMLElement
}

const dayOf = (el: Element | null) => {
  const holder = el?.closest<HTMLElement>('[data-day], [data-group]')
  return holder ? { key: holder.dataset.day ?? `${SPECIAL_PREFIX}${holder.dataset.group}`, holder } : null
}

export function createCalendarDrag(host: DragHost) {
  const arming = shallowRef<string | null>(null)
  const dragging = shallowRef<string | null>(null)
  const target = shallowRef<DropTarget | null>(null)
  const suppressClicks = shallowRef(false)
  const dragThrough = shallowRef(false)
  let session: Session | null = null
  let ghost: HTMLElement | null = null
  let ghostAt = { left: 0, top: 0 }
  let pointer = { x: 0, y: 0 }
  let frameHandle: unknown = null
  let flipTimer: ReturnType<typeof setTimeout> | undefined
  let flipOn: Element | null = null
  let suppressTimer: ReturnType<typeof setTimeout> | undefined
  const frame = host.frame ?? ((run: () => void) => requestAnimationFrame(run))
  const cancelFrame = host.cancelFrame ?? ((handle: unknown) => cancelAnimationFrame(handle as number))
  const hit = (x: number, y: number) => (host.hitTest ? host.hitTest(x, y) : document.elementFromPoint(x, y))

  const press = createPressDrag({ holdMs: HOLD_MS, slop: SLOP + 1e-9, onArm: () => start(), onCancel: () => cancel() })

  function listen(on: boolean) {
    if (on) {
      window.addEventListener('pointermove', onMove, true)
      window.addEventListener('pointerup', onUp, true)
      window.addEventListener('pointercancel', cancel, true)
      window.addEventListener('keydown', onKey, true)
      window.addEventListener('blur', cancel)
    } else {
      window.removeEventListener('pointermove', onMove, true)
      window.removeEventListener('pointerup', onUp, true)
      window.removeEventListener('pointercancel', cancel, true)
      window.removeEventListener('keydown', onKey, true)
      window.removeEventListener('blur', cancel)
    }
  }

  function begin(key: string, event: DragPress) {
    if (host.readOnly() || !event.day) return
    cancel()
    const item = host.item(key)
    if (!item || item.external) return
    session = { key, day: event.day, pointerId: event.pointerId, x: event.clientX, y: event.clientY, owner: event.owner }
    host.select(key, event.day.startsWith(SPECIAL_PREFIX) ? null : event.day)
    arming.value = key
    pointer = { x: event.clientX, y: event.clientY }
    listen(true)
    press.press(event.pointerId, event.clientX, event.clientY)
  }

  function start() {
    if (!session) return
    arming.value = null
    dragging.value = session.key
    const rect = session.owner.getBoundingClientRect()
    ghost = session.owner.cloneNode(true) as HTMLElement
    ghostAt = { left: rect.left, top: rect.top }
    Object.assign(ghost.style, { position: 'fixed', left: `${rect.left}px`, top: `${rect.top}px`, width: `${rect.width}px`, height: `${rect.height}px`, zIndex: '10000', opacity: '0.95', pointerEvents: 'none', margin: '0' })
    ghost.classList.add('calendar-drag-ghost')
    document.body.appendChild(ghost)
    suppressClicks.value = true
    try {
      session.owner.setPointerCapture?.(session.pointerId)
    } catch {
      // The pointer may already be gone; the window's listeners still follow it.
    }
    document.documentElement.classList.add('todo-pointer-dragging')
    tick()
  }

  function tick() {
    frameHandle = frame(() => {
      frameHandle = null
      if (!session || dragging.value === null) return
      step()
      tick()
    })
  }

  function scrollUnder(el: Element | null) {
    const scroller = el?.closest<HTMLElement>('.calendar-day, .calendar-drawer-content, .calendar-grid')
    if (!scroller) return
    const rect = scroller.getBoundingClientRect()
    if (pointer.y - rect.top < EDGE) scroller.scrollTop -= SCROLL_STEP
    else if (rect.bottom - pointer.y < EDGE) scroller.scrollTop += SCROLL_STEP
  }

  function restOnPeriod(el: Element | null) {
    const button = el?.closest('[aria-label="上一期间"], [aria-label="下一期间"]') ?? null
    if (button === flipOn) return
    clearTimeout(flipTimer)
    flipOn = button
    if (!button) return
    const direction = button.getAttribute('aria-label') === '下一期间' ? 1 : -1
    const again = () => {
      flipTimer = setTimeout(() => {
        if (flipOn !== button || !session) return
        host.flip(direction)
        again()
      }, FLIP_MS)
    }
    again()
  }

  function step() {
    if (!session) return
    if (ghost) ghost.style.transform = `translate(${pointer.x - session.x}px, ${pointer.y - session.y}px)`
    const drawer = document.querySelector('.calendar-drawer')
    if (drawer) {
      const r = drawer.getBoundingClientRect()
      dragThrough.value = pointer.x < r.left || pointer.x > r.right || pointer.y < r.top || pointer.y > r.bottom
    }
    const el = hit(pointer.x, pointer.y)
    scrollUnder(el)
    restOnPeriod(el)
    target.value = targetAt(el)
  }

  function targetAt(el: Element | null): DropTarget | null {
    if (!session) return null
    const place = dayOf(el)
    if (!place) return null
    const dragged = host.item(session.key)
    const cards = [...place.holder.querySelectorAll<HTMLElement>('[data-item-key]')].filter((card) => card !== ghost && !ghost?.contains(card))
    const under = el?.closest<HTMLElement>('[data-item-key]')
    let card = under && cards.includes(under) ? under : null
    if (!card) card = cards.find((c) => c.dataset.itemKey !== session!.key && c.getBoundingClientRect().bottom > pointer.y) ?? cards[cards.length - 1] ?? null
    const other = card ? host.item(card.dataset.itemKey!) : undefined
    const rect = card?.getBoundingClientRect()
    const placement: 'before' | 'after' = rect && pointer.y < rect.top + rect.height / 2 ? 'before' : 'after'
    const pairs = !!dragged && !!other && !dragged.stepId && !other.stepId && !other.external && dragged.isDone === other.isDone && compatiblePair(dragged.todo, other.todo, host.sort())
    const special = place.key.startsWith(SPECIAL_PREFIX)
    if (!special && place.key !== session.day) {
      return { day: place.key, targetId: pairs ? other!.todo.id : null, placement, valid: !!dragged && !dragged.isDone }
    }
    const valid = place.key === session.day && pairs && other!.key !== session.key
    return { day: place.key, targetId: valid ? other!.todo.id : null, placement, valid }
  }

  function onMove(event: PointerEvent) {
    if (!session || event.pointerId !== session.pointerId) return
    pointer = { x: event.clientX, y: event.clientY }
    press.move(event.pointerId, event.clientX, event.clientY)
  }

  function onUp(event: PointerEvent) {
    if (!session || event.pointerId !== session.pointerId) return
    if (dragging.value === null) return cancel()
    pointer = { x: event.clientX, y: event.clientY }
    step()
    const drop = target.value
    const from = session
    const item = host.item(from.key)
    cancel()
    suppress()
    if (!drop?.valid || !item) return
    host.dropped?.(drop.day !== from.day)
    if (drop.day.startsWith(SPECIAL_PREFIX)) {
      host.send({ kind: 'reorder-special', list: drop.day.slice(SPECIAL_PREFIX.length), todoId: item.todo.id, targetId: drop.targetId, placement: drop.placement })
      return
    }
    const command: MoveCommand = {
      kind: 'move',
      todoId: item.todo.id,
      ...(item.stepId ? { stepId: item.stepId } : {}),
      day: drop.day,
      fromDay: from.day.startsWith(SPECIAL_PREFIX) ? null : from.day,
      targetId: drop.targetId,
      placement: drop.placement,
      carryPast: host.carryPast(),
    }
    const away = drop.day !== from.day
    if (away) host.movedAway()
    if (away && host.asks(item.todo, item.stepId)) host.confirm(command, item.todo, item.stepId)
    else host.send({ ...command })
  }

  function onKey(event: KeyboardEvent) {
    if (event.key !== 'Escape' || !session) return
    event.preventDefault()
    event.stopPropagation()
    cancel()
  }

  function suppress() {
    suppressClicks.value = true
    clearTimeout(suppressTimer)
    suppressTimer = setTimeout(() => (suppressClicks.value = false), CLICK_SUPPRESS_MS)
  }

  function cancel() {
    const was = session
    const dragged = dragging.value !== null
    session = null
    press.end()
    listen(false)
    if (frameHandle !== null) cancelFrame(frameHandle)
    frameHandle = null
    clearTimeout(flipTimer)
    flipOn = null
    ghost?.remove()
    ghost = null
    if (was && dragged) {
      try {
        was.owner.releasePointerCapture?.(was.pointerId)
      } catch {
        // Released already.
      }
    }
    document.documentElement.classList.remove('todo-pointer-dragging')
    arming.value = null
    dragging.value = null
    target.value = null
    dragThrough.value = false
    if (dragged) suppress()
  }

  // Alt+ArrowUp/ArrowDown: next to the previous or next compatible item of the same list.
  function keyMove(key: string, direction: 'ArrowUp' | 'ArrowDown', list: readonly DragItem[], day: string) {
    if (host.readOnly()) return
    const item = host.item(key)
    if (!item || item.external || item.stepId) return
    const at = list.findIndex((entry) => entry.key === key)
    if (at < 0) return
    const sort = host.sort()
    const fits = (entry: DragItem) => !entry.external && !entry.stepId && entry.isDone === item.isDone && compatiblePair(item.todo, entry.todo, sort)
    const up = direction === 'ArrowUp'
    let other: DragItem | undefined
    for (let i = at + (up ? -1 : 1); i >= 0 && i < list.length; i += up ? -1 : 1) {
      if (fits(list[i]!)) {
        other = list[i]
        break
      }
    }
    if (!other) return
    const placement = up ? 'before' : 'after'
    if (day.startsWith(SPECIAL_PREFIX)) host.send({ kind: 'reorder-special', list: day.slice(SPECIAL_PREFIX.length), todoId: item.todo.id, targetId: other.todo.id, placement })
    else host.send({ kind: 'move', todoId: item.todo.id, day, fromDay: day, targetId: other.todo.id, placement, carryPast: host.carryPast() })
  }

  return {
    arming,
    dragging,
    target,
    suppressClicks,
    dragThrough,
    begin,
    cancel,
    keyMove,
    active: () => session !== null,
    dispose() {
      cancel()
      clearTimeout(suppressTimer)
    },
  }
}

export type CalendarDrag = ReturnType<typeof createCalendarDrag>
