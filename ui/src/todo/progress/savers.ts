// What a row hands its progress controls so that the dialog's choice is saved, and a refusal is shown
// in the dialog instead of closing it as if it had been saved.
import type { ProgressResult } from './use-task-progress'

export interface ProgressStore {
  setTodoProgress(todoId: string, percent: unknown, stepId?: string | null): string | null
  setTodoProgressOptions(todoId: string, patch: Record<string, unknown>, stepId?: string | null): string | null
}

export interface ProgressSavers {
  saveProgress: (percent: number) => ProgressResult
  saveMode: (mode: 'children') => ProgressResult
}

// The settings the progress controls read.
export const progressSettingsOf = (settings: Record<string, unknown>) => ({
  showTodoProgress: settings.showTodoProgress,
  todoProgressScope: settings.todoProgressScope,
  todoProgressStyle: settings.todoProgressStyle,
})

export function progressSavers(store: ProgressStore, todoId: string, stepId: string | null = null): ProgressSavers {
  return {
    saveProgress: (percent) => store.setTodoProgress(todoId, percent, stepId),
    saveMode: (mode) => store.setTodoProgressOptions(todoId, { progressMode: mode }, stepId),
  }
}
