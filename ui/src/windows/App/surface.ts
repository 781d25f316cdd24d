// The windows that share the App root, told apart by the query of their address.
export type AppSurface = 'main' | 'quick-add' | 'todo-editor' | 'export' | 'calendar'

const SURFACES: readonly Exclude<AppSurface, 'main'>[] = ['quick-add', 'todo-editor', 'export', 'calendar']

export function surfaceFor(query: URLSearchParams): AppSurface {
  return SURFACES.find((surface) => query.get(surface) === '1') ?? 'main'
}
