// Timeline entries' archive states and their automatic archiving by a per-note rule, run after a load
// and from a timer.
import { isNote } from '../../model/categories'
import { localTimeText, newId } from '../../model/dates'
import type { StoreCore } from './core'
import { provideHooks } from './hooks'
import type { NotesModule } from './notes'
import type { SaveLoop } from './save-loop'
import { buildTimelineEntry, editTimelineEntry, type EntryDetails, type EntryTitleInput } from './rules/timeline-entries'
import {
  archiveEntries,
  archiveTimerDelay,
  isTimelineDocument,
  normaliseArchiveRule,
  parseTimeline,
  ruleDue,
  serialiseTimeline,
  type ArchiveRule,
  type TimelineEntry,
} from './rules/timeline'

export function createTimelineModule(core: StoreCore, saves: SaveLoop, notes: NotesModule) {
  const { snapshot, mutationsAllowed, ready, dataTransferBusy, env } = core
  const settings = () => snapshot.value.settings
  const detached = new Set<string>()
  const editing = new Map<string, string>()
  let timer: ReturnType<typeof setTimeout> | null = null

  const rules = (): Record<string, unknown> => {
    const stored = settings().timelineArchiveById
    return stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {}
  }

  function usableNote(noteId: string) {
    const note = snapshot.value.categories.find((c) => c.id === noteId && isNote(c))
    return note && !note.deletedAt && !note.privacyLocked && isTimelineDocument(note.content) ? note : null
  }

  function changeEntries(noteId: string, change: (entries: ReturnType<typeof parseTimeline>['entries']) => number): number {
    const note = usableNote(noteId)
    if (!mutationsAllowed.value || !note) return 0
    const doc = parseTimeline(note.content)
    const count = change(doc.entries)
    if (count && !notes.updateNote(serialiseTimeline(doc), noteId)) return 0
    return count
  }

  // New entries come first. Answers the entry, or null when nothing was added.
  function addTimelineEntry(
    noteId: string,
    text: string,
    time?: string | null,
    remind: boolean | string = false,
    advancedReminders: readonly unknown[] = [],
    noteReferences: readonly unknown[] = [],
    title: EntryTitleInput | null = null,
  ): TimelineEntry | null {
    const entry = buildTimelineEntry({ text, time, remind, advancedReminders, noteReferences, title }, newId(), new Date(), newId)
    if (!entry) return null
    const added = changeEntries(noteId, (entries) => {
      entries.unshift(entry)
      return 1
    })
    return added ? entry : null
  }

  function updateTimelineEntryDetails(noteId: string, entryId: string, details: EntryDetails): boolean {
    return (
      changeEntries(noteId, (entries) => {
        const index = entries.findIndex((e) => e.id === entryId)
        const next = index >= 0 ? editTimelineEntry(entries[index]!, details, new Date(), newId) : null
        if (!next) return 0
        entries[index] = next
        return 1
      }) > 0
    )
  }

  const archiveTimelineEntry = (noteId: string, entryId: string) =>
    changeEntries(noteId, (entries) => {
      const entry = entries.find((e) => e.id === entryId && !e.archivedAt)
      if (!entry) return 0
      entry.archivedAt = localTimeText(new Date())
      delete entry.archiveRestoredAt
      return 1
    }) > 0

  const restoreEntries = (noteId: string, pick: (id: string) => boolean) =>
    changeEntries(noteId, (entries) => {
      let count = 0
      for (const entry of entries)
        if (entry.archivedAt && pick(entry.id)) {
          delete entry.archivedAt
          entry.archiveRestoredAt = localTimeText(new Date())
          count++
        }
      return count
    })
  const restoreTimelineEntry = (noteId: string, entryId: string) => restoreEntries(noteId, (id) => id === entryId) > 0
  const restoreArchivedTimelineEntries = (noteId: string) => restoreEntries(noteId, () => true)

  const deleteArchivedTimelineEntries = (noteId: string, ids: readonly string[]) =>
    changeEntries(noteId, (entries) => {
      const before = entries.length
      const kept = entries.filter((e) => !(e.archivedAt && ids.includes(e.id)))
      entries.splice(0, entries.length, ...kept)
      return before - kept.length
    })

  const deleteTimelineEntry = (noteId: string, entryId: string) =>
    changeEntries(noteId, (entries) => {
      const index = entries.findIndex((e) => e.id === entryId)
      if (index < 0) return 0
      entries.splice(index, 1)
      return 1
    }) > 0

  function runnable(): boolean {
    return ready.value && mutationsAllowed.value && !dataTransferBusy.value && env.windowKind === 'main'
  }

  function runTimelineArchive(at: Date = new Date()): number {
    if (!runnable()) return 0
    let archived = 0
    let ran = false
    for (const [noteId, stored] of Object.entries(rules())) {
      const rule = normaliseArchiveRule(stored)
      if (!ruleDue(rule, at) || detached.has(noteId) || saves.hasUnsavedContentChanges()) continue
      const note = usableNote(noteId)
      if (!note || note.isArchived) continue
      const doc = parseTimeline(note.content)
      const count = archiveEntries(doc, rule, at, settings().weekStartsOn, editing.get(noteId) ?? null)
      if (count) {
        note.content = serialiseTimeline(doc)
        note.updatedAt = localTimeText(at)
        saves.markNoteChanged(noteId)
      }
      ;(rules()[noteId] as Record<string, unknown>).lastRun = at.toISOString()
      archived += count
      ran = true
    }
    if (ran) saves.scheduleSave()
    return archived
  }

  function armTimelineArchive(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
    if (!ready.value) return
    const delay = archiveTimerDelay(Object.values(rules()).map(normaliseArchiveRule), new Date())
    if (delay === null) return
    timer = setTimeout(() => {
      timer = null
      runTimelineArchive()
      armTimelineArchive()
    }, delay)
  }

  function setTimelineArchiveRule(noteId: string, rule: Partial<ArchiveRule>): void {
    if (!mutationsAllowed.value) return
    const next: ArchiveRule = { ...normaliseArchiveRule(rule), configuredAt: new Date().toISOString() }
    if (typeof rule.lastRun === 'string') next.lastRun = rule.lastRun
    settings().timelineArchiveById = { ...rules(), [noteId]: next }
    saves.scheduleSave()
    armTimelineArchive()
  }

  function setTimelineNoteDetached(noteId: string, on: boolean): void {
    if (on) detached.add(noteId)
    else detached.delete(noteId)
  }

  function setTimelineEntryEditing(noteId: string, entryId: string | null): void {
    if (entryId) editing.set(noteId, entryId)
    else editing.delete(noteId)
  }

  function stopTimelineArchive(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  provideHooks(core.effects, 'timeline', {
    afterLoad: () => {
      runTimelineArchive()
      armTimelineArchive()
    },
    unloading: () => {
      stopTimelineArchive()
      detached.clear()
      editing.clear()
    },
  })

  return {
    addTimelineEntry,
    updateTimelineEntryDetails,
    deleteTimelineEntry,
    archiveTimelineEntry,
    restoreTimelineEntry,
    restoreArchivedTimelineEntries,
    deleteArchivedTimelineEntries,
    setTimelineArchiveRule,
    runTimelineArchive,
    armTimelineArchive,
    stopTimelineArchive,
    setTimelineNoteDetached,
    setTimelineEntryEditing,
  }
}
