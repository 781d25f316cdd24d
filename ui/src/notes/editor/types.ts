// What the editor and its node views share about where pictures are kept.
import type { AttachmentContext } from '../../shell/native-commands'

export interface StoredImage {
  id: string
  fileName?: string
  mimeType?: string
  width: number
  height: number
}

export interface ImageBackend {
  save(file: File, context: AttachmentContext): Promise<StoredImage>
  // A displayable address; one the backend made as an object URL is revoked by the view.
  load(id: string): Promise<{ src: string; objectUrl?: boolean }>
  reconcile(ids: string[]): Promise<unknown>
}
