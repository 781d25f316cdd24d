// The device-local rich remark of a to-do or step: reading and saving it, and hearing of changes saved
// in any window. In a plain browser the page's bridge answers from the browser database and the
// change travels as a window event.
import { NativeCommand } from '../native/commands.generated'
import { hasDesktopBridge, pageBridge } from '../native/bridge'
import { listen, unlisten } from '../native/event'

export const LOCAL_REMARK_CHANGED = 'todo-local-remark-changed'

export interface LocalRemarkChange {
  todoId: string
  stepId: string | null
  source: string
}

const sources = new WeakMap<Window, string>()

// This window's id in change messages: chosen once, so the window knows its own saves.
export function windowSource(win: Window = window): string {
  let source = sources.get(win)
  if (!source) {
    source = crypto.randomUUID()
    sources.set(win, source)
  }
  return source
}

const owner = (todoId: string, stepId: string | null) => (stepId ? { todoId, stepId } : { todoId })

// The stored document text, or null when there is none.
export async function loadTodoLocalRemark(todoId: string, stepId: string | null = null): Promise<string | null> {
  const text = await pageBridge().invoke<unknown>(NativeCommand.load_todo_local_remark, owner(todoId, stepId))
  return typeof text === 'string' ? text : null
}

// Stores the remark, then tells every window; `source` is this window unless the caller names its part.
export async function saveTodoLocalRemark(todoId: string, stepId: string | null, content: string, source: string = windowSource(), win: Window = window): Promise<void> {
  await pageBridge().invoke(NativeCommand.save_todo_local_remark, { ...owner(todoId, stepId), content })
  const change: LocalRemarkChange = { todoId, stepId: stepId || null, source }
  if (hasDesktopBridge(win)) await pageBridge().emit(LOCAL_REMARK_CHANGED, change).catch(() => {})
  else win.dispatchEvent(new CustomEvent(LOCAL_REMARK_CHANGED, { detail: change }))
}

function changeOf(payload: unknown): LocalRemarkChange | null {
  if (!payload || typeof payload !== 'object') return null
  const { todoId, stepId, source } = payload as Record<string, unknown>
  if (typeof todoId !== 'string') return null
  return { todoId, stepId: typeof stepId === 'string' && stepId !== '' ? stepId : null, source: typeof source === 'string' ? source : '' }
}

export interface RemarkChangeOptions {
  // Also the saves of this window (a view that shows the stored remark whoever wrote it).
  includeOwn?: boolean
}

// Broadcasts over the bridge, and the window event of the same name that a plain browser sends. A
// window's own saves are left out unless asked for.
export function onTodoLocalRemarkChanged(callback: (change: LocalRemarkChange) => void, win: Window = window, options: RemarkChangeOptions = {}): () => void {
  const deliver = (payload: unknown) => {
    const change = changeOf(payload)
    if (change && (options.includeOwn || change.source !== windowSource(win))) callback(change)
  }
  const onWindow = (event: Event) => deliver((event as CustomEvent).detail)
  win.addEventListener(LOCAL_REMARK_CHANGED, onWindow)
  const stop = listen(LOCAL_REMARK_CHANGED, ({ payload }) => deliver(payload)).catch(() => () => {})
  return () => {
    win.removeEventListener(LOCAL_REMARK_CHANGED, onWindow)
    void unlisten(stop)
  }
}
