// The feedback page in the settings window: the requests carry the main panel's session, lent over
// the settings channel for the account the window was loaded under; the rest is the page's own.
import { AuthApiError } from '../account/api-client'
import { accountClient, CLIENT_VERSION, newRandomId } from '../account/client'
import { hasDesktopBridge, pageBridge } from '../native/bridge'
import { NativeCommand } from '../native/commands.generated'
import { showNoteImagePreview } from '../shell/image-preview-commands'
import type { SettingsChannel } from '../shell/settings-channel'
import { createFeedbackClient, type FeedbackRequestOptions } from './client'
import { browserOutbox } from './outbox'
import { accountDiagnostics, type FeedbackPageHost } from './page-host'

export function settingsWindowFeedbackHost(channel: SettingsChannel): FeedbackPageHost {
  const scope = () => channel.scope || 'signed-out'
  async function request<T>(path: string, options: FeedbackRequestOptions = {}, expectedUserId?: string): Promise<T> {
    if (expectedUserId !== undefined && expectedUserId !== scope()) throw new AuthApiError('ACCOUNT_CHANGED', '登录账号已变化', 409)
    const { authorization } = await channel.request<{ authorization: string }>('feedback-authorization')
    if (!authorization) throw new AuthApiError('LOGIN_REQUIRED', '请重新登录后提交反馈', 401)
    return accountClient().client.apiRequest<T>(path, { ...options, headers: { ...(options.headers ?? {}), Authorization: authorization } })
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
    scope,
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
