// The quick-add and to-do editor windows borrow the main panel's tag manager over
// "tag-manager-request" / "tag-manager-return"; one exchange at a time.
import type { TagRecord } from '../../model/records'

export type TagManagerSource = 'quick-add' | 'todo-editor'

export interface TagManagerReturn {
  requestId: string
  scope: string
  phase: 'opened' | 'updated' | 'closed'
  revision: number
  tags?: TagRecord[]
  error?: string
}

export interface TagManagerClientOptions {
  source: TagManagerSource
  // The account data scope the window works in.
  scope(): string
  // The panel's tag list while the scope is unchanged; selections of vanished ids are the caller's to drop.
  applyTags(tags: TagRecord[]): void
  showError(text: string): void
  // The exchange ended ("closed"); the window takes the focus back.
  onClosed?(): void
}

export interface TagManagerClient {
  // A second open while one is under way does nothing.
  open(): Promise<void>
  readonly busy: boolean
  dispose(): void
}

export function createTagManagerClient(options: TagManagerClientOptions): TagManagerClient {
  void options
  return { open: async () => {}, busy: false, dispose: () => {} }
}
