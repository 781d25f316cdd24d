// Reading the device-local rich remark of a to-do or step, and hearing of changes saved in any window.
import { pageBridge } from '../native/bridge'
import { listen, unlisten } from '../native/event'

export const LOCAL_REMARK_CHANGED = 'todo-local-remark-changed'

export interface LocalRemarkChange {
  todoId: string
  stepId: string | null
  source: string
}

// The stored document text, or null when there is none.
export async function loadTodoLocalRemark(todoId: string, stepId: string | null = null): Promise<string | null> {
  const text = await pageBridge().invoke<unknown>('load_todo_local_remark', stepId ? { todoId, stepId } : { todoId })
  return typeof text === 'string' ? text : null
}

function changeOf(payload: unknown): LocalRemarkChange | null {
  if (!payload || typeof payload !== 'object') return null
  const { todoId, stepId, source } = payload as Record<string, unknown>
  if (typeof todoId !== 'string') return null
  return { todoId, stepId: typeof stepId === 'string' && stepId !== '' ? stepId : null, source: typeof source === 'string' ? source : '' }
}

// Broadcasts over the bridge, and the window event of the same name that a plain browser sends.
export function onTodoLocalRemarkChanged(callback: (change: LocalRemarkChange) => void, win: Window = window): () => void {
  const deliver = (payload: unknown) => {
    const change = changeOf(payload)
    if (change) callback(change)
  }
  const onWindow = (event: Event) => deliver((event as CustomEvent).detail)
  win.addEventListener(LOCAL_REMARK_CHANGED, onWindow)
  const stop = listen(LOCAL_REMARK_CHANGED, ({ payload }) => deliver(payload)).catch(() => () => {})
  return () => {
    win.removeEventListener(LOCAL_REMARK_CHANGED, onWindow)
    void unlisten(stop)
  }
}
