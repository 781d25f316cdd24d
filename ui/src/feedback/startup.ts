// The main panel's feedback at start-up: the outbox flusher of the current scope and the inbox of the
// signed-in account ("signed-out" while sign-in is required), both following account changes.
import { useFeedbackInbox } from './inbox'
import { feedbackClient, installInboxServices } from './service'

export function startFeedback(scopeOf: () => string): { stop(): void; scopeChanged(scope: string): void } {
  installInboxServices()
  const client = feedbackClient()
  const inbox = useFeedbackInbox()
  const stopFlusher = client.startFlusher(scopeOf)
  const stopInbox = inbox.start(scopeOf)
  return {
    stop() {
      stopFlusher()
      stopInbox()
    },
    scopeChanged(scope) {
      inbox.setScope(scope)
      void inbox.refresh()
      if (scope !== 'signed-out') void client.flushOutbox(scope).catch((error: unknown) => console.error('flush feedback outbox', error))
    },
  }
}
