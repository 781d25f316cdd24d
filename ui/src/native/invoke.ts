import { pageBridge, type InvokeCall } from './bridge'

// Calls a command through the page's bridge; rejects with the command's error value.
export function invoke<T = unknown>(...call: InvokeCall): Promise<T> {
  return pageBridge().invoke<T>(...call)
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
