// What the feedback page needs from the window that shows it: the client, the account data scope,
// the diagnostics of the account and the image preview.
import type { InjectionKey } from 'vue'
import type { FeedbackClient } from './client'

export type FeedbackPageClient = Pick<
  FeedbackClient,
  'enqueue' | 'sendNow' | 'flushOutbox' | 'outboxCount' | 'collectEnvironment' | 'readAttachment' | 'addMessage' | 'setStatus' | 'listReports'
>

export interface FeedbackPageHost {
  client: FeedbackPageClient
  // The signed-in account's data scope ("signed-out" when nobody is).
  scope(): string
  // Listens for changes of the scope; gives the stop function.
  watchScope?(changed: (scope: string) => void): () => void
  // The account's counts and settings for a report, without its environment.
  diagnostics(): Record<string, unknown>
  showImage(src: string): Promise<void>
  copyText(text: string): Promise<void>
  randomId(): string
  storage(): Storage | null
}

export const FEEDBACK_HOST: InjectionKey<FeedbackPageHost> = Symbol('feedback-host')

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const list = (value: unknown): Record<string, unknown>[] => (Array.isArray(value) ? value.filter(isObject) : [])

// The counts and settings a report carries, from a snapshot of the account.
export function accountDiagnostics(snapshot: unknown, appVersion: string, userAgent: string, language: string): Record<string, unknown> {
  const data = isObject(snapshot) ? snapshot : {}
  const settings = isObject(data.settings) ? data.settings : {}
  const todos = list(data.todos).filter((todo) => !todo.deleted && !todo.deletedAt)
  const notes = list(data.notes).filter((note) => note.kind !== 'list' && note.type !== 'list')
  const pick = (key: string, fallback: unknown = null) => (settings[key] === undefined ? fallback : settings[key])
  return {
    appVersion,
    platform: userAgent,
    language,
    themeId: typeof settings.themeId === 'string' && settings.themeId ? settings.themeId : 'warm-order',
    counts: {
      todos: todos.length,
      openTodos: todos.filter((todo) => !todo.completed && !todo.done).length,
      notes: notes.filter((note) => !note.deleted && !note.deletedAt).length,
      archivedNotes: notes.filter((note) => (note.archived || note.archivedAt) && !note.deleted && !note.deletedAt).length,
      tags: list(data.tags).length,
    },
    settings: {
      autoCollapse: pick('autoCollapse'),
      compactList: pick('compactList'),
      dockMode: pick('dockMode', 'rail'),
      isCollapsed: pick('isCollapsed'),
      isSideDocked: pick('isSideDocked'),
      pinnedExpanded: pick('pinnedExpanded'),
      pauseEdgeFullscreen: pick('pauseEdgeFullscreen'),
      alwaysOnTop: pick('alwaysOnTop'),
      panelOpacityPercent: pick('panelOpacityPercent'),
      uiFontSize: pick('uiFontSize'),
      showTodoNotesInList: pick('showTodoNotesInList'),
      showTodoImagesInList: pick('showTodoImagesInList'),
    },
  }
}
