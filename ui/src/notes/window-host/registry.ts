// The main panel's note-window host as other panel code reaches it. Until the host is installed there
// are no note windows: flushing has nothing to wait for and opening is refused.

export interface NoteWindowHostAccess {
  // Asks every open note window to save now; fails with the first window's error.
  flushAll(): Promise<void>
  // Opens the note in its own window with its saved layout.
  openNote(noteId: string): Promise<void>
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

export function openNoteInWindow(noteId: string): Promise<void> {
  return installed ? installed.openNote(noteId) : Promise.reject(new Error('独立便签暂不可用'))
}

export function noteWindowOpen(noteId: string): boolean {
  return installed?.isOpen(noteId) ?? false
}
