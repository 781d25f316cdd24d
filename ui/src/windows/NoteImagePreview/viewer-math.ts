// The picture viewer's arithmetic: canvas resolution, fit, zoom and pan limits. Sizes in CSS pixels
// unless named otherwise.

export const MIN_SCALE = 0.1
export const MAX_SCALE = 8
export const FIT_MARGIN = 32
export const ZOOM_STEP = 1.2
export const LOAD_TIMEOUT_MS = 8000
const MAX_CANVAS_PIXELS = 4_000_000
const MAX_SIDE = 12000
const MAX_AREA = 24_000_000

export interface Size {
  width: number
  height: number
}

export interface Offset {
  x: number
  y: number
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value))

// At most 2 device pixels per CSS pixel and at most four million canvas pixels.
export function pixelRatio(devicePixelRatio: number | undefined, stage: Size): number {
  const device = devicePixelRatio || 1
  const area = stage.width * stage.height
  return Math.min(device, 2, area > 0 ? Math.sqrt(MAX_CANVAS_PIXELS / area) : Infinity)
}

export function canvasPixels(stage: Size, ratio: number): Size {
  return {
    width: Math.max(1, Math.round(stage.width * ratio)),
    height: Math.max(1, Math.round(stage.height * ratio)),
  }
}

// Never enlarges: a small picture is shown at its own size.
export function fitScale(stage: Size, natural: Size): number {
  return Math.min(
    1,
    Math.max(1, stage.width - FIT_MARGIN) / natural.width,
    Math.max(1, stage.height - FIT_MARGIN) / natural.height,
  )
}

export const clampScale = (scale: number) => clamp(scale, MIN_SCALE, MAX_SCALE)

export function wheelScale(scale: number, deltaY: number): number {
  return clampScale(scale * Math.exp(-clamp(deltaY, -100, 100) * 0.002))
}

export function panLimit(natural: Size, scale: number, stage: Size): Offset {
  return {
    x: Math.max(0, (natural.width * scale - stage.width) / 2 + FIT_MARGIN),
    y: Math.max(0, (natural.height * scale - stage.height) / 2 + FIT_MARGIN),
  }
}

export function clampPan(offset: Offset, limit: Offset): Offset {
  return { x: clamp(offset.x, -limit.x, limit.x), y: clamp(offset.y, -limit.y, limit.y) }
}

export const zoomText = (scale: number) => `${Math.round(scale * 100)}%`

// A picture too big to decode and draw safely.
export function pictureTooLarge(natural: Size): boolean {
  return (
    natural.width === 0 ||
    natural.width > MAX_SIDE ||
    natural.height > MAX_SIDE ||
    natural.width * natural.height > MAX_AREA
  )
}

// The part of the picture inside the stage: source rectangle in picture pixels, target in CSS pixels.
export interface VisiblePart {
  source: { x: number; y: number; width: number; height: number }
  target: { x: number; y: number; width: number; height: number }
}

export function visiblePart(stage: Size, natural: Size, scale: number, offset: Offset): VisiblePart | null {
  const width = natural.width * scale
  const height = natural.height * scale
  const left = (stage.width - width) / 2 + offset.x
  const top = (stage.height - height) / 2 + offset.y
  const x0 = Math.max(0, left)
  const y0 = Math.max(0, top)
  const x1 = Math.min(stage.width, left + width)
  const y1 = Math.min(stage.height, top + height)
  if (x1 <= x0 || y1 <= y0) return null
  return {
    source: { x: (x0 - left) / scale, y: (y0 - top) / scale, width: (x1 - x0) / scale, height: (y1 - y0) / scale },
    target: { x: x0, y: y0, width: x1 - x0, height: y1 - y0 },
  }
}
