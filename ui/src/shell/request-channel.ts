// Requests sent to another window and settled by its reply, matched by id. Each page keeps one of these
// per channel; a reply for an id that timed out or was reset is ignored.

export interface ChannelReply {
  id: string
  value?: unknown
  error?: string
}

export interface PendingRequests {
  // Waits for the reply of `id`; `timeoutMs` null waits indefinitely, otherwise fails with `timeoutText`.
  wait(id: string, timeoutMs: number | null, timeoutText: string): Promise<unknown>
  // Settles the pending request of the reply's id; answers whether one was pending.
  settle(reply: ChannelReply): boolean
  // Fails the pending request of `id` (a send that could not be made).
  fail(id: string, error: unknown): void
  // Fails every pending request with `text` (the channel was closed or reset).
  rejectAll(text: string): void
  readonly size: number
}

interface Entry {
  resolve: (value: unknown) => void
  reject: (error: Error) => void
  timer: ReturnType<typeof setTimeout> | null
}

export function createPendingRequests(): PendingRequests {
  const pending = new Map<string, Entry>()
  const take = (id: string): Entry | undefined => {
    const entry = pending.get(id)
    if (!entry) return undefined
    pending.delete(id)
    if (entry.timer !== null) clearTimeout(entry.timer)
    return entry
  }
  return {
    wait(id, timeoutMs, timeoutText) {
      return new Promise<unknown>((resolve, reject) => {
        const timer = timeoutMs === null ? null : setTimeout(() => take(id)?.reject(new Error(timeoutText)), timeoutMs)
        pending.set(id, { resolve, reject, timer })
      })
    },
    settle(reply) {
      const entry = take(reply.id)
      if (!entry) return false
      if (typeof reply.error === 'string') entry.reject(new Error(reply.error))
      else entry.resolve(reply.value ?? null)
      return true
    },
    fail(id, error) {
      take(id)?.reject(error instanceof Error ? error : new Error(String(error)))
    },
    rejectAll(text) {
      for (const id of [...pending.keys()]) take(id)?.reject(new Error(text))
    },
    get size() {
      return pending.size
    },
  }
}
