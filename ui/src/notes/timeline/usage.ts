// The attachment total of a timeline note, asked only inside the desktop program.
import { NativeCommand } from '../../native/commands.generated'
import { hasDesktopBridge, pageBridge } from '../../native/bridge'

export async function attachmentUsage(noteId: string): Promise<number | null> {
  if (!hasDesktopBridge()) return null
  try {
    const total = await pageBridge().invoke<unknown>(NativeCommand.editor_attachment_usage, { owner: { kind: 'note', id: noteId } })
    const value = typeof total === 'number' ? total : Number((total as { totalBytes?: unknown } | null)?.totalBytes ?? Number.NaN)
    return Number.isFinite(value) ? value : null
  } catch {
    return null
  }
}
