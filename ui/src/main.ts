import './styles/base.css'
import { boot, routeFor, type RootLoaders } from './shell/boot'
import { surfaceFor } from './windows/App/surface'
import { startMainAhead } from './windows/App/start-ahead'

const panelRoot = () => import('./windows/App/App.vue').then((m) => m.default)
// A window of the panel's root asks for its code before the start's first steps, so that its files
// are read while the native side is still free to serve them (it opens the account's data next).
const early = routeFor(new URLSearchParams(window.location.search)).root === 'App' ? panelRoot() : null
early?.catch(() => {})

// The entry picks the window roots; the shell below them knows none of them.
const rootLoaders: RootLoaders = {
  App: () => early ?? panelRoot(),
  NoteWindow: () => import('./windows/NoteWindow/NoteWindow.vue').then((m) => m.default),
  SettingsWindow: () => import('./windows/SettingsWindow/SettingsWindow.vue').then((m) => m.default),
  NoteImagePreview: () => import('./windows/NoteImagePreview/NoteImagePreview.vue').then((m) => m.default),
}

void boot({
  loaders: rootLoaders,
  // The main panel's account and snapshot are asked for while its code loads.
  ahead: ({ route, query }) => {
    if (route.root === 'App' && surfaceFor(query) === 'main') startMainAhead()
  },
})
