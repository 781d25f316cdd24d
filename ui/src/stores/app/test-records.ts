// Small record factories shared by the store's tests.
import type { TodoRecord, TodoStep } from '../../model/records'

// An open step without dates or reminders; `fields` overrides any of it.
export const stepRecord = (id: string, fields: Partial<TodoStep> = {}): TodoStep => ({
  id,
  title: id,
  isDone: false,
  notes: '',
  priority: 0,
  dueDate: null,
  remindAt: null,
  reminderFired: false,
  ...fields,
})

// A complete open to-do with no dates, steps or repeat; `fields` overrides any of it.
export const todoRecord = (id: string, fields: Partial<TodoRecord> = {}): TodoRecord => ({
  id, title: id, isDone: false, progressPercent: 0, progressVisible: null, progressMode: null, repeatUntil: null, createdAt: '2026-03-01T08:00:00.000',
  completedAt: null, updatedAt: null, completionTimeChanges: [], dueDate: null, dueEndDate: null, remindAt: null, reminderFired: false, reminderAcknowledgedAt: null,
  notes: '', sortOrder: 0, priority: 0, categoryId: 'todo', tagIds: [], repeatRule: null, repeatAheadCount: null, repeatContentVersion: null, repeatSeriesId: null,
  repeatParentId: null, repeatOccurrenceDate: null, steps: [], deletedAt: null, isPinned: false, pinOrder: 0, ...fields,
})
