// The feedback page in the settings window: the requests carry the main panel's session, lent over
// the settings channel together with the account data scope the panel files reports under.
import { AuthApiError } from '../account/api-client'
import { accountClient, CLIENT_VERSION, newRandomId } from '../account/client'
import { hasDesktopBridge, pageBridge } from '../native/bridge'
import { NativeCommand } from '../native/commands.generated'
import { showNoteImagePreview } from '../shell/image-preview-commands'
import type { SettingsChannel } from '../shell/settings-channel'
import { createFeedbackClient, type FeedbackRequestOptions } from './client'
import { browserOutbox } from './outbox'
import { accountDiagnostics, type FeedbackPageHost } from './page-host'

interface Lent {
  authorization: string
  scope: string
}

// Made once the window has loaded its settings, so the channel's requests carry its account.
export async function settingsWindowFeedbackHost(channel: SettingsChannel): Promise<FeedbackPageHost> {
  const lend = () => channel.request<Lent>('feedback-authorization')
  const scope = (await lend()).scope || 'signed-out'
  async function request<T>(path: string, options: FeedbackRequestOptions = {}, expectedUserId?: string): Promise<T> {
    const lent = await lend()
    if (!lent.authorization) throw new AuthApiError('LOGIN_REQUIRED', '请重新登录后提交反馈', 401)
    if (expectedUserId !== undefined && expectedUserId !== lent.scope) throw new AuthApiError('ACCOUNT_CHANGED', '登录账号已变化', 409)
    return accountClient().client.apiRequest<T>(path, { ...options, headers: { ...(options.headers ?? {}), Authorization: lent.authorization } })
  }
  const client = createFeedbackClient({
    request,
    publicRequest: (path, options) => accountClient().client.apiRequest(path, options),
    outbox: browserOutbox(),
    nativeEnvironment: hasDesktopBridge() ? () => pageBridge().invoke(NativeCommand.get_feedback_environment) : null,
    events: window,
  })
  return {
    client,
    scope: () => scope,
    diagnostics: () => accountDiagnostics(channel.view?.snapshot, CLIENT_VERSION, navigator.userAgent, navigator.language),
    showImage: (src) => showNoteImagePreview({ imageSrc: src }),
    copyText: (text) => navigator.clipboard.writeText(text),
    randomId: newRandomId,
    storage: () => {
      try {
        return window.localStorage
      } catch {
        return null
      }
    },
  }
}
