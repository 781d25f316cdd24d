// The store `feedback-inbox`: the reports of the current scope, kept current by a long poll and a slow
// refresh, and which staff replies were read.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { hasReply, readFeedbackList, replyMarker, type Feedback } from './server-items'

export interface InboxServices {
  list: (scope: string) => Promise<unknown[]>
  waitForChanges: (after: string, signal: AbortSignal, scope: string) => Promise<string>
  online: () => boolean
  storage: () => Storage | null
  events: Pick<Window, 'addEventListener' | 'removeEventListener'> | null
}

export const READ_MARKS_PREFIX = 'quorvelle-feedback-read-v1:'
export const REFRESH_EVERY_MS = 120000
export const NEXT_POLL_MS = 200
export const READ_FAILED_TEXT = '暂时无法读取回复'

// After the k-th failure in a row: 15 s, 30 s, 60 s, then 120 s.
export const pollBackoffMs = (failures: number) => Math.min(120000, 15000 * 2 ** Math.min(failures - 1, 3))

let services: InboxServices | null = null
export function setInboxServices(next: InboxServices | null): void {
  services = next
}

const signedIn = (scope: string) => scope !== '' && scope !== 'signed-out'

export const useFeedbackInbox = defineStore('feedback-inbox', () => {
  const scope = ref('')
  const items = shallowRef<Feedback[]>([])
  const selectedId = ref('')
  const loading = ref(false)
  const error = ref('')
  const marks = ref<Record<string, string>>({})

  let started = false
  let generation = 0
  let revision = ''
  let failures = 0
  let pollTimer: ReturnType<typeof setTimeout> | undefined
  let polling = false
  let controller: AbortController | null = null
  let running: Promise<void> | null = null
  let queued = false

  const replies = computed(() => items.value.filter(hasReply))
  const unread = computed(() => replies.value.filter((item) => marks.value[item.feedbackId] !== replyMarker(item)))

  const online = () => services?.online() ?? false
  const marksKey = (of: string) => `${READ_MARKS_PREFIX}${encodeURIComponent(of)}`

  function loadMarks(of: string): Record<string, string> {
    try {
      const raw = services?.storage()?.getItem(marksKey(of))
      const parsed: unknown = raw ? JSON.parse(raw) : {}
      if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {}
      return Object.fromEntries(Object.entries(parsed).filter((entry): entry is [string, string] => typeof entry[1] === 'string'))
    } catch {
      return {}
    }
  }

  function stopPoll() {
    if (pollTimer !== undefined) clearTimeout(pollTimer)
    pollTimer = undefined
    controller?.abort()
    controller = null
    polling = false
  }

  function schedulePoll(ms: number) {
    polling = true
    pollTimer = setTimeout(() => void pollOnce(), ms)
  }

  async function pollOnce() {
    pollTimer = undefined
    const of = scope.value
    if (!started || !services || !online() || !signedIn(of)) {
      polling = false
      return
    }
    const mine = generation
    controller = new AbortController()
    try {
      const next = await services.waitForChanges(revision, controller.signal, of)
      if (mine !== generation) return
      failures = 0
      if (next !== revision) {
        revision = next
        void refresh()
      }
      schedulePoll(NEXT_POLL_MS)
    } catch {
      if (mine !== generation) return
      failures += 1
      schedulePoll(pollBackoffMs(failures))
    }
  }

  function ensurePoll() {
    if (!started || polling) return
    polling = true
    void pollOnce()
  }

  function setScope(next: string) {
    if (next === scope.value) return
    stopPoll()
    generation += 1
    revision = ''
    failures = 0
    queued = false
    running = null
    scope.value = next
    items.value = []
    selectedId.value = ''
    loading.value = false
    error.value = ''
    marks.value = loadMarks(next)
    ensurePoll()
  }

  function accept(list: unknown[]) {
    items.value = readFeedbackList(list)
  }

  async function listOnce() {
    const mine = generation
    const of = scope.value
    loading.value = true
    try {
      const list = await services!.list(of)
      if (mine !== generation) return
      accept(list)
      error.value = ''
    } catch (failure) {
      if (mine !== generation) return
      error.value = (failure instanceof Error && failure.message) || READ_FAILED_TEXT
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  function refresh(): Promise<void> {
    if (!services || !online() || !signedIn(scope.value)) return Promise.resolve()
    if (running) {
      queued = true
      return running
    }
    const mine = generation
    const run = (async () => {
      do {
        queued = false
        await listOnce()
      } while (queued && mine === generation)
    })().finally(() => {
      if (running === run) running = null
    })
    running = run
    return run
  }

  function markRead(feedbackId: string) {
    const item = items.value.find((each) => each.feedbackId === feedbackId)
    if (!item) return
    marks.value = { ...marks.value, [feedbackId]: replyMarker(item) }
    try {
      services?.storage()?.setItem(marksKey(scope.value), JSON.stringify(marks.value))
    } catch (failure) {
      console.error('save feedback read marks', failure)
    }
  }

  function start(scopeOf: () => string): () => void {
    started = true
    setScope(scopeOf())
    ensurePoll()
    void refresh()
    const wake = () => {
      void refresh()
      ensurePoll()
    }
    const interval = setInterval(() => void refresh(), REFRESH_EVERY_MS)
    services?.events?.addEventListener('focus', wake)
    services?.events?.addEventListener('online', wake)
    return () => {
      started = false
      clearInterval(interval)
      services?.events?.removeEventListener('focus', wake)
      services?.events?.removeEventListener('online', wake)
      stopPoll()
    }
  }

  return { scope, items, selectedId, loading, error, replies, unread, setScope, accept, markRead, refresh, start }
})
