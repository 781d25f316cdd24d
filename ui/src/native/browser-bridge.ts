// The bridge of a page that runs in a plain browser: nothing leaves the page. Each command answers its
// local fallback; a command without one fails as an unknown command does natively. Events stay
// silent: there are no other windows to reach.
import { connectDesktopBridge, hasDesktopBridge, type Bridge, type CommandArgs } from './bridge'

export type Fallback = (args: CommandArgs) => unknown
export type FallbackTable = Readonly<Record<string, Fallback>>

export const BROWSER_LABEL = 'main'

// Stand-ins for the framework's own commands, taken from the page's window where it can tell.
export function frameworkFallbacks(win: Window): FallbackTable {
  const scale = () => win.devicePixelRatio || 1
  const physical = (value: number) => Math.round(value * scale())
  const nothing = () => null
  return {
    'plugin:event|listen': () => 0,
    'plugin:event|unlisten': nothing,
    'plugin:event|emit': nothing,
    'plugin:event|emit_to': nothing,
    'plugin:window|show': nothing,
    'plugin:window|hide': nothing,
    'plugin:window|set_focus': () => {
      win.focus()
      return null
    },
    'plugin:window|close': () => {
      win.close()
      return null
    },
    'plugin:window|destroy': () => {
      win.close()
      return null
    },
    'plugin:window|set_size': nothing,
    'plugin:window|set_min_size': nothing,
    'plugin:window|set_position': nothing,
    'plugin:window|set_always_on_top': nothing,
    'plugin:window|start_dragging': nothing,
    'plugin:window|start_resize_dragging': nothing,
    'plugin:window|inner_position': () => ({ x: physical(win.screenX), y: physical(win.screenY) }),
    'plugin:window|outer_position': () => ({ x: physical(win.screenX), y: physical(win.screenY) }),
    'plugin:window|inner_size': () => ({ width: physical(win.innerWidth), height: physical(win.innerHeight) }),
    'plugin:window|outer_size': () => ({ width: physical(win.outerWidth), height: physical(win.outerHeight) }),
    'plugin:window|scale_factor': () => scale(),
    'plugin:window|is_visible': () => win.document.visibilityState !== 'hidden',
    'plugin:dialog|open': nothing,
    'plugin:dialog|save': nothing,
  }
}

export interface BrowserBridgeOptions {
  win?: Window
  // The command fallbacks; without them only the framework's own commands answer.
  fallbacks?: FallbackTable
}

export function createBrowserBridge(options: BrowserBridgeOptions = {}): Bridge {
  const win = options.win ?? window
  const framework = frameworkFallbacks(win)
  const commands = options.fallbacks ?? {}
  const find = (command: string): Fallback | undefined => {
    if (Object.hasOwn(commands, command)) return commands[command]
    return Object.hasOwn(framework, command) ? framework[command] : undefined
  }
  return {
    label: BROWSER_LABEL,
    ready: () => Promise.resolve(),
    async invoke<T>(command: string, args?: CommandArgs): Promise<T> {
      const fallback = find(command)
      if (!fallback) throw `Command ${command} not found`
      return (await fallback(args ?? {})) as T
    },
    listen: () => Promise.resolve(() => {}),
    emit: () => Promise.resolve(),
    emitTo: () => Promise.resolve(),
  }
}

// The page's bridge: the desktop bridge in a program window, elsewhere a browser bridge over these
// command fallbacks.
export function openPageBridge(win: Window, fallbacks: FallbackTable): Bridge {
  return hasDesktopBridge(win) ? connectDesktopBridge(win) : createBrowserBridge({ win, fallbacks })
}
