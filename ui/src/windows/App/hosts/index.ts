// The main panel's hosts for the editor, quick-add and tag-manager windows, over one context. Mounted by
// the panel's root inside the program; unmounting removes every listener and leaves the windows as
// they are.
import { watch, type InjectionKey } from 'vue'
import { listen, NATIVE_SENDER, unlisten, type Unlisten } from '../../../native/event'
import { createNoteWindowHost, type NoteWindowHost } from '../../../notes/window-host/host'
import { installNoteWindowHost } from '../../../notes/window-host/registry'
import { NOTE_WINDOW_CLOSED_EVENT, NOTE_WINDOW_REQUEST_EVENT } from '../../../notes/window/protocol'
import type { ReferenceAddress } from '../../../model/rich-note/references'
import { createEditorHost, type EditorHost } from './editor-host'
import { CALENDAR_COMMAND_EVENT, CALENDAR_LABEL, createCalendarHost, type CalendarHost } from './calendar-host'
import { createCalendarPinRestore } from './calendar-pin-restore'
import { logFailure, type HostContext } from './host-context'
import { createNoteLinks, type NoteLinks } from './note-links'
import { serveNoteReferences } from './note-reference-host'
import { createQuickAddHost, type QuickAddHost } from './quick-add-host'
import { createSettingsHost, panelSettingsHandlers, type SettingsHost } from './settings-host'
import { createTagManagerHost, type TagManagerHost } from './tag-manager-host'
import { createSettingsLauncher, type SettingsLauncher } from './settings-launcher'
import { cancelSettingsWindowOpen, focusMain, showSettingsWindow } from '../../../shell/native-commands'
import { freshId } from './host-context'

export type { HostContext } from './host-context'

const DESKTOP_LOST_SETTLE_MS = 800

export interface MainHosts {
  editor: EditorHost
  calendar: CalendarHost
  links: NoteLinks
  quickAdd: QuickAddHost
  tagManager: TagManagerHost
  settings: SettingsHost
  settingsLauncher: SettingsLauncher
  mount(): void
  unmount(): void
}

export const MAIN_HOSTS: InjectionKey<MainHosts | null> = Symbol('main-hosts')

