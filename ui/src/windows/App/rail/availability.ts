// Which places the strip and the system menu lead to exist in the panel yet. An entry whose place is
// missing stays hidden; it shows once its page lands and its line here turns true.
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
  // The new-note menu the add button opens, the note library page, the list editor.
  | 'new-note-menu'
  | 'note-library'
  | 'list-editor'
  // The privacy lock of protected notes and groups, and the group actions dialog.
  | 'privacy-lock'
  | 'group-actions'

export const DESTINATIONS: Readonly<Record<RailDestination, boolean>> = {
  search: false,
  calendar: false,
  'calendar-sync': false,
  'lock-notes': false,
  'overdue-review': true,
  tags: true,
  archive: false,
  trash: false,
  settings: false,
  'usage-guide': false,
  'new-note-menu': false,
  'note-library': true,
  'list-editor': false,
  'privacy-lock': false,
  'group-actions': true,
}

export const available = (destination: RailDestination, table: Readonly<Record<RailDestination, boolean>> = DESTINATIONS) => table[destination] === true
