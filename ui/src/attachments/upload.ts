// The upload loop: a picture is checked, begun with its size, sent in slices each awaited in turn,
// and finished into a note image or a to-do image; any failure after the begin aborts the upload.
import {
  abortNoteAttachmentUpload,
  appendNoteAttachmentUpload,
  beginNoteAttachmentUpload,
  finishNoteAttachmentUpload,
  finishTodoImageUpload,
  type AttachmentContext,
  type SavedNoteAttachment,
  type TodoImage,
} from '../shell/native-commands'
import { base64OfBytes, IMAGE_SLICE_BYTES, IMAGE_TYPES, MAX_IMAGE_BYTES, MAX_IMAGE_PIXELS, MAX_IMAGE_SIDE, sliceBytes } from './bytes'

export const IMAGE_TYPE_REFUSED = '仅支持 PNG、JPEG 和 WebP 图片'
export const IMAGE_TOO_LARGE = '单张图片不能超过 10 MB'
export const IMAGE_UNREADABLE = '无法读取该图片'
export const IMAGE_DIMENSIONS_REFUSED = '图片尺寸过大，请先缩小后再粘贴'

export interface ImageSize {
  width: number
  height: number
}

export type ImageSizeReader = (file: Blob) => Promise<ImageSize>

// The natural size of a picture, from the page's own image decoder.
export const readImageSize: ImageSizeReader = (file) =>
  new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file)
    const image = new Image()
    image.onload = () => {
      URL.revokeObjectURL(url)
      resolve({ width: image.naturalWidth, height: image.naturalHeight })
    }
    image.onerror = () => {
      URL.revokeObjectURL(url)
      reject(new Error(IMAGE_UNREADABLE))
    }
    image.src = url
  })

interface UploadOptions {
  context?: AttachmentContext | null
  readSize?: ImageSizeReader
}

export interface NoteImageUploadOptions extends UploadOptions {
  categoryId: string
  now?: () => Date
}

export interface TodoImageUploadOptions extends UploadOptions {
  todoId: string
  stepId?: string
}

// What both finishes send besides their owner and name.
interface Prepared {
  context: AttachmentContext | null
  uploadId: string
  mimeType: string
  expectedSize: number
  width: number
  height: number
}

async function checkedSize(file: Blob, readSize: ImageSizeReader): Promise<ImageSize> {
  if (!IMAGE_TYPES.includes(file.type.toLowerCase())) throw new Error(IMAGE_TYPE_REFUSED)
  if (file.size < 1 || file.size > MAX_IMAGE_BYTES) throw new Error(IMAGE_TOO_LARGE)
  let size: ImageSize
  try {
    size = await readSize(file)
  } catch {
    throw new Error(IMAGE_UNREADABLE)
  }
  if (size.width > MAX_IMAGE_SIDE || size.height > MAX_IMAGE_SIDE || size.width * size.height > MAX_IMAGE_PIXELS) throw new Error(IMAGE_DIMENSIONS_REFUSED)
  return size
}

// Begins the upload and sends every slice, then finishes it.
async function upload<T>(file: Blob, options: UploadOptions, finish: (prepared: Prepared) => Promise<T>): Promise<T> {
  const size = await checkedSize(file, options.readSize ?? readImageSize)
  const uploadId = await beginNoteAttachmentUpload(file.size)
  try {
    for (let offset = 0; offset < file.size; offset += IMAGE_SLICE_BYTES)
      await appendNoteAttachmentUpload(uploadId, offset, base64OfBytes(await sliceBytes(file, offset, offset + IMAGE_SLICE_BYTES)))
    return await finish({ context: options.context ?? null, uploadId, mimeType: file.type, expectedSize: file.size, width: size.width, height: size.height })
  } catch (error) {
    await abortNoteAttachmentUpload(uploadId).catch(() => undefined)
    throw error
  }
}

const fileNameOf = (file: Blob) => (typeof (file as File).name === 'string' ? (file as File).name : '')

// The name of an unnamed screenshot: the local date and time, its separators made hyphens.
export const screenshotName = (t: Date) => `截图-${t.toLocaleString('zh-CN', { hour12: false }).replace(/[\s/:]/g, '-')}`

export function uploadNoteImage(file: Blob, options: NoteImageUploadOptions): Promise<SavedNoteAttachment> {
  const fileName = fileNameOf(file) || screenshotName((options.now ?? (() => new Date()))())
  return upload(file, options, (prepared) => finishNoteAttachmentUpload({ ...prepared, categoryId: options.categoryId, fileName }))
}

export function uploadTodoImage(file: Blob, options: TodoImageUploadOptions): Promise<TodoImage> {
  const owner = options.stepId ? { todoId: options.todoId, stepId: options.stepId } : { todoId: options.todoId }
  return upload(file, options, (prepared) => finishTodoImageUpload({ ...prepared, ...owner, fileName: fileNameOf(file) || '截图' }))
}
