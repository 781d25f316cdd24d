// The page's one feedback client over the account session, and the inbox's services over it.
import { accountClient } from '../account/client'
import { hasDesktopBridge, pageBridge } from '../native/bridge'
import { NativeCommand } from '../native/commands.generated'
import { createFeedbackClient, type FeedbackClient } from './client'
import { setInboxServices } from './inbox'
import { browserOutbox } from './outbox'

let current: FeedbackClient | null = null

export function feedbackClient(): FeedbackClient {
  current ??= createFeedbackClient({
    request: (path, options, expectedUserId) => accountClient().session.authorizedRequest(path, options, expectedUserId),
    publicRequest: (path, options) => accountClient().client.apiRequest(path, options),
    outbox: browserOutbox(),
    nativeEnvironment: hasDesktopBridge() ? () => pageBridge().invoke(NativeCommand.get_feedback_environment) : null,
    events: window,
  })
  return current
}

// Tests swap the page's client for one over a fake service.
export function setFeedbackClient(next: FeedbackClient | null): void {
  current = next
}

export function installInboxServices(): void {
  setInboxServices({
    list: (scope) => feedbackClient().listReports(scope),
    waitForChanges: (after, signal, scope) => feedbackClient().waitForChanges(after, signal, scope),
    online: () => navigator.onLine !== false,
    storage: () => {
      try {
        return window.localStorage
      } catch {
        return null
      }
    },
    events: window,
  })
}
