// Reading stored pictures: note images shown through the "note-image" address, the export's copy
// through "note-export-image", and to-do images read back in slices.
import { hasDesktopBridge } from '../native/bridge'
import { loadNoteAttachmentInfo, readTodoImageChunk, type NoteAttachmentInfo, type TodoImage } from '../shell/native-commands'
import { base64OfBytes, bytesOfBase64, IMAGE_SLICE_BYTES, IMAGE_TYPES, MAX_IMAGE_BYTES, MAX_IMAGE_PIXELS } from './bytes'

export const NOTE_IMAGE_ORIGIN = 'http://note-image.localhost'
export const NOTE_EXPORT_IMAGE_ORIGIN = 'http://note-export-image.localhost'
export const EXPORT_IMAGE_TIMEOUT_MS = 15000
export const NOTE_IMAGE_OUT_OF_RANGE = '图片超出安全读取范围'
export const NOTE_IMAGE_MISSING = '图片不存在或已被删除'
export const EXPORT_IMAGE_FAILED = '图片读取失败'
export const EXPORT_IMAGE_REFUSED = '图片大小或格式异常'
export const TODO_IMAGE_SIZE_REFUSED = '图片大小异常'
export const TODO_IMAGE_INCOMPLETE = '图片数据不完整'

// Whether pictures and files open in the desktop program's own windows and handlers.
export const inDesktopHost = () => hasDesktopBridge()

export const noteImageUrl = (id: string) => `${NOTE_IMAGE_ORIGIN}/${encodeURIComponent(id)}`
export const noteExportImageUrl = (id: string) => `${NOTE_EXPORT_IMAGE_ORIGIN}/${encodeURIComponent(id)}`

export interface LoadedNoteImage extends NoteAttachmentInfo {
  dataUrl: string
}

// A plain browser has no store: the page keeps the pictures it shows itself.
const pagePictures = new Map<string, LoadedNoteImage>()

export const rememberPagePicture = (picture: LoadedNoteImage) => void pagePictures.set(picture.id, picture)
export const pagePicture = (id: string): LoadedNoteImage | null => pagePictures.get(id) ?? null
export const forgetPagePictures = () => pagePictures.clear()

export async function loadNoteImage(id: string, desktop = hasDesktopBridge()): Promise<LoadedNoteImage> {
  if (!desktop) {
    const picture = pagePictures.get(id)
    if (!picture) throw new Error(NOTE_IMAGE_MISSING)
    return picture
  }
  const info = await loadNoteAttachmentInfo(id)
  if (!(info.byteSize >= 1 && info.byteSize <= MAX_IMAGE_BYTES) || !(info.width * info.height <= MAX_IMAGE_PIXELS)) throw new Error(NOTE_IMAGE_OUT_OF_RANGE)
  return { ...info, dataUrl: noteImageUrl(id) }
}

export type Fetcher = (url: string, init: { signal: AbortSignal; credentials: 'omit' }) => Promise<Response>

// A note picture for an export, as a data URL; the export never goes on without one of its pictures.
export async function loadNoteExportImage(id: string, fetcher: Fetcher = (url, init) => fetch(url, init)): Promise<string> {
  const abort = new AbortController()
  const timer = setTimeout(() => abort.abort(), EXPORT_IMAGE_TIMEOUT_MS)
  let response: Response
  let bytes: Uint8Array
  try {
    response = await fetcher(noteExportImageUrl(id), { signal: abort.signal, credentials: 'omit' })
    if (response.status < 200 || response.status > 299) throw new Error(EXPORT_IMAGE_FAILED)
    bytes = new Uint8Array(await response.arrayBuffer())
  } catch (error) {
    throw error instanceof Error && error.message === EXPORT_IMAGE_FAILED ? error : new Error(EXPORT_IMAGE_FAILED)
  } finally {
    clearTimeout(timer)
  }
  const type = (response.headers.get('Content-Type') ?? '').split(';')[0]!.trim().toLowerCase()
  if (bytes.length < 1 || bytes.length > MAX_IMAGE_BYTES || !IMAGE_TYPES.includes(type)) throw new Error(EXPORT_IMAGE_REFUSED)
  return `data:${type};base64,${base64OfBytes(bytes)}`
}

// A to-do picture, read back slice by slice into one file of its type.
export async function readTodoImage(image: TodoImage): Promise<Blob> {
  if (!(image.byteSize >= 1 && image.byteSize <= MAX_IMAGE_BYTES)) throw new Error(TODO_IMAGE_SIZE_REFUSED)
  const slices: Uint8Array[] = []
  for (let offset = 0; offset < image.byteSize; offset += IMAGE_SLICE_BYTES) {
    const length = Math.min(IMAGE_SLICE_BYTES, image.byteSize - offset)
    const bytes = bytesOfBase64(await readTodoImageChunk(image.id, offset, length))
    if (!bytes || bytes.length !== length) throw new Error(TODO_IMAGE_INCOMPLETE)
    slices.push(bytes)
  }
  return new Blob(slices as BlobPart[], { type: image.mimeType })
}
