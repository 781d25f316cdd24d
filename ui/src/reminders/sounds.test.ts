import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { REMINDER_SOUNDS, SOUND_LIMIT_MS, createSoundPlayer, reminderSoundUrl } from './sounds'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('reminder sounds', () => {
  it('gives every id its own sound and any other id the default one', () => {
    expect(new Set(REMINDER_SOUNDS.map((s) => s.url)).size).toBe(8)
    expect(REMINDER_SOUNDS.map((s) => [s.id, s.label])).toEqual([
      ['default', '默认铃声'],
      ['chime', '清铃'],
      ['soft', '柔和'],
      ['bright', '轻快'],
      ['pulse', '脉冲'],
      ['echo', '回声'],
      ['marimba', '木琴'],
      ['notify', '提示'],
    ])
    for (const other of ['gong', '', null, 7]) expect(reminderSoundUrl(other)).toBe(reminderSoundUrl('default'))
    expect(reminderSoundUrl('marimba')).toMatch(/marimba\.wav/)
  })

  it('plays one sound at a time, each at most 3000 ms, and survives one that cannot play', () => {
    const log: string[] = []
    const player = createSoundPlayer((url) => {
      const name = url.replace(/^.*\/|\.wav.*$/g, '')
      if (name === 'pulse') throw new Error('no audio device')
      return {
        play: () => {
          log.push(`play ${name}`)
          return name === 'soft' ? Promise.reject(new Error('autoplay refused')) : Promise.resolve()
        },
        pause: () => log.push(`stop ${name}`),
      }
    })
    player.play('chime')
    player.play('echo')
    vi.advanceTimersByTime(SOUND_LIMIT_MS - 1)
    expect(log).toEqual(['play chime', 'stop chime', 'play echo'])
    vi.advanceTimersByTime(1)
    expect(log).toEqual(['play chime', 'stop chime', 'play echo', 'stop echo'])
    player.play('pulse')
    player.play('soft')
    vi.advanceTimersByTime(SOUND_LIMIT_MS)
    expect(log.slice(4)).toEqual(['play soft', 'stop soft'])
  })
})
