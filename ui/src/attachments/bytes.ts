// Pictures cross the command boundary as standard Base64 text in slices of raw bytes.

export const IMAGE_SLICE_BYTES = 196608
export const MAX_IMAGE_BYTES = 10485760
export const MAX_IMAGE_SIDE = 12000
export const MAX_IMAGE_PIXELS = 24000000
export const IMAGE_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/webp']

const CHARS_PER_CALL = 0x8000

export function base64OfBytes(bytes: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += CHARS_PER_CALL) binary += String.fromCharCode(...bytes.subarray(i, i + CHARS_PER_CALL))
  return btoa(binary)
}

// The bytes of a Base64 text, or null when it is none.
export function bytesOfBase64(text: string): Uint8Array | null {
  let binary: string
  try {
    binary = atob(text)
  } catch {
    return null
  }
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

export async function sliceBytes(file: Blob, from: number, to: number): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(from, to).arrayBuffer())
}
