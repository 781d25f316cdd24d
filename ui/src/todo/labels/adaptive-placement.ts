// Whether a schedule label sits inline beside its row's title or below it: the label's text width is
// measured on a canvas and compared with the room the title leaves.
export const ROW_SELECTOR = '.todo-item, .quadrant-item, .calendar-task'
export const TITLE_SELECTOR = '.todo-title'
export const QUADRANT_ROW_SELECTOR = '.quadrant-item'
export const QUADRANT_BOARD_SELECTOR = '.quadrant-board'
export const READING_LAYOUT_EVENT = 'tivelark-reading-layout'

const CACHE_LIMIT = 800
const widths = new Map<string, number>()
let canvas: HTMLCanvasElement | null = null

export function measureTextWidth(text: string, font: string): number {
  const key = `${font}\n${text}`
  const known = widths.get(key)
  if (known !== undefined) return known
  canvas ??= document.createElement('canvas')
  const context = canvas.getContext?.('2d') ?? null
  let width = text.length * 7
  if (context) {
    context.font = font
    width = context.measureText(text).width
  }
  if (widths.size >= CACHE_LIMIT) widths.clear()
  widths.set(key, width)
  return width
}

export interface PlacementInput {
  available: number
  labelWidth: number
  inlineNow: boolean
  quadrant: boolean
}

export function fitsInline({ available, labelWidth, inlineNow, quadrant }: PlacementInput): boolean {
  const hysteresis = inlineNow ? 0 : 6
  const share = quadrant ? 0.8 : 0.65
  const minimumTitle = quadrant ? 30 : 64
  const gap = quadrant ? 6 : 16
  return labelWidth + hysteresis <= share * available && available >= minimumTitle + labelWidth + gap + hysteresis
}

// Labels of one quadrant board decide together: inline only when every one fits.
export interface GroupMember {
  fits: boolean
  apply(inline: boolean): void
}
const groups = new WeakMap<Element, Set<GroupMember>>()

export function joinGroup(board: Element, member: GroupMember): () => void {
  let members = groups.get(board)
  if (!members) groups.set(board, (members = new Set()))
  members.add(member)
  return () => {
    members!.delete(member)
    settleGroup(board)
  }
}

export function settleGroup(board: Element): void {
  const members = [...(groups.get(board) ?? [])]
  const inline = members.length > 0 && members.every((member) => member.fits)
  for (const member of members) member.apply(inline)
}
