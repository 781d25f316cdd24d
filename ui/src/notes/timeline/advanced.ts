// An advanced reminder as the reminder picker hands it over, made into a stored one.
import { localTimeText } from '../../model/dates'

const hex32 = () => crypto.randomUUID().replace(/-/g, '').toLowerCase()

export function advancedReminder(cycle: Record<string, unknown>, recordId: string | null, now: Date = new Date()) {
  const stamp = localTimeText(now)
  return {
    id: hex32(),
    todoId: recordId ?? 'draft',
    remindAt: String(cycle.remindAt ?? ''),
    kind: cycle.kind ?? 'custom',
    label: cycle.label ?? '',
    offsetMinutes: cycle.offsetMinutes ?? null,
    repeatIntervalMinutes: cycle.repeatIntervalMinutes ?? null,
    repeatRemaining: typeof cycle.repeatRemaining === 'number' ? cycle.repeatRemaining : 0,
    cycleMode: cycle.cycleMode ?? null,
    calendarRule: cycle.calendarRule ?? null,
    repeatUntilDone: false,
    status: 'scheduled',
    firedAt: null,
    dismissedAt: null,
    createdAt: stamp,
    updatedAt: stamp,
  }
}
