// How wide a picture's frame is, and where resizing stops. Widths are CSS pixels before the reading unit.
export const MIN_IMAGE_WIDTH = 96
const MAX_FIRST_WIDTH = 300
const UNKNOWN_NATURAL_WIDTH = 220

export interface ImageWidthAttrs {
  width?: unknown
  naturalWidth?: unknown
  status?: unknown
}

const positive = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null)

export function imageFrameWidth(attrs: ImageWidthAttrs): number {
  const width = positive(attrs.width)
  if (width !== null) return width
  if (attrs.status === 'uploading') return MIN_IMAGE_WIDTH
  return Math.min(Math.max(MIN_IMAGE_WIDTH, positive(attrs.naturalWidth) ?? UNKNOWN_NATURAL_WIDTH), MAX_FIRST_WIDTH)
}

// The frame width while dragging the handle, in page pixels.
export const resizedFrameWidth = (startWidth: number, movement: number, editorWidth: number, readingUnit: number) =>
  Math.min(editorWidth, Math.max(MIN_IMAGE_WIDTH * readingUnit, startWidth + movement))

export const storedImageWidth = (frameWidth: number, readingUnit: number) => Math.round(frameWidth / (readingUnit > 0 ? readingUnit : 1))

// A freshly stored picture first shows inside a 96×96 box.
export const uploadedImageWidth = (width: number, height: number) =>
  Math.max(1, Math.round(Math.min(MIN_IMAGE_WIDTH, width, (MIN_IMAGE_WIDTH * width) / Math.max(1, height))))
