// Loads the stored payload. Each load takes a token so that a slower, older answer cannot overwrite a
// newer one; a focus regain loads with `preserveDraft` so the item already shown keeps unsaved typing.
import { NativeCommand } from '../../native/commands.generated'
import { ref, type Ref } from 'vue'
import { readPayload, sameItem, type TodoEditorPayload } from './editor-payload'

export const LOAD_FAILED_AFTER_MS = 2000

export interface EditorLoaderOptions {
  fetch(): Promise<unknown>
  shown(): TodoEditorPayload | null
  apply(payload: TodoEditorPayload): void
}

export interface EditorLoader {
  // No payload shown 2000 ms after a load started.
  readonly failed: Ref<boolean>
  load(options?: { preserveDraft?: boolean }): Promise<void>
  dispose(): void
}

export function createEditorLoader(options: EditorLoaderOptions): EditorLoader {
  const failed = ref(false)
  let token = 0
  let timer: ReturnType<typeof setTimeout> | null = null
  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  async function load({ preserveDraft = false } = {}): Promise<void> {
    const mine = ++token
    if (!options.shown() && timer === null) {
      timer = setTimeout(() => {
        timer = null
        if (!options.shown()) failed.value = true
      }, LOAD_FAILED_AFTER_MS)
    }
    let reply: unknown
    try {
      reply = await options.fetch()
    } catch (error) {
      console.error(NativeCommand.get_todo_editor_payload, error)
      return
    }
    if (mine !== token) return
    const payload = readPayload(reply)
    if (!payload) return
    if (preserveDraft && sameItem(options.shown(), payload)) return
    options.apply(payload)
    if (options.shown()) {
      failed.value = false
      stopTimer()
    }
  }

  return { failed, load, dispose: stopTimer }
}
