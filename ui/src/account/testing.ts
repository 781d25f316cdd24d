// A fake account service behind the native transport for the account tests: each test scripts the
// replies by path, and every request and recorded outcome is kept.
import { setAccountClient } from './client'
import { createAccountSession } from './session'
import { createApiClient, type ApiClientDeps, type NativeAuthReply, type NativeAuthRequest } from './api-client'

export type Scripted = NativeAuthReply | { fail: Record<string, unknown> } | ((request: NativeAuthRequest) => Promise<NativeAuthReply> | NativeAuthReply)

export function envelope(data: unknown, status = 200): NativeAuthReply {
  return { status, body: JSON.stringify({ data }), traceId: 'a'.repeat(32) }
}
export function failure(status: number, code: string, message = '失败'): NativeAuthReply {
  return { status, body: JSON.stringify({ error: { code, message } }), traceId: 'b'.repeat(32) }
}

export function createFakeService(overrides: Partial<ApiClientDeps> = {}) {
  const scripts = new Map<string, Scripted[]>()
  const requests: NativeAuthRequest[] = []
  const outcomes: [string, string, number][] = []
  const script = (path: string, ...replies: Scripted[]) => {
    scripts.set(path, [...(scripts.get(path) ?? []), ...replies])
  }
  const deps: ApiClientDeps = {
    inDesktop: () => true,
    authHttpRequest: async (request) => {
      requests.push(request)
      const queue = scripts.get(request.path) ?? []
      const next = queue.length > 1 ? queue.shift() : queue[0]
      if (!next) throw { code: 'CONNECT_ERROR', traceId: 'c'.repeat(32), safeToFallback: false }
      if (typeof next === 'function') return next(request)
      if ('fail' in next) throw next.fail
      return next
    },
    recordAuthResult: async (traceId, outcome, status) => {
      outcomes.push([traceId, outcome, status])
    },
    fetch: async () => {
      throw new TypeError('Failed to fetch')
    },
    origin: () => 'https://api.example.test',
    version: '0.1.0',
    userAgent: () => 'Mozilla/5.0 (X11; Linux x86_64)',
    ...overrides,
  }
  return { deps, client: createApiClient(deps), script, requests, outcomes }
}

export function memoryStorage(): Storage {
  const values = new Map<string, string>()
  return {
    get length() {
      return values.size
    },
    clear: () => values.clear(),
    getItem: (key) => values.get(key) ?? null,
    key: (index) => [...values.keys()][index] ?? null,
    removeItem: (key) => void values.delete(key),
    setItem: (key, value) => void values.set(key, String(value)),
  }
}

export function memorySecrets() {
  const kept: { refreshToken: string | null; session: string | null; passwords: Map<string, string> } = { refreshToken: null, session: null, passwords: new Map() }
  return {
    kept,
    secrets: {
      storeRefreshToken: async (token: string) => void (kept.refreshToken = token),
      loadRefreshToken: async () => kept.refreshToken,
      deleteRefreshToken: async () => void (kept.refreshToken = null),
      storeAccountSession: async (session: string) => void (kept.session = session),
      loadAccountSession: async () => kept.session,
      deleteAccountSession: async () => void (kept.session = null),
      deleteLoginPassword: async (phone: string) => void kept.passwords.delete(phone),
    },
  }
}

// The page's account client over a fresh fake service and in-memory secrets, with a fixed digest.
export function installFakeAccount() {
  const service = createFakeService()
  const { kept, secrets } = memorySecrets()
  const session = createAccountSession({
    client: service.client,
    secrets,
    storage: memoryStorage,
    online: () => true,
    sha256Hex: async () => '0'.repeat(64),
  })
  setAccountClient({ client: service.client, session })
  return { service, kept, session }
}
