// The seam to the note export writers: while none is installed the library shows no export entries.
import type { CategoryRecord } from '../../model/records'

export interface NoteExportFormat {
  id: string
  label: string
  extension: string
}

export interface NoteExportWriter {
  readonly formats: readonly NoteExportFormat[]
  // Writes the notes as one file of this name and shows the result dialog.
  write(notes: readonly CategoryRecord[], format: NoteExportFormat, fileName: string): Promise<void>
}

let installed: NoteExportWriter | null = null

export function installNoteExportWriter(writer: NoteExportWriter | null): void {
  installed = writer
}

export const noteExportWriter = (): NoteExportWriter | null => installed

// A format as the picker lists it: its label and its extension in full-width parentheses.
export const formatChoice = (format: NoteExportFormat) => `${format.label}（.${format.extension}）`
