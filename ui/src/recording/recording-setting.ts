// What the settings row "快速录音" needs from the window it is shown in; in the settings window every
// step goes to the main panel through the settings channel.
import { confirm } from '../components/ActionConfirmation/confirmation'
import { hasDesktopBridge } from '../native/bridge'
import { open } from '../native/dialog'
import type { SettingsChannel } from '../shell/settings-channel'

export const RECORDING_SETTING_TEXTS = {
  title: '快速录音',
  help: [
    '【操作方法】',
    '输入框为空时，点击麦克风开始录音，再点击停止并保存。输入文字后恢复纸飞机；录音时不能手动输入。也可在「快捷键」中查看和修改开始、停止录音的全局快捷键。面板收起时可继续录音，保存结果会在展开后显示。',
    '',
    '【使用限制】',
    '单次最多60分钟，仅录系统默认麦克风，不录电脑内部声音。清晰度受麦克风、距离和环境噪声影响。',
    '',
    '【文件保存】',
    '默认保存在本机数据位置内，可通过「更改录音文件位置」选择其他文件夹，按手机号及日期分类。更改仅影响后续录音，已有文件保留原位。仅保存在本机，不转写、不云同步。',
  ].join('\n'),
  offTitle: '正在录音',
  offQuestion: '关闭快速录音前，需要结束并保存当前录音。',
  offAccept: '结束并保存',
  folderLabel: '录音文件位置',
  change: '更改目录',
  changeLabel: '更改录音文件位置',
  changeTip: '选择后续录音的保存位置，已有录音保留在原位置',
  open: '打开目录',
  openLabel: '打开录音文件位置',
  pickerTitle: '选择录音文件保存位置',
  busyRefusal: '请先结束并保存正在进行的录音，再更改录音文件位置',
} as const

export interface RecordingSettingHost {
  // Inside the desktop program: the folder commands exist only there.
  desktop: boolean
  // Whether a recording runs now.
  recordingActive(): Promise<boolean>
  // Switches the setting and saves it (a recording still running is finished first); rejects with the
  // text to show.
  setEnabled(enabled: boolean): Promise<void>
  // `recording_directory`, `set_recording_directory` and `open_recording_directory`.
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>
  confirm(message: string, accept: string, title: string): Promise<boolean>
  // One folder, or null when the user cancelled.
  pickFolder(title: string, start: string): Promise<string | null>
}

async function pickFolder(title: string, start: string): Promise<string | null> {
  const picked = await open({ directory: true, multiple: false, title, ...(start ? { defaultPath: start } : {}) })
  return typeof picked === 'string' ? picked : null
}

// The settings window: the panel's state comes with "load", the switch is its action "recording-enabled".
export function settingsWindowRecordingHost(channel: SettingsChannel, panelAction: (name: string, value: unknown) => Promise<void>): RecordingSettingHost {
  return {
    desktop: hasDesktopBridge(),
    async recordingActive() {
      await channel.load('load')
      return channel.view?.recordingActive === true
    },
    setEnabled: (enabled) => panelAction('recording-enabled', enabled),
    invoke: (command, args = {}) => channel.invoke(command, args),
    confirm: (message, accept, title) => confirm(message, accept, title),
    pickFolder,
  }
}
