// The account's picture: picked natively (or through a file input outside the program), cut to its
// largest centred square, drawn at 256 × 256 and kept as a WebP data URL in local storage under the
// account data scope. It never leaves the machine.
export const AVATAR_KEY_PREFIX = 'quorvelle-profile-avatar-v1:'
export const MAX_AVATAR_BYTES = 5242880
export const AVATAR_SIZE = 256
export const AVATAR_QUALITY = 0.86
export const AVATAR_ACCEPT = 'image/png,image/jpeg,image/webp'

export interface PickedProfileAvatar {
  mime: string
  data: string
}

export interface LoadedImage {
  width: number
  height: number
  source: CanvasImageSource
}

// The browser pieces saving needs; tests hand in their own.
export interface AvatarDeps {
  loadImage(url: string): Promise<LoadedImage>
  createCanvas(): HTMLCanvasElement
  createObjectURL(blob: Blob): string
  revokeObjectURL(url: string): void
  storage: Pick<Storage, 'getItem' | 'setItem'>
}

export function avatarKey(scope: string): string {
  return AVATAR_KEY_PREFIX + encodeURIComponent(scope || 'local')
}

export function readAvatar(scope: string, storage: Pick<Storage, 'getItem'> = localStorage): string {
  try {
    return storage.getItem(avatarKey(scope)) ?? ''
  } catch {
    return ''
  }
}

// The largest centred square of a picture: its side and where it starts.
export function centredSquare(width: number, height: number): { x: number; y: number; side: number } {
  const side = Math.min(width, height)
  return { x: (width - side) / 2, y: (height - side) / 2, side }
}

export function browserAvatarDeps(): AvatarDeps {
  return {
    loadImage: (url) =>
      new Promise((resolve, reject) => {
        const image = new Image()
        image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight, source: image })
        image.onerror = () => reject(new Error('load'))
        image.src = url
      }),
    createCanvas: () => document.createElement('canvas'),
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
    storage: localStorage,
  }
}

export async function saveAvatar(image: Blob, scope: string, deps: AvatarDeps = browserAvatarDeps()): Promise<string> {
  if (!/^image\/(png|jpeg|webp)$/i.test(image.type)) throw new Error('请选择 PNG、JPG 或 WebP 图片')
  if (image.size > MAX_AVATAR_BYTES) throw new Error('图片不能超过 5 MB')
  const url = deps.createObjectURL(image)
  try {
    let loaded: LoadedImage
    try {
      loaded = await deps.loadImage(url)
    } catch {
      throw new Error('无法读取这张图片，请换一张重试')
    }
    const canvas = deps.createCanvas()
    canvas.width = AVATAR_SIZE
    canvas.height = AVATAR_SIZE
    const context = canvas.getContext('2d')
    if (!context) throw new Error('当前设备无法处理头像图片')
    const square = centredSquare(loaded.width, loaded.height)
    context.drawImage(loaded.source, square.x, square.y, square.side, square.side, 0, 0, AVATAR_SIZE, AVATAR_SIZE)
    const dataUrl = canvas.toDataURL('image/webp', AVATAR_QUALITY)
    deps.storage.setItem(avatarKey(scope), dataUrl)
    return dataUrl
  } finally {
    deps.revokeObjectURL(url)
  }
}

// The native pick's reply as a binary object of its type; null stays null.
export function pickedToBlob(picked: PickedProfileAvatar | null): Blob | null {
  if (!picked) return null
  const text = atob(picked.data)
  const bytes = new Uint8Array(text.length)
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i)
  return new Blob([bytes], { type: picked.mime })
}
