import './styles/base.css'
import { boot, type RootLoaders } from './shell/boot'

// The entry picks the window roots; the shell below them knows none of them.
const rootLoaders: RootLoaders = {
  App: () => import('./windows/App/App.vue').then((m) => m.default),
  NoteWindow: () => import('./windows/NoteWindow/NoteWindow.vue').then((m) => m.default),
  SettingsWindow: () => import('./windows/SettingsWindow/SettingsWindow.vue').then((m) => m.default),
  NoteImagePreview: () => import('./windows/NoteImagePreview/NoteImagePreview.vue').then((m) => m.default),
}

void boot({ loaders: rootLoaders })
