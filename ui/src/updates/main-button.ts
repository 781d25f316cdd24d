// The main button's label of both update views, by download state.
export function mainButtonLabel(state: string): string {
  if (state === 'installing') return '正在启动…'
  if (state === 'downloading') return '正在下载…'
  if (state === 'error') return '重新下载并安装'
  if (state === 'ready') return '安装并重启'
  return '下载并安装'
}

export const mainButtonBusy = (state: string) => state === 'downloading' || state === 'installing'
