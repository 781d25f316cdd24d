// Every window loads the same page; the query of its address decides which root the page mounts.
import { NativeCommand } from '../native/commands.generated'
import { createApp, type App, type Component } from 'vue'
import { createPinia } from 'pinia'
import { pageBridge, providePageBridge } from '../native/bridge'
import { openPageBridge } from '../native/browser-bridge'
import { emitTo } from '../native/event'
import { errorText } from '../native/invoke'
import { getCurrentWindow } from '../native/window'
import { createCommandFallbacks, MAIN_LABEL, noteWindowReady } from './native-commands'
import { applyTheme, DEFAULT_THEME_ID } from './themes'
import { installReadingListener } from './reading'
import { installOpacityListener, windowLabelOf } from './opacity'
import { installThemedSelects } from '../components/themed-select/themed-select'
import { installShortcutKeys } from '../shortcuts/key-handler'
import { installOfficialHolidays } from './official-holidays'

export type RootName = 'NoteWindow' | 'SettingsWindow' | 'NoteImagePreview' | 'App'

export interface RootRoute {
  root: RootName
  // Whether the application gets the store plugin.
  store: boolean
}

export const DEFAULT_THEME = DEFAULT_THEME_ID
export const NOTE_STARTUP_FAILURE = '独立便签启动失败：{}'
export const NOTE_STARTUP_CLOSE = '关闭窗口'
export const SETTINGS_STARTUP_FAILURE = '设置页面启动失败：{}'
export const SETTINGS_READY_EVENT = 'settings-window-ready'

// Tested in this order: a note window's address may carry "settings=1" too.
const ROUTES: ReadonlyArray<{ param: string; route: RootRoute }> = [
  { param: 'note-window', route: { root: 'NoteWindow', store: true } },
  { param: 'settings', route: { root: 'SettingsWindow', store: true } },
  { param: 'note-image-preview', route: { root: 'NoteImagePreview', store: false } },
]
const DEFAULT_ROUTE: RootRoute = { root: 'App', store: true }

const ROOT_CLASSES: ReadonlyArray<[param: string, className: string]> = [
  ['quick-add', 'quick-add-window'],
  ['export', 'export-window-surface'],
  ['note-image-preview', 'note-image-preview-window'],
]

const flagged = (query: URLSearchParams, param: string) => query.get(param) === '1'

export function routeFor(query: URLSearchParams): RootRoute {
  return ROUTES.find(({ param }) => flagged(query, param))?.route ?? DEFAULT_ROUTE
}

export function rootClassesFor(query: URLSearchParams): string[] {
  return ROOT_CLASSES.filter(([param]) => flagged(query, param)).map(([, className]) => className)
}

export interface BootContext {
  win: Window
  doc: Document
  query: URLSearchParams
  route: RootRoute
}

export interface BootStep {
  name: string
  // The step after which the native side can be asked (the boot's `ahead` runs then).
  opensBridge?: boolean
  // The image preview is a bare picture: it gets none of the page-wide listeners.
  skipInImagePreview?: boolean
  run(context: BootContext): void | Promise<void>
}

// The page-wide services, in the order they start; the root is mounted after the last.
export const bootSteps: BootStep[] = [
  {
    // First: every later step and the root reach the native side through it.
    name: 'page bridge',
    opensBridge: true,
    run: ({ win }) => void providePageBridge(() => openPageBridge(win, createCommandFallbacks())),
  },
  {
    name: 'root classes',
    run: ({ doc, query }) => doc.documentElement.classList.add(...rootClassesFor(query)),
  },
  {
    // Applied, not stored: the stored theme arrives with the settings.
    name: 'default theme',
    run: ({ doc }) => void applyTheme(DEFAULT_THEME, false, doc),
  },
  {
    name: 'themed selects',
    run: ({ win }) => void installThemedSelects(win),
  },
  {
    name: 'reading scale',
    skipInImagePreview: true,
    run: async ({ win }) => void (await installReadingListener({ win })),
  },
  {
    // A window without the opacity listener still works; it just keeps its opacity.
    name: 'panel opacity',
    skipInImagePreview: true,
    run: async ({ win }) => {
      try {
        const bridge = pageBridge(win)
        await bridge.ready()
        await installOpacityListener(windowLabelOf(win, bridge.label), { win })
      } catch (error) {
        console.error('panel opacity listener', error)
      }
    },
  },
  {
    // Re-bound in-app shortcuts reach the components as their default keys.
    name: 'shortcut keys',
    skipInImagePreview: true,
    run: ({ win }) => void installShortcutKeys(win),
  },
  {
    // Before the root, so that the store starts with the window's holidays.
    name: 'official holidays',
    skipInImagePreview: true,
    run: ({ win, query }) => void installOfficialHolidays(win, query),
  },
]

