// Links in notes open in the system browser, and only web addresses do.
import { NativeCommand } from '../../native/commands.generated'
import { hasDesktopBridge, pageBridge } from '../../native/bridge'

export const LINK_REFUSED = '仅允许打开 HTTP 或 HTTPS 网页'

export function externalUrlOf(href: string): string {
  const trimmed = href.trim()
  const candidate = /^www\./i.test(trimmed) ? `https://${trimmed}` : trimmed
  let url: URL
  try {
    url = new URL(candidate)
  } catch {
    throw new Error(LINK_REFUSED)
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(LINK_REFUSED)
  return url.href
}

export async function openNoteLink(href: string): Promise<void> {
  const url = externalUrlOf(href)
  if (hasDesktopBridge()) await pageBridge().invoke(NativeCommand.open_external_url, { url })
  else window.open(url, '_blank', 'noopener,noreferrer')
}
