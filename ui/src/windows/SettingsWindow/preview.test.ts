import { afterEach, describe, expect, it, vi } from 'vitest'
import { createPreviewPlayer } from './preview'

afterEach(() => vi.useRealTimers())

describe('the ringtone preview', () => {
  it('plays one at a time at full volume and is over after 3000 ms', async () => {
    vi.useFakeTimers()
    const sounds: { url: string; volume: number; paused: boolean; play(): Promise<void>; pause(): void }[] = []
    const player = createPreviewPlayer((url) => {
      const sound = {
        url,
        volume: 0.2,
        paused: true,
        play: async () => void (sound.paused = false),
        pause: () => void (sound.paused = true),
      }
      sounds.push(sound)
      return sound
    })
    player.play('default')
    player.play('chime')
    expect(sounds.map((sound) => [sound.url.includes('chime'), sound.volume, sound.paused])).toEqual([
      [false, 1, true],
      [true, 1, false],
    ])
    await vi.advanceTimersByTimeAsync(2999)
    expect(sounds[1]!.paused).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(sounds[1]!.paused).toBe(true)
  })
})
