// Where a row menu goes: the date, reminder and repeat panels centred in the panel, the others beside
// the pointer or under the anchor button, kept inside the panel and the window.
export type MenuAnchor = { kind: 'point'; x: number; y: number } | { kind: 'rect'; left: number; top: number; right: number; bottom: number }

interface Rect {
  left: number
  top: number
  right: number
  bottom: number
  width: number
  height: number
}

export interface PlaceInput {
  anchor: MenuAnchor
  wide: boolean
  width: number
  height: number
  panel: Pick<Rect, 'left' | 'top' | 'right' | 'bottom'> | null
  window: { width: number; height: number }
  leftLimit?: number
}

export function placeMenu(input: PlaceInput): { left: number; top: number; width?: number; maxHeight?: number } {
  const win = input.window
  const frame = input.panel ?? { left: 0, top: 0, right: win.width, bottom: win.height }
  const inset = { left: frame.left + 6, top: frame.top + 6, right: frame.right - 6, bottom: frame.bottom - 6 }
  if (input.wide) {
    const narrow = inset.right - inset.left < 344
    const area = narrow ? { left: 6, top: 6, right: win.width - 6, bottom: win.height - 6 } : inset
    const width = Math.min(540, area.right - area.left)
    const maxHeight = area.bottom - area.top
    const height = Math.min(input.height, maxHeight)
    return { left: Math.round(area.left + (area.right - area.left - width) / 2), top: Math.round(area.top + (maxHeight - height) / 2), width, maxHeight }
  }
  const w = input.width
  const h = Math.min(input.height || 360, win.height - 16)
  let left: number
  let top: number
  if (input.anchor.kind === 'point') {
    const { x, y } = input.anchor
    left = x + 8 + w <= win.width - 8 ? x + 8 : x - w - 8
    top = y + 6 + h > win.height - 8 ? y - h - 6 : y + 6
  } else {
    left = input.anchor.left - w - 8
    top = input.anchor.bottom + 4 + h > win.height - 8 ? input.anchor.top - h - 4 : input.anchor.bottom + 4
  }
  const low = Math.max(8, input.leftLimit ?? 8, frame.left + 8)
  left = Math.max(low, Math.min(left, frame.right - 8 - w))
  top = Math.max(inset.top, Math.min(top, inset.bottom - h))
  return { left: Math.round(left), top: Math.round(top), maxHeight: inset.bottom - inset.top }
}
