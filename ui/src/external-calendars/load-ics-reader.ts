// The reader is loaded when a calendar text is first read, not with the page.
export type IcsReader = typeof import('./ics-reader')

let loading: Promise<IcsReader> | undefined

export function loadIcsReader(): Promise<IcsReader> {
  loading ??= import('./ics-reader').catch((error: unknown) => {
    loading = undefined
    throw error
  })
  return loading
}
