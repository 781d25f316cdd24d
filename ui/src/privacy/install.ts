// Hands the note views the privacy lock's dialogs and the export check.
import { setPrivacyDialogOpener, setPrivacyExportGate, type PrivacyDialog } from '../notes/document/privacy'
import type { PrivacyActionName } from '../stores/app/privacy'

interface PrivacyLock {
  open(action: PrivacyActionName, noteId?: string | null, groupId?: string | null): void
  apply(action: PrivacyActionName, password?: string, noteId?: string | null, minutes?: number | null): Promise<boolean>
  requireExport(force?: boolean, action?: 'export' | 'restore'): Promise<boolean>
}

export function openerFor(privacy: PrivacyLock) {
  return (dialog: PrivacyDialog): unknown => {
    switch (dialog.kind) {
      // Locking needs no password.
      case 'lock-note':
        return privacy.apply('lock-note', '', dialog.noteId)
      case 'reset':
        return privacy.open('reset', null, dialog.groupId ?? null)
      case 'unlock-group':
      case 'protect-group':
      case 'remove-group':
        return privacy.open(dialog.kind, dialog.groupId, dialog.groupId)
      default:
        return privacy.open(dialog.kind, dialog.noteId)
    }
  }
}

export function installPrivacyLock(privacy: PrivacyLock): () => void {
  setPrivacyDialogOpener(openerFor(privacy))
  setPrivacyExportGate(() => privacy.requireExport())
  return () => {
    setPrivacyDialogOpener(null)
    setPrivacyExportGate(null)
  }
}
