// The main panel's account policy: the session's minimum version feeds the update check, whose verdict
// makes the account read-only, and a read-only account changes no data until the verdict lifts.
import { watch, type WatchStopHandle } from 'vue'

export interface PolicyAccount {
  readonly minimumSupportedVersion: string
  readonly readOnly: boolean
  updateRequired: boolean
}

export interface PolicyDeps {
  account: PolicyAccount
  updates: { readonly required: boolean; setPolicyMinimumVersion(version: string): void }
  store: { setMutationsAllowed(allowed: boolean): void }
}

export function followAccountPolicy({ account, updates, store }: PolicyDeps): WatchStopHandle {
  const stops = [
    watch(() => account.minimumSupportedVersion, (version) => updates.setPolicyMinimumVersion(version), { immediate: true, flush: 'sync' }),
    watch(() => updates.required, (required) => (account.updateRequired = required), { immediate: true, flush: 'sync' }),
    watch(() => account.readOnly, (readOnly) => store.setMutationsAllowed(!readOnly), { immediate: true, flush: 'sync' }),
  ]
  return () => stops.forEach((stop) => stop())
}
