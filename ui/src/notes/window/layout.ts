// The window's saved place under "note-window-layout-v1:{scope}:{noteId}": outer position and inner
// size in physical pixels, and the pin. Saved 250 ms after the last move or resize and at once on blur.
import type { CurrentWindow } from '../../native/window'
import { noteWindowLayoutKey, type NoteWindowLayout } from './protocol'

export const LAYOUT_SAVE_DELAY_MS = 250

export interface LayoutSaver {
  // Saves after the quiet delay; a later call moves the save on.
  schedule(): void
  saveNow(): Promise<void>
  dispose(): void
}

export function createLayoutSaver(win: CurrentWindow, where: () => { scope: string; noteId: string; pinned: boolean }, storage: Storage = localStorage): LayoutSaver {
  let timer: ReturnType<typeof setTimeout> | null = null
  const clear = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }
  async function saveNow(): Promise<void> {
    clear()
    const { scope, noteId, pinned } = where()
    const [position, size] = await Promise.all([win.outerPosition(), win.innerSize()])
    const layout: NoteWindowLayout = { x: position.x, y: position.y, width: size.width, height: size.height, pinned }
    storage.setItem(noteWindowLayoutKey(scope, noteId), JSON.stringify(layout))
  }
  return {
    schedule() {
      clear()
      timer = setTimeout(() => {
        timer = null
        saveNow().catch((error: unknown) => console.error('note window layout', error))
      }, LAYOUT_SAVE_DELAY_MS)
    },
    saveNow,
    dispose: clear,
  }
}
