// The one way the note view opens the privacy lock's dialogs; the privacy lock installs the opener.
export type PrivacyDialog = { kind: 'unlock'; noteId: string } | { kind: 'reset' } | { kind: 'lock-note'; noteId: string }

let opener: (dialog: PrivacyDialog) => unknown = () => undefined

export function openPrivacyDialog(dialog: PrivacyDialog): unknown {
  return opener(dialog)
}

export function setPrivacyDialogOpener(next: ((dialog: PrivacyDialog) => unknown) | null): void {
  opener = next ?? (() => undefined)
}
