// The main panel's note-window host as other panel code reaches it. Until the host is installed there
// are no note windows: flushing has nothing to wait for and opening is refused.

export interface NoteWindowHostAccess {
  // Asks every open note window to save now; fails with the first window's error.
  flushAll(): Promise<void>
  // Opens the note in its own window with its saved layout; `size` (physical pixels) replaces the
  // saved size.
  openNote(noteId: string, size?: { width: number; height: number } | null): Promise<void>
  // Opens a note a link names: a live one in its own window, others in the panel.
  openNoteTarget?(target: { kind: 'note'; id: string; entryId?: string | null }, originId: string): Promise<void>
  // Pictures a window of the note finished uploading that its content may not reference yet.
  finishedImages?(noteId: string): string[]
  // Whether a note window currently shows this note.
  isOpen(noteId: string): boolean
}

let installed: NoteWindowHostAccess | null = null

export function installNoteWindowHost(host: NoteWindowHostAccess | null): void {
  installed = host
}

export function flushAllNoteWindows(): Promise<void> {
  return installed ? installed.flushAll() : Promise.resolve()
}

export function openNoteInWindow(noteId: string, size?: { width: number; height: number } | null): Promise<void> {
  return installed ? installed.openNote(noteId, size) : Promise.reject(new Error('独立便签暂不可用'))
}

export function noteWindowOpen(noteId: string): boolean {
  return installed?.isOpen(noteId) ?? false
}

export function noteWindowFinishedImages(noteId: string): string[] {
  return installed?.finishedImages?.(noteId) ?? []
}

// Null when no host serves note windows: the caller opens the note in the panel itself.
export function openNoteLinkInWindow(target: { kind: 'note'; id: string; entryId?: string | null }, originId: string): Promise<void> | null {
  return installed?.openNoteTarget ? installed.openNoteTarget(target, originId) : null
}
