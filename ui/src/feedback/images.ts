// The image rules of a report or follow-up: PNG, JPEG or WebP, not empty, at most 2 MB, at most 3.
import type { FeedbackImage } from './report'

export const MAX_IMAGES = 3
export const MAX_IMAGE_BYTES = 2097152
export const TOO_MANY_TEXT = '最多添加 3 张图片，请先移除不需要的图片'
const TYPES: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp' }
const EXTENSIONS: Record<string, string> = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp' }

// The image type of a file by its type, else by its extension; null for anything else.
export function imageType(file: File): string | null {
  if (TYPES[file.type]) return file.type
  if (file.type && file.type !== 'application/octet-stream') return null
  const extension = /\.([a-z0-9]+)$/i.exec(file.name)?.[1]?.toLowerCase() ?? ''
  return EXTENSIONS[extension] ?? null
}

// The images to add and the joined refusals of one intake.
export function takeImages(present: readonly FeedbackImage[], files: readonly File[], randomId: () => string): { added: FeedbackImage[]; error: string } {
  const added: FeedbackImage[] = []
  const errors: string[] = []
  for (const file of files) {
    if (present.length + added.length >= MAX_IMAGES) {
      errors.push(TOO_MANY_TEXT)
      break
    }
    const label = file.name || '图片'
    const type = imageType(file)
    if (!type) errors.push(`${label}：仅支持 PNG、JPG 和 WebP 图片`)
    else if (file.size === 0) errors.push(`${label}内容为空，请重新选择或复制`)
    else if (file.size > MAX_IMAGE_BYTES) errors.push(`${label} 超过 2 MB`)
    else added.push({ id: randomId(), name: file.name || `截图.${TYPES[type]}`, type, size: file.size, file })
  }
  return { added, error: errors.join('；') }
}

// Only a data URL of a PNG, JPEG or WebP image may be shown.
export const isImageDataUrl = (src: unknown): src is string => typeof src === 'string' && /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=\s]*$/.test(src)

// The images a paste carries: its files, or its image items when those are more.
export function pastedImages(data: DataTransfer | null): File[] {
  if (!data) return []
  const files = [...(data.files ?? [])].filter((file) => file.type.startsWith('image/') || imageType(file) !== null)
  const items = [...(data.items ?? [])].filter((item) => item.kind === 'file' && item.type.startsWith('image/')).map((item) => item.getAsFile()).filter((file): file is File => file !== null)
  return items.length > files.length ? items : files
}

// A field's value with `text` typed over its selection, cut to the room its limit leaves.
export function insertWithin(value: string, start: number, end: number, text: string, max: number): { value: string; caret: number } {
  const room = Math.max(0, max - (value.length - (end - start)))
  const typed = [...text].slice(0, room).join('').slice(0, room)
  return { value: value.slice(0, start) + typed + value.slice(end), caret: start + typed.length }
}
