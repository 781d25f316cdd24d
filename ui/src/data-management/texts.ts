// The page's own texts and the few that are built from a reply.
import { errorText } from '../native/invoke'
import { selectionLabel, type BackupSelection } from './migrationBackup'

export const DATA_TEXTS = {
  browserPath: '浏览器预览使用 localStorage',
  desktopOnlyBackup: '请在桌面客户端备份数据',
  desktopOnlyMove: '请在桌面客户端更改保存位置',
  browserNoFolder: '浏览器预览没有本地数据目录',
  selectSomething: '请至少选择数据或设置',
  exportProgress: '正在保存并校验备份，请不要关闭应用。',
  exportTitle: '导出备份',
  exportDone: '导出成功',
  readableFolderTitle: '选择可阅读副本保存位置',
  readableProgress: '正在生成可阅读副本。',
  readableTitle: '导出可阅读副本',
  readableDone: '可阅读副本已生成。',
  signInToRestore: '请先登录后恢复备份',
  importPickerTitle: '选择Quorvelle备份',
  importFilter: 'Quorvelle备份',
  readProgress: '正在读取并检查备份，尚未修改本机内容。',
  readTitle: '检查备份',
  passwordRequired: '此备份已加密，请输入备份密码。',
  confirmImport: '确认导入',
  importTitle: '导入备份',
  restoreProgress: '正在还原，请不要关闭应用。失败时将保留原状态。',
  restoreTitle: '恢复备份',
  importDone: '导入成功',
  rollbackFailed: '回退也未完成',
  calendarNotReopened: '日历偏好已恢复；窗口暂未打开，可从主面板重新打开日历。',
  signInToMove: '请先登录后更改保存位置',
  moveFolderTitle: '选择新的Quorvelle数据保存位置',
  locationTitle: '保存位置',
  moveAccept: '更改位置',
  moveTitle: '更改保存位置',
  moveProgress: '正在把全部数据移到新位置，请不要关闭应用。',
  movedTitle: '保存位置已更改',
  pathTitle: '数据保存位置',
  unsaved: '当前内容尚未保存，请稍后重试',
} as const

// The error's message without the locked-data marker the native side puts in front.
export const pageErrorText = (error: unknown) => errorText(error).replace(/ACCOUNT_DATA_LOCKED:\s*/g, '')

export const fileNameOf = (path: string) => path.split(/[/\\]/).pop() ?? path

function backupTime(value: unknown): string {
  const text = typeof value === 'string' ? value : String(value ?? '')
  const time = new Date(text)
  if (!text || Number.isNaN(time.getTime())) return text
  return time.toLocaleString('zh-CN', { hour12: false })
}

export function confirmationText(preview: { exportedAt?: unknown; selection?: Partial<BackupSelection>; warnings?: unknown }): string {
  let text = `备份时间：${backupTime(preview.exportedAt)}\n包含内容：${selectionLabel(preview.selection)}\n\n将替换本机对应内容，不是追加合并。`
  if (preview.selection?.data === true && preview.selection?.settings !== true) text += '\n本机设置保持不变。'
  const warnings = Array.isArray(preview.warnings) ? preview.warnings.map(String).filter(Boolean) : []
  if (warnings.length) text += `\n\n${warnings.join('\n')}`
  return text
}
