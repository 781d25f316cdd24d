// What the main panel lends its hosts: the store, the account's state, notices and the docking
// controller's editing block. The hosts reach the other windows through the page's bridge.
import { newId } from '../../../model/dates'
import { codePoints } from '../../../model/text'
import { DISMISS_POPUPS_EVENT } from '../../../components/popups/popups'
import type { AppStore } from '../../../stores/app'

export interface HostContext {
  store: AppStore
  // Inside the program: the other windows exist only there.
  inProgram(): boolean
  // The user must still sign in (also an expired session).
  requiresLogin(): boolean
  // The data decision after sign-in is still open.
  decisionPending(): boolean
  // The account data scope as the native side reports it now.
  scope(): Promise<string>
  // Changes when another account's data opens (or none); the note windows end then.
  accountKey?(): unknown
  // The update notice the settings show, handed to the note windows.
  updates?(): unknown
  notice(title: string, message: string): void
  // The editor window holds the panel open (open or just closed).
  setEditorHold(active: boolean): void
  // The settings window being opened holds the panel open.
  setSettingsHold?(active: boolean): void
  // Brings the panel forward and out of its rail.
  expandPanel(): Promise<void>
  newId?: () => string
  log?: (text: string, error: unknown) => void
  // For the settings window: the signed-in account's phone number, whether a recording runs, the panel
  // settings it may change (dock, rail width mode, collapse, always-on-top, layout, recording, phone)
  // and the account closure.
  accountPhone?: () => string
  recordingActive?: () => boolean
  panelSetting?: (name: string, value: unknown) => Promise<void>
  accountClosure?: (operation: unknown, input: unknown) => Promise<unknown>
  accountSecurity?: (operation: unknown, input: unknown) => Promise<unknown>
}

export const freshId = (context: HostContext) => (context.newId ?? newId)()
export const logFailure = (context: HostContext, text: string, error: unknown) => (context.log ?? ((t, e) => console.error(t, e)))(text, error)

export function closeTodoMenus(store: AppStore): void {
  store.openTodoMenuId = null
  window.dispatchEvent(new Event(DISMISS_POPUPS_EVENT))
}

export const SAVE_PENDING = '待办尚未保存，请稍后重试'

// Saves the content at once; unsaved content after that fails with the store's last error.
export async function saveContentOrFail(store: AppStore, fallback: string = SAVE_PENDING): Promise<void> {
  await store.saveContentNow()
  if (store.hasUnsavedContentChanges()) throw new Error(store.lastError || fallback)
}

export function validTitle(title: unknown): title is string {
  if (typeof title !== 'string' || title.trim() === '') return false
  return codePoints(title.trim()).length <= 100
}

export const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
