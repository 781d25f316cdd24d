// Command routing in a note window: the attachment, privacy and link commands go to the main panel as
// kind `native`, which checks them against this window's note; every other command (window operations,
// the relay itself) goes straight to the native side.
import { isCommandName, type Bridge, type CommandName } from '../../native/bridge'
import type { NoteWindowChannel } from './channel'
import { NOTE_WINDOW_NATIVE_COMMANDS } from './protocol'

export const isRelayedCommand = (command: unknown): command is CommandName => isCommandName(NOTE_WINDOW_NATIVE_COMMANDS, command)

export function routedBridge(inner: Bridge, channel: NoteWindowChannel): Bridge {
  return {
    get label() {
      return inner.label
    },
    ready: () => inner.ready(),
    invoke<T>(...call: Parameters<Bridge['invoke']>): Promise<T> {
      const [command, args] = call
      if (!isRelayedCommand(command)) return inner.invoke<T>(...call)
      return channel.send<T>('native', { command, args: args ?? {} })
    },
    listen: (event, handler) => inner.listen(event, handler),
    emit: (event, payload) => inner.emit(event, payload),
    emitTo: (target, event, payload) => inner.emitTo(target, event, payload),
  }
}
