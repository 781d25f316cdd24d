// The main panel's side of the quick-add window: it adds the to-dos the window sends and changes the
// shared tags for it. The window writes nothing itself and waits for these answers.
import { emitTo } from '../../../native/event'
import { errorText } from '../../../native/invoke'
import type { TodoInput } from '../../../stores/app/todos'
import { showQuickAdd } from '../../../shell/native-commands'
import { isRecord, logFailure, type HostContext } from './host-context'

export const QUICK_ADD_LABEL = 'quick-add'

export const QUICK_ADD_TEXTS = {
  invalid: '待办内容无效',
  tagsRefused: '当前账号不可修改标签，请重新打开快速添加',
  tagRefused: '无法创建标签，请检查名称后重试',
  openFailed: '无法打开快速添加',
} as const

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T

export function createQuickAddHost(context: HostContext) {
  const { store } = context
  let opening: Promise<void> | null = null

  // An answer the window cannot take any more (it was closed) is dropped.
  const answer = (event: string, payload: unknown) => emitTo(QUICK_ADD_LABEL, event, payload).catch((error: unknown) => logFailure(context, event, error))

  async function handleRequest(payload: unknown): Promise<void> {
    if (store.dataTransferBusy || !isRecord(payload)) return
    const requestId = payload.requestId
    const added = store.addTodoWithDetails(payload as TodoInput, payload.keepComposerSchedule === true)
    if (!added) return void (await answer('quick-add-result', { requestId, ok: false, error: QUICK_ADD_TEXTS.invalid }))
    await store.saveNow().catch((error: unknown) => logFailure(context, 'save quick add', error))
    await answer('quick-add-result', { requestId, ok: store.lastError === '', error: store.lastError })
  }

  async function handleTagRequest(payload: unknown): Promise<void> {
    if (!isRecord(payload)) return
    const { requestId, scope } = payload
    const refuse = (error: string) => answer('quick-add-tag-result', { requestId, scope, tags: null, createdId: null, error })
    const current = await context.scope().catch(() => null)
    if (scope !== current || !store.ready || context.requiresLogin() || context.decisionPending()) return void (await refuse(QUICK_ADD_TEXTS.tagsRefused))
    const command = isRecord(payload.command) ? payload.command : {}
    let createdId: string | null = null
    let error = ''
    if (command.kind === 'create') {
      const tag = typeof command.name === 'string' ? store.createTag(command.name, typeof command.color === 'string' ? command.color : undefined) : null
      if (tag) createdId = tag.id
      else error = QUICK_ADD_TEXTS.tagRefused
    } else if (typeof command.tagId === 'string') store.deleteTag(command.tagId)
    await store.saveNow().catch((failure: unknown) => logFailure(context, 'save tags', failure))
    if (!error) error = store.lastError
    await answer('quick-add-tag-result', { requestId, scope, tags: copy(store.snapshot.tags), createdId, error })
  }

  function handleOpenFailed(payload: unknown): void {
    if (context.requiresLogin()) return
    context.notice(QUICK_ADD_TEXTS.openFailed, typeof payload === 'string' ? payload : errorText(payload))
  }

  // The panel's own way to the window; one call at a time.
  function open(): Promise<void> {
    opening ??= showQuickAdd()
      .then(() => undefined)
      .catch((error: unknown) => context.notice(QUICK_ADD_TEXTS.openFailed, errorText(error)))
      .finally(() => {
        opening = null
      })
    return opening
  }

  return { handleRequest, handleTagRequest, handleOpenFailed, open }
}

export type QuickAddHost = ReturnType<typeof createQuickAddHost>
