// Small record factories shared by the store's tests.
import type { TodoStep } from '../../model/records'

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