export type RootLoaders = Record<RootName, () => Promise<Component>>

// The entry (main.ts) hands in the window roots: the shell sits below them and imports none.
export interface BootOptions {
  win?: Window
  doc?: Document
  loaders: RootLoaders
  steps?: readonly BootStep[]
  // Asks the native side for what the root needs at once, as soon as the page bridge is open (after
  // the steps when none opens it), so that the answers come while the root's code loads.
  ahead?: (context: BootContext) => void
}

async function mountRoot(context: BootContext, loaders: RootLoaders): Promise<App> {
  const component = await loaders[context.route.root]()
  const target = context.doc.querySelector('#app')
  if (!target) throw new Error('#app is missing')
  const app = createApp(component)
  if (context.route.store) app.use(createPinia())
  // Vue reports errors of the first render to the handler instead of throwing them.
  let mounting = true
  let failure: { error: unknown } | null = null
  app.config.errorHandler = (error, _instance, info) => {
    if (mounting) failure ??= { error }
    else console.error(`${context.route.root}: ${info}`, error)
  }
  app.mount(target)
  mounting = false
  if (failure) {
    app.unmount()
    throw (failure as { error: unknown }).error
  }
  return app
}

function showNoteStartupFailure(doc: Document, error: unknown): void {
  const target = doc.querySelector('#app')
  if (!target) return
  const box = doc.createElement('div')
  box.className = 'startup-failure'
  box.setAttribute('role', 'alert')
  const message = doc.createElement('p')
  message.className = 'startup-failure__message'
  message.textContent = NOTE_STARTUP_FAILURE.replace('{}', errorText(error))
  const close = doc.createElement('button')
  close.type = 'button'
  close.className = 'startup-failure__close'
  close.textContent = NOTE_STARTUP_CLOSE
  close.addEventListener('click', () => {
    getCurrentWindow()
      .destroy()
      .catch((failure: unknown) => console.error('note window destroy', failure))
  })
  box.append(message, close)
  target.replaceChildren(box)
}

async function reportStartupFailure(context: BootContext, error: unknown): Promise<void> {
  switch (context.route.root) {
    case 'NoteWindow':
      console.error('note renderer startup', error)
      showNoteStartupFailure(context.doc, error)
      // The main panel waits for every note window to report, also a broken one.
      await noteWindowReady().catch((failure: unknown) => console.error(NativeCommand.note_window_ready, failure))
      return
    case 'SettingsWindow':
      console.error('settings renderer startup', error)
      await emitTo(MAIN_LABEL, SETTINGS_READY_EVENT, {
        attempt: context.query.get('attempt') ?? '',
        error: SETTINGS_STARTUP_FAILURE.replace('{}', errorText(error)),
      }).catch((failure: unknown) => console.error('settings-window-ready', failure))
      return
    default:
      console.error(`${context.route.root} renderer startup`, error)
  }
}

// Starts the page: the services, then the root. Answers the mounted application, or null when the
// root could not start (the failure is then shown or reported as its window needs).
export async function boot(options: BootOptions): Promise<App | null> {
  const win = options.win ?? window
  const doc = options.doc ?? win.document
  const query = new URLSearchParams(win.location.search)
  const route = routeFor(query)
  const context: BootContext = { win, doc, query, route }
  const imagePreview = route.root === 'NoteImagePreview'
  let asked = false
  const askAhead = () => {
    if (asked) return
    asked = true
    try {
      options.ahead?.(context)
    } catch (error) {
      // The root then asks for it itself.
      console.error('start ahead', error)
    }
  }
  try {
    for (const step of options.steps ?? bootSteps) {
      if (imagePreview && step.skipInImagePreview) continue
      await step.run(context)
      if (step.opensBridge) askAhead()
    }
    askAhead()
    return await mountRoot(context, options.loaders)
  } catch (error) {
    await reportStartupFailure(context, error)
    return null
  }
}
