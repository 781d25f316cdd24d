// Docking inside the program: the session over the real native side, the region upkeep over the
// page's rail, and the suspension inputs the page can see itself.
import { hasDesktopBridge } from '../../../native/bridge'
import { modalDialogOpen, setDesktopLayer } from '../../../shell/native-commands'
import { nativeDialogOpen, onNativeDialogChange } from '../../../shell/native-dialogs'
import { createDockingController } from './controller'
import { programDockingNative, programRegionNative } from './native'
import { createRegionUpkeep, measureRail, RAIL_SELECTOR, RAIL_TAB_SELECTOR, watchRail } from './region'
import { createDockingSession, type DockingSession, type Notice } from './session'
import type { DockSettings } from './sizes'

export interface ProgramDockingOptions {
  settings: () => DockSettings
  save: () => void
  notice: (notice: Notice) => void
  startupProblem: () => Promise<unknown>
}

// The strip is laid out at the stored offset: the first tab's top gives it back unchanged, where the
// note tabs' list below the to-do tab would push the strip one tab lower with every store.
export function measureRailOffset(doc: Document = document): number | null {
  const first = doc.querySelector(`${RAIL_SELECTOR} ${RAIL_TAB_SELECTOR}`)
  if (!first) return null
  const top = first.getBoundingClientRect().top
  return Number.isFinite(top) && top > 0 ? Math.round(top) : null
}

export function createProgramDocking(options: ProgramDockingOptions): DockingSession {
  return createDockingSession({
    inProgram: () => hasDesktopBridge(),
    settings: options.settings,
    save: options.save,
    notice: options.notice,
    startupProblem: options.startupProblem,
    setDesktopLayer,
    create: (controllerOptions) => createDockingController({ ...controllerOptions, native: programDockingNative(), measureRailOffset: () => measureRailOffset() }),
    region: (context) => {
      const upkeep = createRegionUpkeep({ native: programRegionNative(), context, measure: () => measureRail() })
      const watcher = watchRail(() => upkeep.schedule())
      return {
        schedule: () => {
          watcher.refresh()
          upkeep.schedule()
        },
        settle: (settleOptions) => upkeep.settle(settleOptions),
        dispose: () => {
          watcher.stop()
          upkeep.dispose()
        },
      }
    },
  })
}

const TEXT_FIELD = 'input:not([type="checkbox"]):not([type="radio"]):not([type="button"]):not([type="submit"]), textarea, [contenteditable=""], [contenteditable="true"]'

export function textFieldFocused(doc: Document = document): boolean {
  const active = doc.activeElement
  return active instanceof Element && active.matches(TEXT_FIELD)
}

const MODAL = '[aria-modal]'
const holdsModal = (node: Node) => node instanceof Element && (node.matches(MODAL) || node.querySelector(MODAL) !== null)
const touchesModal = (record: MutationRecord) =>
  record.type === 'attributes' || Array.prototype.some.call(record.addedNodes, holdsModal) || Array.prototype.some.call(record.removedNodes, holdsModal)

// Editing is blocked while a text field has the focus, the interface while a modal dialog is open.
export function feedPageSuspension(session: DockingSession, doc: Document = document): () => void {
  const focus = () => session.setSuspension('textFieldFocused', textFieldFocused(doc))
  const modal = () => session.setSuspension('modalOpen', modalDialogOpen(doc) || nativeDialogOpen())
  const stopDialogs = onNativeDialogChange(modal)
  const onFocusOut = () => queueMicrotask(focus)
  doc.addEventListener('focusin', focus)
  doc.addEventListener('focusout', onFocusOut)
  // A focused field that leaves the page sends no focusout: changes of the page check both.
  const observer =
    typeof MutationObserver === 'undefined'
      ? null
      : new MutationObserver((records) => {
          // Typing in a long note changes the page at every key: only changes that can add or remove
          // a modal dialog search the page again.
          if (records.some(touchesModal)) modal()
          focus()
        })
  observer?.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-modal'] })
  focus()
  modal()
  return () => {
    doc.removeEventListener('focusin', focus)
    doc.removeEventListener('focusout', onFocusOut)
    observer?.disconnect()
    stopDialogs()
  }
}
