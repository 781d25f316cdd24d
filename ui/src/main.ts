import './styles/base.css'
import { boot, type RootLoaders } from './shell/boot'
import { surfaceFor } from './windows/App/surface'
import { startMainAhead } from './windows/App/start-ahead'

// The entry picks the window roots; the shell below them knows none of them.
const rootLoaders: RootLoaders = {
  App: () => import('./windows/App/App.vue').then((m) => m.default),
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
