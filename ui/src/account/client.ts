// The window's account client wired to the native commands: one request core and one session per page.
import { hasDesktopBridge } from '../native/bridge'
import {
  authHttpRequest,
  clientRuntimeInfo,
  recordAuthResult,
  secureDeleteAccountSession,
  secureDeleteLoginPassword,
  secureDeleteRefreshToken,
  secureLoadAccountSession,
  secureLoadRefreshToken,
  secureStoreAccountSession,
  secureStoreRefreshToken,
} from '../shell/native-commands'
import { createApiClient, type ApiClient } from './api-client'
import { createApiOrigin } from './api-origin'
import { createAccountSession, type AccountSession } from './session'

export const CLIENT_VERSION = '0.1.0'

export function newRandomId(): string {
  return crypto.randomUUID()
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('')
}

function pageStorage(): Storage | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

let current: { client: ApiClient; session: AccountSession } | null = null

export function accountClient(): { client: ApiClient; session: AccountSession } {
  if (current) return current
  const client = createApiClient({
    inDesktop: () => hasDesktopBridge(),
    authHttpRequest,
    recordAuthResult,
    fetch: (url, init) => window.fetch(url, init),
    origin: createApiOrigin({ inDesktop: () => hasDesktopBridge(), runtimeInfo: clientRuntimeInfo, pageOrigin: () => window.location.origin }),
    version: CLIENT_VERSION,
    userAgent: () => navigator.userAgent,
  })
  const session = createAccountSession({
    client,
    secrets: {
      storeRefreshToken: secureStoreRefreshToken,
      loadRefreshToken: secureLoadRefreshToken,
      deleteRefreshToken: secureDeleteRefreshToken,
      storeAccountSession: secureStoreAccountSession,
      loadAccountSession: secureLoadAccountSession,
      deleteAccountSession: secureDeleteAccountSession,
      deleteLoginPassword: secureDeleteLoginPassword,
    },
    storage: pageStorage,
    online: () => navigator.onLine !== false,
    sha256Hex,
  })
  current = { client, session }
  return current
}

// Tests swap the page's client for one over a fake service.
export function setAccountClient(next: { client: ApiClient; session: AccountSession } | null): void {
  current = next
}
