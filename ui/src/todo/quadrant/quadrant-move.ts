// Moving a dropped to-do into a quadrant: plan on the row as shown, confirm a schedule change, take
// the stored record (storing a projected repeat occurrence first), plan again, change, then place it.
import type { TodoRecord } from '../../model/records'
import type { QuadrantRules } from '../../stores/app/rules/quadrant-classification'
import { QUADRANT_BOARD_TEXTS as T, moveScheduleText, planQuadrantMove, quadrantTitle, sameChanges, type DropTarget, type QuadrantChanges, type QuadrantId } from './quadrant-rules'

export interface MoveHost {
  rules(): QuadrantRules
  today(): string
  sortMode(): unknown
  confirm(message: string, accept: string, title: string): Promise<boolean>
  // The stored, undeleted record for a shown id; a projected occurrence is stored here.
  resolve(id: string): TodoRecord | null
  update(id: string, changes: QuadrantChanges): void
  // The quadrant the stored record stands in now, and the ids shown there in order.
  quadrantOf(todo: TodoRecord): QuadrantId
  idsOf(quadrant: QuadrantId): string[]
  reorder(movedId: string, targetId: string, ids: readonly string[], side: 'before' | 'after'): void
  notice(message: string, title: string): void
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error))

// Resolves true when the record was changed or placed; a record that changed meanwhile ends quietly.
export async function moveDroppedTodo(shown: TodoRecord, drop: DropTarget, host: MoveHost): Promise<boolean> {
  try {
    const planned = planQuadrantMove(shown, drop.quadrant, host.rules(), host.today())
    if (!planned) return false
    if ('dueDate' in planned) {
      const schedule = moveScheduleText(planned, shown.scheduleHasTime === true, host.today())
      if (!(await host.confirm(T.moveConfirm(quadrantTitle(drop.quadrant), schedule), T.moveAccept, T.moveTitle))) return false
    }
    const stored = host.resolve(shown.id)
    if (!stored || stored.deletedAt || stored.isDone) return false
    const again = planQuadrantMove(stored, drop.quadrant, host.rules(), host.today())
    if (!again || !sameChanges(again, planned)) return false
    if (Object.keys(planned).length) host.update(stored.id, planned)
    if (drop.targetId && host.sortMode() === 'manual' && host.quadrantOf(stored) === drop.quadrant && drop.targetId !== stored.id)
      host.reorder(stored.id, drop.targetId, host.idsOf(drop.quadrant), drop.side)
    return true
  } catch (error) {
    host.notice(errorText(error), T.moveFailed)
    return false
  }
}