export function createMainHosts(context: HostContext): MainHosts {
  const editor = createEditorHost(context)
  const calendar = createCalendarHost(context, editor)
  let noteWindows: NoteWindowHost | null = null
  // A live note a link names opens in its own window once the note windows are served.
  const openNoteLink = (target: ReferenceAddress, originId: string) =>
    noteWindows ? noteWindows.openNoteTarget(target, originId) : context.store.openNoteReference(target.id, originId, target.entryId ?? null)
  const links = createNoteLinks(context, editor, openNoteLink)
  const quickAdd = createQuickAddHost(context)
  const settings = createSettingsHost(panelSettingsHandlers(context))
  const settingsLauncher = createSettingsLauncher({
    flush: async () => {
      if (!(await context.store.flushBeforeExit())) throw new Error(context.store.lastError)
    },
    show: async (page, attempt) => (await showSettingsWindow(page, attempt)) !== false,
    cancel: cancelSettingsWindowOpen,
    hold: (active) => context.setSettingsHold?.(active),
    notice: (title, message) => context.notice(title, message),
    newAttempt: () => `settings-${freshId(context).replace(/[^A-Za-z0-9-]/g, '')}`,
  })
  const tagManager = createTagManagerHost(context, {
    tagsRemoved(existing) {
      const draft = editor.state.draft
      if (!draft) return
      const keep = (ids: string[] | undefined) => (ids ?? []).filter((id) => existing.has(id))
      draft.tagIds = keep(draft.tagIds)
      for (const step of draft.steps) if (step.tagIds) step.tagIds = keep(step.tagIds)
    },
  })
  let stops: Promise<Unlisten>[] = []
  let stopWatch: (() => void) | null = null
  let stopAccountWatch: () => void = () => {}
  const pinRestore = createCalendarPinRestore(context.store, () => calendar.publish())
  let stopPinWatch: () => void = () => {}
  let scopeReads = 0
  let desktopLostTimer: ReturnType<typeof setTimeout> | null = null
  const restoreAvailable = () => context.store.ready && !context.requiresLogin() && !context.decisionPending() && !context.store.dataTransferBusy
  async function updatePinRestore() {
    const mine = ++scopeReads
    if (!restoreAvailable()) return pinRestore.update(null, false)
    const scope = await context.scope().catch(() => null)
    if (mine === scopeReads) pinRestore.update(scope, restoreAvailable())
  }

  // With `from`, only what that sender sent is heard.
  function on(event: string, handler: (payload: unknown) => unknown, from?: string): void {
    stops.push(
      listen<unknown>(event, ({ payload, source }) => {
        if (from !== undefined && source !== from) return
        void Promise.resolve(handler(payload)).catch((error: unknown) => console.error(event, error))
      }).catch((error: unknown) => {
        console.error(`listen ${event}`, error)
        return () => {}
      }),
    )
  }

  return {
    editor,
    calendar,
    links,
    quickAdd,
    tagManager,
    settings,
    settingsLauncher,
    mount() {
      if (stopWatch) return
      stopWatch = tagManager.start()
      on('todo-editor-command', (payload) => editor.handleCommand(payload))
      on('todo-editor-closed', () => editor.closed())
      on(CALENDAR_COMMAND_EVENT, (payload) => calendar.handleCommand(payload), CALENDAR_LABEL)
      on('calendar-window-destroyed', () => calendar.dispose(), NATIVE_SENDER)
      // The desktop took the pinned calendar with it (a shell restart): once things settle, bring it back.
      on(
        'calendar-desktop-lost',
        () => {
          if (desktopLostTimer) clearTimeout(desktopLostTimer)
          desktopLostTimer = setTimeout(() => {
            desktopLostTimer = null
            pinRestore.dispose()
            void updatePinRestore()
          }, DESKTOP_LOST_SETTLE_MS)
        },
        NATIVE_SENDER,
      )
      stopPinWatch = watch(() => [restoreAvailable(), context.accountKey?.()], () => void updatePinRestore(), { immediate: true })
      on('tag-manager-request', (payload) => tagManager.handleRequest(payload))
      on('quick-add-request', (payload) => quickAdd.handleRequest(payload))
      on('quick-add-tag-request', (payload) => quickAdd.handleTagRequest(payload))
      on('quick-add-open-failed', (payload) => quickAdd.handleOpenFailed(payload))
      on('settings-window-ready', (payload) => settingsLauncher.ready(payload))
      on('settings-window-closed', () => {
        settingsLauncher.closed()
        void settings.windowClosed()
      })
      // Before the panel holds loaded data the tray's settings entry only brings the window forward.
      on('tray-open-settings', () => (context.requiresLogin() || context.decisionPending() || !context.store.ready ? focusMain() : settingsLauncher.open()))
      stops.push(Promise.resolve(serveNoteReferences(context, links)))
      const host = createNoteWindowHost({
        store: context.store,
        scope: () => context.scope(),
        requiresLogin: () => context.requiresLogin(),
        updates: context.updates,
        draftFromNote: (noteId, source) => links.draftFromNote(noteId, source),
        openTodo: (todoId) => links.openReferencedTodo(todoId),
        log: (text, error) => logFailure(context, text, error),
      })
      noteWindows = host
      installNoteWindowHost({
        flushAll: () => host.flushAll(),
        openNote: (noteId, size) => host.openNote(noteId, size),
        isOpen: (noteId) => host.isOpen(noteId),
        finishedImages: (noteId) => host.finishedImages(noteId),
        openNoteTarget: (target, originId) => host.openNoteTarget(target, originId),
      })
      // Only the native relay names the asking window truthfully.
      on(NOTE_WINDOW_REQUEST_EVENT, (payload) => host.handleRequest(payload), NATIVE_SENDER)
      on(NOTE_WINDOW_CLOSED_EVENT, (label) => host.closed(label), NATIVE_SENDER)
      stopAccountWatch = watch(
        () => context.accountKey?.(),
        () => void host.scopeChanged(),
      )
      stops.push(settings.install().catch((error: unknown) => {
        console.error('listen settings-request', error)
        return () => {}
      }))
    },
    unmount() {
      stopWatch?.()
      stopWatch = null
      stopAccountWatch()
      stopAccountWatch = () => {}
      stopPinWatch()
      stopPinWatch = () => {}
      if (desktopLostTimer) clearTimeout(desktopLostTimer)
      desktopLostTimer = null
      pinRestore.dispose()
      noteWindows?.dispose()
      noteWindows = null
      installNoteWindowHost(null)
      editor.dispose()
      calendar.dispose()
      settingsLauncher.dispose()
      for (const stop of stops) void unlisten(stop)
      stops = []
    },
  }
}
