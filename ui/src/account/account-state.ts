// The account state `accountState`: whether and as whom this window is signed in, built on the
// account session. The main panel drives it; the other windows receive a copy of its state.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { AuthApiError } from './api-client'
import { accountClient } from './client'
import { maskPhone, SESSION_EXPIRED_TEXT, type SessionRecord } from './session'

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error))

export const useAccountState = defineStore('accountState', () => {
  const session = () => accountClient().session
  const ready = ref(false)
  const busy = ref(false)
  const authenticated = ref(false)
  const sessionExpired = ref(false)
  const recoveryPending = ref(false)
  const error = ref('')
  const signedInUserId = ref('')
  const phoneIdentifier = ref('')
  const minimumSupportedVersion = ref('')
  const updateRequired = ref(false)
  let generation = 0
  let refreshing: Promise<void> | null = null

  const requiresLogin = computed(() => !authenticated.value)
  const accountDisplayName = computed(() => (requiresLogin.value ? '未登录' : '手机用户'))
  const accountIdentifier = computed(() => phoneIdentifier.value || '已安全登录')
  const readOnly = computed(() => authenticated.value && updateRequired.value)
  const accountDataScope = computed(() => signedInUserId.value || 'signed-out')

  function apply(record: Pick<SessionRecord, 'userId'> & Record<string, unknown>): void {
    authenticated.value = true
    recoveryPending.value = false
    sessionExpired.value = false
    if (typeof record.phone === 'string' && record.phone) phoneIdentifier.value = record.phone
    signedInUserId.value = record.userId
    minimumSupportedVersion.value = typeof record.minimumSupportedVersion === 'string' ? record.minimumSupportedVersion : ''
    error.value = ''
  }

  // `asked`: the stored session as the start already read it.
  async function initialize(force = false, asked: Promise<SessionRecord | null> | null = null): Promise<boolean> {
    if (ready.value && !force) return false
    busy.value = true
    error.value = ''
    let applied = false
    try {
      let stored: SessionRecord | null = null
      try {
        stored = await (asked ?? session().storedOfflineSession())
      } catch (failure) {
        if (failure instanceof AuthApiError && failure.code === 'SESSION_EXPIRED') throw failure
      }
      if (stored) {
        apply(stored)
        applied = true
      } else {
        const restored = await session().restoreSession()
        if (restored) apply(restored)
      }
    } catch (failure) {
      authenticated.value = false
      if (failure instanceof AuthApiError && failure.code === 'SESSION_EXPIRED') {
        await expireSession()
      } else {
        if (failure instanceof AuthApiError && failure.status === 0) recoveryPending.value = true
        error.value = messageOf(failure)
      }
    } finally {
      ready.value = true
      busy.value = false
    }
    return applied
  }

  function completeServerLogin(record: SessionRecord, phone: string): void {
    generation++
    phoneIdentifier.value = maskPhone(phone)
    apply(record)
  }

  function updateAccountPhone(phone: string): void {
    phoneIdentifier.value = maskPhone(phone)
  }

  async function expireSession(): Promise<void> {
    generation++
    recoveryPending.value = false
    sessionExpired.value = true
    authenticated.value = false
    error.value = SESSION_EXPIRED_TEXT
    try {
      await session().clearSession()
    } catch (failure) {
      error.value += `（登录凭据清理失败：${messageOf(failure)}）`
    }
  }

  function refreshSession(): Promise<void> {
    if (refreshing) return refreshing
    if (!authenticated.value || busy.value) return Promise.resolve()
    const at = generation
    busy.value = true
    const run = (async () => {
      try {
        const restored = await session().restoreSession()
        if (at !== generation || !authenticated.value) return
        if (restored) apply(restored)
        else error.value = '账号状态暂时连不上，待办仍会保存在本机；恢复后将自动重试'
      } catch (failure) {
        if (at !== generation || !authenticated.value) return
        if (failure instanceof AuthApiError && failure.code === 'SESSION_EXPIRED') await expireSession()
        else error.value = messageOf(failure)
      } finally {
        busy.value = false
        refreshing = null
      }
    })()
    refreshing = run
    return run
  }

  async function refreshSessionAfterChange(): Promise<void> {
    if (refreshing) await refreshing.catch(() => {})
    await refreshSession()
  }

  async function recoverCachedSession(): Promise<SessionRecord | null> {
    if (!recoveryPending.value || busy.value || authenticated.value) return null
    const at = generation
    busy.value = true
    try {
      const restored = await session().restoreSession()
      if (at !== generation || !recoveryPending.value || authenticated.value) return null
      if (!restored) recoveryPending.value = false
      return restored
    } catch (failure) {
      if (at === generation) {
        if (failure instanceof AuthApiError && failure.code === 'SESSION_EXPIRED') await expireSession()
        else error.value = messageOf(failure)
      }
      return null
    } finally {
      busy.value = false
    }
  }

  async function logout(forgetPhone = false): Promise<void> {
    const at = ++generation
    recoveryPending.value = false
    busy.value = true
    try {
      await session().signOut(forgetPhone, (failure) => {
        if (at === generation) error.value = `本机已退出登录，服务器会话注销未完成：${messageOf(failure)}`
      })
    } finally {
      if (at === generation) {
        authenticated.value = false
        sessionExpired.value = false
        phoneIdentifier.value = ''
        signedInUserId.value = ''
        busy.value = false
      }
    }
  }

  return {
    ready,
    busy,
    authenticated,
    sessionExpired,
    recoveryPending,
    error,
    signedInUserId,
    minimumSupportedVersion,
    updateRequired,
    requiresLogin,
    accountDisplayName,
    accountIdentifier,
    readOnly,
    accountDataScope,
    initialize,
    completeServerLogin,
    updateAccountPhone,
    logout,
    refreshSession,
    refreshSessionAfterChange,
    recoverCachedSession,
    expireSession,
  }
})
