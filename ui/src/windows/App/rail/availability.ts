// Which places the strip and the system menu lead to exist in the panel yet. An entry whose place is
// missing stays hidden, with the page it waits for named in OFF_REASONS.
export type RailDestination =
  | 'search'
  | 'calendar'
  | 'calendar-sync'
  | 'lock-notes'
  | 'overdue-review'
  | 'tags'
  | 'archive'
  | 'trash'
  | 'settings'
  | 'usage-guide'
  | 'templates'
  // The new-note menu the add button opens, the note library page, the list editor.
  | 'new-note-menu'
  | 'note-library'
  | 'list-editor'
  // The privacy lock of protected notes and groups, and the group actions dialog.
  | 'privacy-lock'
  | 'group-actions'

export const DESTINATIONS: Readonly<Record<RailDestination, boolean>> = {
  search: true,
  calendar: true,
  'calendar-sync': true,
  'lock-notes': true,
  'overdue-review': true,
  tags: true,
  archive: true,
  trash: true,
  settings: true,
  'usage-guide': true,
  templates: true,
  'new-note-menu': true,
  'note-library': true,
  'list-editor': true,
  'privacy-lock': true,
  'group-actions': true,
}

// Why a place that is off stays off: the page it waits for.
export const OFF_REASONS: Readonly<Partial<Record<RailDestination, string>>> = {
}

export const available = (destination: RailDestination, table: Readonly<Record<RailDestination, boolean>> = DESTINATIONS) => table[destination] === true
