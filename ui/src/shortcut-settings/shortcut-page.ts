// The state of the shortcut page: recording a new combination pauses the global shortcuts, and every
// way out of recording resumes them; late answers of an older recording are dropped by its generation.
import { reactive } from 'vue'
import { shortcutFromEvent, validateShortcuts, type ShortcutBindings } from '../shortcuts/catalogue'

export const SHORTCUT_PAGE_TEXTS = {
  saved: '快捷键已保存并生效',
  loadFailed: '读取快捷键失败，请重新打开设置',
  resumeFailed: '恢复全局快捷键失败，请重新打开设置检查',
} as const

export interface ShortcutPageDeps {
  load(): Promise<void>
  bindings(): Readonly<ShortcutBindings>
  save(bindings: ShortcutBindings): Promise<void>
  setRecording(active: boolean): Promise<void>
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error))

export function createShortcutPage(deps: ShortcutPageDeps) {
  const state = reactive({ recordingId: null as string | null, error: '', success: '', busy: false, loaded: false, generation: 0 })
  let shown = true

  async function mount() {
    shown = true
    try {
      await deps.load()
      state.loaded = true
    } catch {
      state.error = SHORTCUT_PAGE_TEXTS.loadFailed
    }
  }

  async function start(id: string) {
    if (state.busy || !state.loaded) return
    state.error = ''
    state.success = ''
    state.busy = true
    const generation = ++state.generation
    try {
      await deps.setRecording(true)
      if (!shown || generation !== state.generation) {
        await deps.setRecording(false).catch(() => {})
        return
      }
      state.recordingId = id
    } catch (error) {
      state.error = message(error)
    } finally {
      state.busy = false
    }
  }

  async function stop() {
    state.generation += 1
    state.recordingId = null
    try {
      await deps.setRecording(false)
    } catch {
      if (shown) state.error = SHORTCUT_PAGE_TEXTS.resumeFailed
    }
  }

  async function saveBindings(bindings: ShortcutBindings) {
    const invalid = validateShortcuts(bindings)
    if (invalid) {
      state.error = invalid
      return
    }
    if (state.busy || !state.loaded) return
    state.busy = true
    state.error = ''
    state.success = ''
    try {
      await deps.save(bindings)
      state.busy = false
      await stop()
      if (!state.error) state.success = SHORTCUT_PAGE_TEXTS.saved
    } catch (error) {
      state.error = message(error)
    } finally {
      state.busy = false
    }
  }

  // A key on the recording row's button; true when the page must not see it.
  function key(id: string, event: KeyboardEvent): boolean {
    if (state.recordingId !== id || state.busy) return false
    if (event.key === 'Tab') {
      void stop()
      return false
    }
    if (event.repeat || event.isComposing) return true
    if (event.key === 'Escape') {
      state.error = ''
      void stop()
      return true
    }
    const combination = shortcutFromEvent(event)
    if (combination) void saveBindings({ ...deps.bindings(), [id]: combination })
    return true
  }

  const restore = (id: string, defaults: string) => saveBindings({ ...deps.bindings(), [id]: defaults })

  // Blur and the button losing focus: a recording ends, one being started is dropped (and resumes).
  function end() {
    if (state.recordingId !== null) void stop()
    else state.generation += 1
  }

  function leave() {
    const recording = state.recordingId !== null
    shown = false
    if (recording) void stop()
    else state.generation += 1
  }

  return { state, mount, start, stop, end, key, saveBindings, restore, leave }
}
