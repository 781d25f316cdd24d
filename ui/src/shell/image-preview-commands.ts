// The image preview's native commands: their names and argument keys live here and nowhere else.
import { NativeCommand } from '../native/commands.generated'
import { pageBridge, type CommandCall } from '../native/bridge'

export const INLINE_PICTURE_ID = '0'.repeat(32)

export interface NoteImagePreviewPayload {
  imageSrc: string | null
  attachmentId: string
  attachmentIds: string[]
}

export interface PreviewStatus {
  open: boolean
  keepsPanelOpen: boolean
}

const call = <T>(...invocation: CommandCall) => pageBridge().invoke<T>(...invocation)

// A stored picture with the pictures beside it, or an inline one (a data URL) on its own.
export async function showNoteImagePreview(
  picture: { attachmentId: string; attachmentIds?: readonly string[] } | { imageSrc: string },
): Promise<void> {
  const args =
    'imageSrc' in picture
      ? { attachmentId: INLINE_PICTURE_ID, attachmentIds: [], imageSrc: picture.imageSrc }
      : { attachmentId: picture.attachmentId, attachmentIds: [...(picture.attachmentIds ?? [picture.attachmentId])] }
  await call(NativeCommand.show_note_image_preview, args)
}

export async function noteImagePreviewReady(): Promise<void> {
  await call(NativeCommand.note_image_preview_ready)
}

export const getNoteImagePreviewPayload = () => call<NoteImagePreviewPayload | null>(NativeCommand.get_note_image_preview_payload)
export const noteImagePreviewStatus = () => call<PreviewStatus>(NativeCommand.note_image_preview_status)

// The privacy lock's epoch; -1 when it cannot be read.
export async function privacyEpoch(): Promise<number> {
  try {
    const status = await call<{ epoch?: unknown } | null>(NativeCommand.privacy_status)
    return typeof status?.epoch === 'number' ? status.epoch : -1
  } catch {
    return -1
  }
}
