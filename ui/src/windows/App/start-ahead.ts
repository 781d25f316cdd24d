// The main panel's start, asked for ahead: while the panel's code still loads, the stored session is
// read; when it names an account, the native side activates that account's data (only then: it reads
// the same stored session, which may wait on the keyring) and, once that data is ready, the snapshot is
// asked for. The panel's start takes each answer once, at the step that would otherwise ask for it:
// the account state the session, the sign-in completion the activation (for the same user, without a
// confirmed authorization), the store the snapshot (after that activation). Anything not taken is left
// unused, so a start that goes another way (signed out, a decision to make) asks as it always did.
import { accountClient } from '../../account/client'
import type { SessionRecord } from '../../account/session'
import { activateAccountData, loadSnapshot, type AccountDataActivation } from '../../shell/native-commands'

export interface StartAheadCalls {
  storedSession(): Promise<SessionRecord | null>
  activateAccountData(): Promise<AccountDataActivation>
  loadSnapshot(): Promise<unknown>
}

export interface StartAhead {
  storedSession(): Promise<SessionRecord | null> | null
  activation(userId: string, authorization: string): Promise<AccountDataActivation> | null
  snapshot(): Promise<unknown> | null
}

const silence = (promise: Promise<unknown>) => void promise.catch(() => {})

export function askAhead(calls: StartAheadCalls): StartAhead {
  // Set as the answers arrive, before any taker awaiting the same answer resumes.
  let sessionUser = ''
  let activationReady = false
  let sessionTaken = false
  let activationTaken = false
  let snapshotTaken = false

  const session = calls.storedSession()
  const activation = session.then((stored) => {
    sessionUser = stored?.userId ?? ''
    return stored ? calls.activateAccountData() : null
  })
  const snapshot = activation.then((activated) => {
    activationReady = activated?.status === 'ready'
    return activationReady ? calls.loadSnapshot() : null
  })
  for (const answer of [session, activation, snapshot]) silence(answer)

  return {
    storedSession() {
      if (sessionTaken) return null
      sessionTaken = true
      return session
    },
    activation(userId, authorization) {
      if (activationTaken || !sessionTaken || authorization || !sessionUser || sessionUser !== userId) return null
      activationTaken = true
      return activation as Promise<AccountDataActivation>
    },
    snapshot() {
      if (snapshotTaken || !activationTaken || !activationReady) return null
      snapshotTaken = true
      return snapshot
    },
  }
}

let started: StartAhead | null = null

// Called by the entry once the page's bridge is open, for the main panel only.
export function startMainAhead(): StartAhead {
  started ??= askAhead({ storedSession: () => accountClient().session.storedOfflineSession(), activateAccountData, loadSnapshot })
  return started
}

// What the entry asked for ahead; null in a page that asked for nothing.
export function mainStartAhead(): StartAhead | null {
  return started
}
