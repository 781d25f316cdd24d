// The one way the note views and the library open the privacy lock's dialogs and ask for the export
// check; the privacy lock installs the opener and the gate.
export type PrivacyDialog =
  | { kind: 'unlock'; noteId: string }
  | { kind: 'reset'; groupId?: string }
  | { kind: 'lock-note'; noteId: string }
  | { kind: 'protect'; noteId: string }
  | { kind: 'remove'; noteId: string }
  | { kind: 'unlock-group'; groupId: string }
  | { kind: 'protect-group'; groupId: string }
  | { kind: 'remove-group'; groupId: string }

let opener: (dialog: PrivacyDialog) => unknown = () => undefined
let installed = false

// Whether the privacy lock is there to carry its dialogs out; menus leave its entries out until then.
export const privacyDialogsAvailable = () => installed

export function openPrivacyDialog(dialog: PrivacyDialog): unknown {
  return opener(dialog)
}

export function setPrivacyDialogOpener(next: ((dialog: PrivacyDialog) => unknown) | null): void {
  opener = next ?? (() => undefined)
  installed = next !== null
}

// Whether the user passed the export check of protected content; without the lock nothing is granted.
let exportGate: () => Promise<boolean> = async () => false

export const requirePrivacyExport = () => exportGate()

export function setPrivacyExportGate(next: (() => Promise<boolean>) | null): void {
  exportGate = next ?? (async () => false)
}
