// Where the page's own requests to the account service go. Inside the desktop program that is the API
// host's origin the native side is configured with (the page itself is served from the program's own
// scheme, where no service answers); in a plain browser preview it is the page's origin.
export interface ApiOriginDeps {
  inDesktop: () => boolean
  // The reply of `client_runtime_info`, which carries `apiOrigin`.
  runtimeInfo: () => Promise<unknown>
  pageOrigin: () => string
}

const ORIGIN_RULE = /^https?:\/\/[A-Za-z0-9][A-Za-z0-9.-]*(:\d{1,5})?$/

export const API_ORIGIN_UNKNOWN_TEXT = 'the program did not name the account service origin'

export function createApiOrigin(deps: ApiOriginDeps): () => Promise<string> {
  let known: Promise<string> | null = null
  return () => {
    if (!deps.inDesktop()) return Promise.resolve(deps.pageOrigin())
    if (!known) {
      const asked = deps.runtimeInfo().then((info) => {
        const origin = info && typeof info === 'object' ? (info as { apiOrigin?: unknown }).apiOrigin : undefined
        if (typeof origin !== 'string' || !ORIGIN_RULE.test(origin)) throw new Error(API_ORIGIN_UNKNOWN_TEXT)
        return origin
      })
      // A failed answer is asked for again by the next request.
      asked.catch(() => {
        if (known === asked) known = null
      })
      known = asked
    }
    return known
  }
}
