// The note window's format surface: a borderless popup of the page that holds the format toolbar when
// the small note window cannot. The page opens it, dresses it like itself and asks the native side to
// place it beside the toggle.
import { closeNoteFormatSurface, showNoteFormatSurface, type FormatSurfacePlacement } from '../../../shell/native-commands'

export const SURFACE_PAGE = '/note-format-surface.html'
export const SURFACE_ELEMENT = 'note-format-surface'
export const SURFACE_LOAD_TIMEOUT = '便签格式浮层加载超时'
export const SURFACE_CLOSED = '便签格式浮层已关闭'
export const SURFACE_REFUSED = '便签格式浮层未能打开'
export const SURFACE_OPEN_FAILED_LOG = '便签格式浮层未能打开，改在窗口内显示'
export const SURFACE_PLACE_FAILED_LOG = '便签格式浮层位置同步失败'
const POLL_MS = 35
const LOAD_MS = 3500
const STYLES_MS = 800
const ROOT_ATTRIBUTES = ['class', 'style', 'dir', 'data-theme', 'data-translucent', 'data-reading-roles', 'data-legacy-colors']

export interface SurfaceHost {
  // The token the native side issued to this note window, or null when it has none.
  token(): string | null
  open(url: string, name: string, features: string): Window | null
  show(token: string, placement: FormatSurfacePlacement): Promise<unknown>
  close(token: string): Promise<unknown>
  page: Document
}

const defaultHost = (): SurfaceHost => ({
  token: () => surfaceToken(window.location.search),
  open: (url, name, features) => window.open(url, name, features),
  show: showNoteFormatSurface,
  close: closeNoteFormatSurface,
  page: document,
})

// The note window's address carries its token; the native side opens a surface for no other.
export function surfaceToken(search: string): string | null {
  const token = new URLSearchParams(search).get('surfaceToken')
  return token && /^[0-9a-fA-F]{32}$/.test(token) ? token : null
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

export interface FormatSurface {
  token: string
  popup: Window
  target: HTMLElement
  place(toggle: { left: number; bottom: number }, width: number, height: number): Promise<void>
  close(): Promise<void>
}

function copyRoot(from: HTMLElement, to: HTMLElement): void {
  for (const name of ROOT_ATTRIBUTES) {
    const value = from.getAttribute(name)
    if (value === null) to.removeAttribute(name)
    else to.setAttribute(name, value)
  }
}

// Every style of the page in the popup, waited for up to 800 ms.
async function copyStyles(page: Document, popup: Document): Promise<void> {
  const loads: Promise<unknown>[] = []
  for (const element of page.querySelectorAll('style, link[rel="stylesheet"]')) {
    const copy = popup.importNode(element, true) as HTMLElement
    if (copy.tagName === 'LINK') loads.push(new Promise((resolve) => ((copy.onload = resolve), (copy.onerror = resolve))))
    popup.head.appendChild(copy)
  }
  await Promise.race([Promise.all(loads), pause(STYLES_MS)])
}

// The surface page runs no script and holds nothing: once it has loaded, the toolbar's place is made
// here. Until then the popup still shows the blank page it starts on.
function surfaceTarget(popup: Window): HTMLElement | null {
  const page = popup.document
  if (!page?.body || page.readyState !== 'complete' || popup.location?.pathname !== SURFACE_PAGE) return null
  const target = page.createElement('div')
  target.id = SURFACE_ELEMENT
  page.body.appendChild(target)
  return target
}

export async function openFormatSurface(height: number, host: SurfaceHost = defaultHost()): Promise<FormatSurface> {
  const token = host.token()
  if (!token) throw new Error(SURFACE_REFUSED)
  const popup = host.open(`${SURFACE_PAGE}?token=${token}`, `format-surface-${token}`, `popup,width=280,height=${Math.max(1, Math.ceil(height))}`)
  if (!popup) throw new Error(SURFACE_REFUSED)
  let observer: MutationObserver | null = null
  const close = async () => {
    observer?.disconnect()
    observer = null
    await host.close(token).catch(() => undefined)
    if (!popup.closed) popup.close()
  }
  try {
    let target: HTMLElement | null = null
    for (let waited = 0; !target; waited += POLL_MS) {
      if (popup.closed) throw new Error(SURFACE_CLOSED)
      target = popup.document?.getElementById(SURFACE_ELEMENT) ?? surfaceTarget(popup)
      if (target) break
      if (waited >= LOAD_MS) throw new Error(SURFACE_LOAD_TIMEOUT)
      await pause(POLL_MS)
    }
    const root = popup.document.documentElement
    const source = host.page.documentElement
    copyRoot(source, root)
    observer = new MutationObserver(() => copyRoot(source, root))
    observer.observe(source, { attributes: true, attributeFilter: ROOT_ATTRIBUTES })
    await copyStyles(host.page, popup.document)
    for (const element of [root, popup.document.body]) Object.assign(element.style, { background: 'transparent', margin: '0', overflow: 'hidden' })
    return {
      token,
      popup,
      target,
      place: async (toggle, width, toolbarHeight) => {
        const measured = width > 0 ? width : 280
        await host.show(token, { left: toggle.left - 8 - measured, bottom: toggle.bottom, width: measured, height: toolbarHeight })
      },
      close,
    }
  } catch (error) {
    await close()
    throw error
  }
}
