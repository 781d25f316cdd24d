// The Word writer comes as its own chunk, loaded only when a Word export runs.
import type { WordOptions } from './word'

export type { DecodedPicture, PictureDecoder, WordOptions } from './word'

export async function buildWordDocument(html: string, options: WordOptions = {}): Promise<Uint8Array> {
  const writer = await import('./word')
  return writer.buildWordDocument(html, options)
}
