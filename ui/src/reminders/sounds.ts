// The reminder sounds: eight short tones of our own among the page's assets, one playing at a time.
import bright from './sounds/bright.wav'
import chime from './sounds/chime.wav'
import defaultSound from './sounds/default.wav'
import echo from './sounds/echo.wav'
import marimba from './sounds/marimba.wav'
import notify from './sounds/notify.wav'
import pulse from './sounds/pulse.wav'
import soft from './sounds/soft.wav'

export const REMINDER_SOUNDS = [
  { id: 'default', label: '默认铃声', url: defaultSound },
  { id: 'chime', label: '清铃', url: chime },
  { id: 'soft', label: '柔和', url: soft },
  { id: 'bright', label: '轻快', url: bright },
  { id: 'pulse', label: '脉冲', url: pulse },
  { id: 'echo', label: '回声', url: echo },
  { id: 'marimba', label: '木琴', url: marimba },
  { id: 'notify', label: '提示', url: notify },
] as const

// A sound is cut off after this long.
export const SOUND_LIMIT_MS = 3000

// The sound of `id`; any other id plays the default one.
export function reminderSoundUrl(id: unknown): string {
  return (REMINDER_SOUNDS.find((sound) => sound.id === id) ?? REMINDER_SOUNDS[0]).url
}

export interface SoundElement {
  play(): Promise<void> | void
  pause(): void
}

// Plays one sound at a time: a new one stops the one before. Failures (no audio device, a refused
// autoplay) are ignored.
export function createSoundPlayer(make: (url: string) => SoundElement = (url) => new Audio(url)) {
  let current: SoundElement | null = null
  let limit: ReturnType<typeof setTimeout> | undefined
  function stop(): void {
    clearTimeout(limit)
    current?.pause()
    current = null
  }
  return {
    play(id: unknown): void {
      stop()
      try {
        const sound = make(reminderSoundUrl(id))
        current = sound
        limit = setTimeout(stop, SOUND_LIMIT_MS)
        void Promise.resolve(sound.play()).catch(() => {})
      } catch {
        current = null
      }
    },
    stop,
  }
}
