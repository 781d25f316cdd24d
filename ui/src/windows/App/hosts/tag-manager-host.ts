// Lends the panel's tag manager to the editor and quick-add windows: one request at a time, answered
// when the overlay opens, after each change of the tags and when it closes.
import { watch } from 'vue'
import { emitTo } from '../../../native/event'
import { errorText } from '../../../native/invoke'
import type { TagRecord } from '../../../model/records'
import { closeTodoMenus, isRecord, logFailure, type HostContext } from './host-context'

export const TAG_MANAGER_SOURCES = ['todo-editor', 'quick-add'] as const

export const TAG_MANAGER_TEXTS = {
  refused: '当前无法管理标签，请确认账号和窗口状态后重试',
  openFailed: '标签管理打开失败：{}',
  scopeChanged: '账号已切换，请重新打开编辑窗口',
  readFailed: '标签刷新失败：{}',
} as const

export type TagManagerPhase = 'opened' | 'updated' | 'closed'

interface Served {
  source: string
  requestId: unknown
  scope: string
}

export interface TagManagerOptions {
  // Tags that went are taken off the editor's draft.
  tagsRemoved?: (existing: ReadonlySet<string>) => void
}

const fill = (template: string, value: string) => template.replace('{}', value)

export function createTagManagerHost(context: HostContext, options: TagManagerOptions = {}) {
  const { store } = context
  let served: Served | null = null
  let revision = 0

  async function answer(to: Served, phase: TagManagerPhase, error = ''): Promise<void> {
    let tags: TagRecord[] | undefined
    let message = error
    try {
      if ((await context.scope()) !== to.scope) message = error || TAG_MANAGER_TEXTS.scopeChanged
      else tags = JSON.parse(JSON.stringify(store.snapshot.tags)) as TagRecord[]
    } catch (failure) {
      message = fill(TAG_MANAGER_TEXTS.readFailed, errorText(failure))
    }
    const payload: Record<string, unknown> = { requestId: to.requestId, scope: to.scope, phase, revision: ++revision, error: message }
    if (tags) payload.tags = tags
    await emitTo(to.source, 'tag-manager-return', payload).catch((failure: unknown) => logFailure(context, 'tag-manager-return', failure))
  }

  async function handleRequest(payload: unknown): Promise<void> {
    if (!isRecord(payload) || !(TAG_MANAGER_SOURCES as readonly unknown[]).includes(payload.source)) return
    const request: Served = { source: payload.source as string, requestId: payload.requestId, scope: typeof payload.scope === 'string' ? payload.scope : '' }
    const scope = await context.scope().catch(() => null)
    // Checked after the wait: a second request may have come meanwhile.
    if (served || request.scope !== scope || !store.ready || context.requiresLogin() || context.decisionPending()) return answer(request, 'closed', TAG_MANAGER_TEXTS.refused)
    served = request
    try {
      closeTodoMenus(store)
      store.openGlobalOverlay('tags')
      await context.expandPanel()
    } catch (error) {
      served = null
      return answer(request, 'closed', fill(TAG_MANAGER_TEXTS.openFailed, errorText(error)))
    }
    await answer(request, 'opened')
  }

  // Follows the overlay and the tags while a request is served.
  function start(): () => void {
    const stopTags = watch(
      () => store.snapshot.tags,
      (tags) => {
        options.tagsRemoved?.(new Set(tags.map((tag) => tag.id)))
        if (served && store.tagManagerOpen) void answer(served, 'updated')
      },
      { deep: true },
    )
    const stopOverlay = watch(
      () => store.tagManagerOpen,
      (open) => {
        if (open || !served) return
        const done = served
        served = null
        void answer(done, 'closed')
        void store.saveNow().catch((error: unknown) => logFailure(context, 'save tags', error))
      },
    )
    return () => {
      stopTags()
      stopOverlay()
      served = null
    }
  }

  return { handleRequest, start, serving: () => served !== null }
}

export type TagManagerHost = ReturnType<typeof createTagManagerHost>
