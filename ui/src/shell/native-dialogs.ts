// The program's own dialogs a page has open (file pickers, save dialogs): they are modal like a page
// dialog, so the docked panel must not collapse under them.
let open = 0
const listeners = new Set<() => void>()

export const nativeDialogOpen = () => open > 0

export function onNativeDialogChange(listener: () => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}

const changed = () => {
  for (const listener of [...listeners]) listener()
}

export async function withNativeDialog<T>(run: () => Promise<T>): Promise<T> {
  open++
  changed()
  try {
    return await run()
  } finally {
    open--
    changed()
  }
}
