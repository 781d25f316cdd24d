// The account's nickname: 1 to 10 characters (code points) without control characters, cached per account
// data scope and kept on the server at "/v1/account/profile".
export const NICKNAME_KEY_PREFIX = 'quorvelle-nickname:'
export const NICKNAME_MAX = 10
export const NICKNAME_INVALID_TEXT = '昵称需为 1–10 个字符，不能包含换行'
export const NICKNAME_SIGNED_OUT_TEXT = '请登录后修改昵称'
export const NICKNAME_SAVE_FAILED_TEXT = '昵称保存失败，请重试'
const PROFILE_PATH = '/v1/account/profile'

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/u

export function isValidNickname(text: string): boolean {
  const length = [...text].length
  return length >= 1 && length <= NICKNAME_MAX && !CONTROL.test(text)
}

// What the editor keeps of typed input: its first 10 characters.
export const cutNickname = (text: string): string => [...text].slice(0, NICKNAME_MAX).join('')

export interface NicknameDeps {
  storage: Pick<Storage, 'getItem' | 'setItem'>
  // An authorised request of the signed-in account; a reply for another user is the caller's to judge.
  request(path: string, options?: { method?: string; body?: string }, expectedUserId?: string): Promise<Record<string, unknown>>
}

export interface NicknameAccount {
  scope: string
  userId: string
  signedIn: boolean
}

export function cachedNickname(scope: string, storage: Pick<Storage, 'getItem'>): string {
  try {
    const value = storage.getItem(NICKNAME_KEY_PREFIX + scope) ?? ''
    return isValidNickname(value) ? value : ''
  } catch {
    return ''
  }
}

function cache(scope: string, nickname: string, storage: Pick<Storage, 'setItem'>) {
  try {
    storage.setItem(NICKNAME_KEY_PREFIX + scope, nickname)
  } catch {
    // The server keeps the name; the cache only spares a request.
  }
}

// The server's nickname for this account: cached when valid; when the server has none and the cache has
// one, the cached one is written back. A reply for another account gives the cached value.
export async function refreshNickname(account: NicknameAccount, deps: NicknameDeps): Promise<string> {
  const cached = cachedNickname(account.scope, deps.storage)
  if (!account.signedIn) return cached
  const profile = await deps.request(PROFILE_PATH, { method: 'GET' })
  if (profile.userId !== account.userId) return cached
  const nickname = typeof profile.nickname === 'string' ? profile.nickname : ''
  if (isValidNickname(nickname)) {
    cache(account.scope, nickname, deps.storage)
    return nickname
  }
  if (!nickname && cached) {
    await deps.request(PROFILE_PATH, { method: 'POST', body: JSON.stringify({ nickname: cached, expectedUserId: account.userId }) }, account.userId)
  }
  return cached
}

export async function saveNickname(text: string, account: NicknameAccount, deps: NicknameDeps): Promise<string> {
  const nickname = text.trim()
  if (!isValidNickname(nickname)) throw new Error(NICKNAME_INVALID_TEXT)
  if (!account.signedIn) throw new Error(NICKNAME_SIGNED_OUT_TEXT)
  const reply = await deps.request(PROFILE_PATH, { method: 'POST', body: JSON.stringify({ nickname, expectedUserId: account.userId }) }, account.userId)
  if (reply.userId !== account.userId || reply.nickname !== nickname) throw new Error(NICKNAME_SAVE_FAILED_TEXT)
  cache(account.scope, nickname, deps.storage)
  return nickname
}
