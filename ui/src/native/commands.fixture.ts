// Calls the type check must refuse, each under an expected-error mark: the check fails as soon as one of
// them compiles. The calls above them are the right ones and must compile.
import { pageBridge, type CommandReply } from './bridge'
import { NativeCommand, type NativeCommandTable } from './commands.generated'

export async function callsTheCheckJudges(): Promise<void> {
  const bridge = pageBridge()
  await bridge.invoke(NativeCommand.open_external_url, { url: 'https://example.invalid' })
  await bridge.invoke(NativeCommand.hide_todo_editor)
  await bridge.invoke(NativeCommand.hide_todo_editor, { keepMainOpen: null })
  await bridge.invoke(NativeCommand.show_os_notification, { title: 't', body: 'b', silent: true })
  await bridge.invoke('plugin:window|show')

  // @ts-expect-error a misspelt key
  await bridge.invoke(NativeCommand.open_external_url, { uri: 'https://example.invalid' })
  // @ts-expect-error a misspelt optional key
  await bridge.invoke(NativeCommand.hide_todo_editor, { keepMainOpn: true })
  // @ts-expect-error a required key left out
  await bridge.invoke(NativeCommand.show_os_notification, { title: 't' })
  // @ts-expect-error no arguments where one is required
  await bridge.invoke(NativeCommand.open_external_url)
  // @ts-expect-error a value of the wrong type
  await bridge.invoke(NativeCommand.set_autostart, { enabled: 'yes' })
  // @ts-expect-error arguments to a command that takes none
  await bridge.invoke(NativeCommand.focus_main, { label: 'main' })
  // @ts-expect-error a name the catalogue does not have
  await bridge.invoke('open_external_ur1', { url: 'https://example.invalid' })
  // @ts-expect-error a name that is only known as text
  await bridge.invoke(String(NativeCommand.focus_main))
}

// The reply and the callers the catalogue describes.
export const fonts: CommandReply<typeof NativeCommand.list_system_fonts> = ['宋体']
// @ts-expect-error the fonts are a list of text
export const oneFont: CommandReply<typeof NativeCommand.list_system_fonts> = '宋体'
export const quitter: NativeCommandTable[typeof NativeCommand.exit_app]['callers'] = { windows: 'main' }
// @ts-expect-error only the main window may quit
export const settingsQuitter: NativeCommandTable[typeof NativeCommand.exit_app]['callers'] = { windows: 'settings' }
