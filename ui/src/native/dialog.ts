import { pageBridge, type Bridge } from './bridge'

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  title?: string
  defaultPath?: string
  multiple?: boolean
  directory?: boolean
  filters?: DialogFilter[]
}

export interface SaveDialogOptions {
  title?: string
  defaultPath?: string
  filters?: DialogFilter[]
}

// null when the user cancels; a list of paths when `multiple` was asked for.
export function open(options: OpenDialogOptions = {}, bridge: Bridge = pageBridge()): Promise<string | string[] | null> {
  return bridge.invoke<string | string[] | null>('plugin:dialog|open', { ...options })
}

export function save(options: SaveDialogOptions = {}, bridge: Bridge = pageBridge()): Promise<string | null> {
  return bridge.invoke<string | null>('plugin:dialog|save', { ...options })
}
