// The editors' native file commands: attached files inserted, opened and saved through the system's
// dialogs, and pictures picked from the disk and read back in slices. The page never sees a path.
import { NativeCommand } from '../native/commands.generated'
import { pageBridge, type CommandCall } from '../native/bridge'
import { withNativeDialog } from '../shell/native-dialogs'
import { bytesOfBase64, IMAGE_SLICE_BYTES } from './bytes'

export type AttachmentOwner = { kind: 'note'; id: string } | { kind: 'todo'; id: string; stepId?: string }

export interface AttachmentContextRefs {
  imageIds?: string[]
  fileIds?: string[]
  timelineRecord?: boolean
}

export interface EditorFile {
  id: string
  fileName: string
  extension: string
  byteSize: number
}

export interface ImageChoice {
  name: string
  mimeType: string
  byteSize: number
}

export interface ImagePickResult {
  token: string
  files: ImageChoice[]
}

export const PICKED_IMAGE_INCOMPLETE = '图片数据不完整，请重新选择'

const invoke = <T>(...call: CommandCall) => pageBridge().invoke<T>(...call)

// The new file's record, or null when the user cancelled the dialog.
export const insertEditorFile = (owner: AttachmentOwner, activeIds: string[], context?: AttachmentContextRefs) =>
  withNativeDialog(() => invoke<EditorFile | null>(NativeCommand.insert_editor_file, { owner, activeIds, context: context ?? null }))

export const openEditorFile = (owner: AttachmentOwner, id: string) => invoke<null>(NativeCommand.open_editor_file, { owner, id })

// True when written, false when the user cancelled.
export const saveEditorFileAs = (owner: AttachmentOwner, id: string) => withNativeDialog(() => invoke<boolean>(NativeCommand.save_editor_file_as, { owner, id }))
export const saveEditorImageAs = (owner: AttachmentOwner, id: string) => withNativeDialog(() => invoke<boolean>(NativeCommand.save_editor_image_as, { owner, id }))

export const pickEditorImages = (owner: AttachmentOwner) => withNativeDialog(() => invoke<ImagePickResult | null>(NativeCommand.pick_editor_images, { owner }))
export const clearEditorImagePick = (token: string) => invoke<null>(NativeCommand.clear_editor_image_pick, { token })

// One slice of a picked picture. The bridge carries JSON only, so the native side answers the raw
// bytes as Base64; a slice of another length than asked is refused.
export async function readPickedEditorImage(owner: AttachmentOwner, token: string, index: number, offset: number, length: number): Promise<Uint8Array> {
  const text = await invoke<string>(NativeCommand.read_picked_editor_image, { owner, token, index, offset, length })
  const bytes = typeof text === 'string' ? bytesOfBase64(text) : null
  if (!bytes || bytes.length !== length) throw new Error(PICKED_IMAGE_INCOMPLETE)
  return bytes
}

// The whole chosen picture as a file with its name and type.
export async function readPickedImageFile(owner: AttachmentOwner, token: string, index: number, choice: ImageChoice): Promise<File> {
  const slices: Uint8Array[] = []
  for (let offset = 0; offset < choice.byteSize; offset += IMAGE_SLICE_BYTES) {
    const length = Math.min(IMAGE_SLICE_BYTES, choice.byteSize - offset)
    slices.push(await readPickedEditorImage(owner, token, index, offset, length))
  }
  return new File(slices as BlobPart[], choice.name, { type: choice.mimeType })
}

// Reads the first `limit` chosen pictures and releases the pick whatever happened.
export async function takePickedImages(owner: AttachmentOwner, pick: ImagePickResult, limit: number): Promise<File[]> {
  try {
    const files: File[] = []
    for (const [index, choice] of pick.files.slice(0, Math.max(0, limit)).entries()) files.push(await readPickedImageFile(owner, pick.token, index, choice))
    return files
  } finally {
    await clearEditorImagePick(pick.token).catch(() => null)
  }
}
