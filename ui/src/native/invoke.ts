import { pageBridge, type Bridge, type CommandArgs } from './bridge'

// Calls a command through the page's bridge; rejects with the command's error value.
export function invoke<T = unknown>(command: string, args?: CommandArgs, bridge: Bridge = pageBridge()): Promise<T> {
  return bridge.invoke<T>(command, args)
}

// The text of a rejection: commands reject with their error text, the page's own code with Errors.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  if (error === null || error === undefined) return ''
  try {
    return typeof error === 'object' ? JSON.stringify(error) : String(error)
  } catch {
    return String(error)
  }
}
