import { describe, expect, it } from 'vitest'
import { avatarKey, pickedToBlob, readAvatar, saveAvatar, type AvatarDeps } from './profile-avatar'

// A canvas that records what was drawn into it and answers a data URL naming its type and quality.
function fakeDeps(size: { width: number; height: number }, options: { noContext?: boolean; loadFails?: boolean } = {}) {
  const drawn: unknown[][] = []
  const stored = new Map<string, string>()
  const revoked: string[] = []
  const canvas = {
    width: 0,
    height: 0,
    getContext: () => (options.noContext ? null : { drawImage: (...args: unknown[]) => drawn.push(args.slice(1)) }),
    toDataURL: (type: string, quality: number) => `data:${type};q=${quality};${canvas.width}x${canvas.height}`,
  }
  const deps: AvatarDeps = {
    loadImage: () => (options.loadFails ? Promise.reject(new Error('bad')) : Promise.resolve({ ...size, source: {} as CanvasImageSource })),
    createCanvas: () => canvas as unknown as HTMLCanvasElement,
    createObjectURL: () => 'blob:1',
    revokeObjectURL: (url) => revoked.push(url),
    storage: { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => void stored.set(key, value) },
  }
  return { deps, drawn, stored, revoked }
}

const png = (size = 10) => new Blob([new Uint8Array(size)], { type: 'image/png' })

describe('saving the profile picture', () => {
  it('keeps the centred square of a wide or tall picture at 256 × 256 WebP', async () => {
    const cases = [
      { width: 1000, height: 400, draw: [300, 0, 400, 400, 0, 0, 256, 256] },
      { width: 300, height: 900, draw: [0, 300, 300, 300, 0, 0, 256, 256] },
    ]
    for (const c of cases) {
      const { deps, drawn, stored } = fakeDeps(c)
      const url = await saveAvatar(png(), 'user-1', deps)
      expect(drawn).toEqual([c.draw])
      expect(url).toBe('data:image/webp;q=0.86;256x256')
      expect(stored.get('quorvelle-profile-avatar-v1:user-1')).toBe(url)
    }
  })

  it('refuses what it cannot use and always releases the object URL', async () => {
    const big = new Blob([new Uint8Array(5242881)], { type: 'image/jpeg' })
    const cases: [string, Blob, Parameters<typeof fakeDeps>[1], string][] = [
      ['gif', new Blob(['GIF89a'], { type: 'image/gif' }), {}, '请选择 PNG、JPG 或 WebP 图片'],
      ['too large', big, {}, '图片不能超过 5 MB'],
      ['unreadable', png(), { loadFails: true }, '无法读取这张图片，请换一张重试'],
      ['no 2D context', png(), { noContext: true }, '当前设备无法处理头像图片'],
    ]
    for (const [name, blob, options, text] of cases) {
      const { deps, stored, revoked } = fakeDeps({ width: 10, height: 10 }, options)
      await expect(saveAvatar(blob, 'user-1', deps), name).rejects.toThrow(text)
      expect(stored.size, name).toBe(0)
      if (text !== '请选择 PNG、JPG 或 WebP 图片' && text !== '图片不能超过 5 MB') expect(revoked, name).toEqual(['blob:1'])
    }
    const exact = new Blob([new Uint8Array(5242880)], { type: 'IMAGE/PNG' })
    await expect(saveAvatar(exact, 'x', fakeDeps({ width: 1, height: 1 }).deps)).resolves.toMatch(/^data:image\/webp/)
  })

  it('keeps one picture per account scope', async () => {
    const { deps, stored } = fakeDeps({ width: 20, height: 20 })
    await saveAvatar(png(), 'user 1', deps)
    stored.set(avatarKey('user/2'), 'data:other')
    expect(readAvatar('user 1', deps.storage)).toMatch(/^data:image\/webp/)
    expect(readAvatar('user/2', deps.storage)).toBe('data:other')
    expect(readAvatar('user-3', deps.storage)).toBe('')
    expect([...stored.keys()].sort()).toEqual(['quorvelle-profile-avatar-v1:user%201', 'quorvelle-profile-avatar-v1:user%2F2'])
    expect(avatarKey('')).toBe('quorvelle-profile-avatar-v1:local')
  })
})

describe('the native pick', () => {
  it('turns the reply into a binary object of its type', async () => {
    expect(pickedToBlob(null)).toBeNull()
    const blob = pickedToBlob({ mime: 'image/png', data: btoa('\x89PNG') })!
    expect(blob.type).toBe('image/png')
    expect(Array.from(new Uint8Array(await blob.arrayBuffer()))).toEqual([0x89, 0x50, 0x4e, 0x47])
  })
})
