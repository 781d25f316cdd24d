// Where the format toolbar and its palettes go: beside the toggle when there is room on its left,
// else the area's width below it; palettes on the side with more room.

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

export const TOOLBAR_WIDTH = 280
const GAP = 8
const ROOM_LEFT = 150

export interface ToolbarPlacement {
  left: number
  top: number
  width: number
  maxHeight: number | null
  beside: boolean
}

// The panel inset by 8 px, clipped to the window inset by 8 px.
export function usableArea(panel: Box, windowWidth: number, windowHeight: number): Box {
  return {
    left: Math.max(panel.left + GAP, GAP),
    top: Math.max(panel.top + GAP, GAP),
    right: Math.min(panel.right - GAP, windowWidth - GAP),
    bottom: Math.min(panel.bottom - GAP, windowHeight - GAP),
  }
}

export function toolbarPlacement(toggle: Box, area: Box, toolbarHeight: number): ToolbarPlacement {
  const room = toggle.left - GAP - area.left
  const beside = room >= ROOM_LEFT
  const width = beside ? Math.min(TOOLBAR_WIDTH, room) : Math.min(TOOLBAR_WIDTH, Math.max(0, area.right - area.left))
  const left = beside ? toggle.left - GAP - width : area.right - width
  const above = toggle.bottom - toolbarHeight
  if (beside && above >= GAP) return { left, top: above, width, maxHeight: null, beside }
  const top = toggle.bottom + 6
  return { left, top, width, maxHeight: Math.max(0, area.bottom - top), beside }
}

export type PaletteKind = 'heading' | 'size' | 'color' | 'highlight' | 'link'

export interface PalettePlacement {
  left: number
  top: number
  width: number
  maxHeight: number
}

export function palettePlacement(kind: PaletteKind, reference: Box, paletteHeight: number, windowWidth: number, windowHeight: number, inHeader: boolean): PalettePlacement {
  const width = Math.min(windowWidth - 16, kind === 'color' || kind === 'highlight' ? 240 : kind === 'link' ? 260 : 160)
  const spaceAbove = reference.top - 14
  const spaceBelow = windowHeight - reference.bottom - 14
  const below = inHeader && spaceAbove < paletteHeight && spaceBelow > spaceAbove
  const maxHeight = Math.max(0, below ? spaceBelow : spaceAbove)
  const height = Math.min(paletteHeight, maxHeight)
  const top = below ? reference.bottom + 6 : reference.top - 6 - height
  const left = Math.min(Math.max(GAP, reference.right - width), windowWidth - GAP - width)
  return { left, top: Math.min(Math.max(GAP, top), windowHeight - GAP - height), width, maxHeight }
}
