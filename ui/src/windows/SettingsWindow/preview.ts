// The ringtone preview of the page "通用": at full volume whatever the reminders use, one at a time, cut
// off after the sound limit.
import { REMINDER_SOUNDS, createSoundPlayer, type SoundElement } from '../../reminders/sounds'
import { TEXT_COLORS } from '../../editor/text-options'
import type { PaletteDot } from '../../components/settings/page-host'

export const RINGTONES = REMINDER_SOUNDS.map(({ id, label }) => ({ id, label }))

export function createPreviewPlayer(make: (url: string) => SoundElement & { volume: number } = (url) => new Audio(url)) {
  return createSoundPlayer((url) => {
    const sound = make(url)
    sound.volume = 1
    return sound
  })
}

// The note editor's text colours that have a value.
export const TEXT_COLOUR_DOTS: readonly PaletteDot[] = TEXT_COLORS.filter((entry) => !!entry.value).map((entry) => ({ label: entry.label, value: entry.value.toLowerCase() }))
