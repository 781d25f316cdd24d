// The commands the editor sends to the main panel over "todo-editor-command": each carries the
// payload's revision, and the edited step when a step is open.
import type { TodoEditorPayload } from './editor-payload'

export const EDITOR_COMMAND_EVENT = 'todo-editor-command'
export const EDITOR_CLOSED_EVENT = 'todo-editor-closed'

export type EditorCommand = { kind: string; [key: string]: unknown }

// Commands of the form that act on the edited step rather than on the one they name.
const STEP_SCOPED = new Set(['create-tag', 'set-completion-time', 'delete-reminder'])

export function outgoingCommand(payload: TodoEditorPayload, command: EditorCommand): EditorCommand {
  const sent: EditorCommand = { ...command, documentRevision: payload.documentRevision }
  if (payload.stepId) {
    sent.editorStepId = payload.stepId
    if (STEP_SCOPED.has(command.kind)) sent.stepId = payload.stepId
  }
  return sent
}
