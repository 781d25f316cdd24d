// The panel's rules that need no page: addresses typed into the form, shown errors, picked files and
// the status line of a source.
export const SYNC_TEXTS = {
  title: '日历同步',
  description: '在日历视图中查看外部日程',
  openFailed: '无法打开日历同步',
  listFailed: '无法读取日历来源',
  badSubscription: '请输入有效的 HTTPS 日历订阅地址。',
  badServer: '服务器地址无效，请复制平台提供的完整地址；支持省略 https://。',
  noServer: '请填写平台提供的服务器地址。',
  noName: '请填写日历名称。',
  noAccount: '请填写同步账号和专用密码。',
  noFile: '请选取一个 .ics 日历文件。',
  notIcs: '请选择 .ics 日历文件。',
  badFile: '请选择不超过 2 MB 的非空日历文件。',
  readFailed: '无法读取日历，请重试。',
  fileDone: '已导入日历文件。',
  syncDone: '日历同步完成。',
  updateFailed: '更新日历失败，请重试。',
  removed: '已从Quorvelle移除日历，原平台数据不受影响。',
  connectionFailed: '无法读取连接',
  colorFailed: '无法更新颜色',
  noEdit: '当前无法编辑连接',
  helpFailed: '无法打开说明，请稍后重试。',
  fallbackError: '无法更新日历',
} as const

export const MAX_FILE_BYTES = 2097152
export const FIRST_COLOR = '#E8734A'

export interface Provider {
  id: 'wecom' | 'feishu' | 'dingtalk'
  name: string
  method: string
  icon: string
  steps: [string, string]
  help: string
}

export const PROVIDERS: readonly Provider[] = [
  {
    id: 'wecom',
    name: '企业微信',
    method: 'Exchange 同步账号',
    icon: 'wecom.png',
    steps: ['在企业微信手机端打开「工作台 → 日程 → 右上角菜单 → 同步至其他日历」。', '在「数据同步」页复制账号／用户名和服务器，点击密码栏的「点击获取」，复制生成的专用密码。'],
    help: 'https://work.weixin.qq.com/',
  },
  {
    id: 'feishu',
    name: '飞书',
    method: 'CalDAV 同步账号',
    icon: 'feishu.ico',
    steps: ['在飞书桌面端点击头像，进入「设置 → 日历 → CalDAV 同步配置」。', '选择对应设备，点击「生成」，复制同步账号、专用密码和服务器地址。'],
    help: 'https://www.feishu.cn/hc/zh-CN/',
  },
  {
    id: 'dingtalk',
    name: '钉钉',
    method: 'CalDAV 同步账号',
    icon: 'dingtalk.png',
    steps: ['在钉钉电脑端或手机端进入「日历／日程 → 日历设置 → 同步 → 同步到其他日历」。', '选择「使用 CalDAV 同步」，点击「获取 CalDAV 账号」，复制生成的用户名、专用密码和服务器地址。资料仅显示一次，请先完成填写。'],
    help: 'https://www.dingtalk.com/',
  },
]

// The address as sent, or null when it is none: webcal becomes https; an account server may leave the
// scheme out.
export function normaliseAddress(text: string, server: boolean): string | null {
  let value = text.trim().replace(/^webcal(?=:)/i, 'https')
  if (server && !value.includes('://')) value = `https://${value}`
  try {
    const url = new URL(value)
    if (url.protocol !== 'https:' || url.username || url.password || !url.hostname) return null
  } catch {
    return null
  }
  return value
}

// Addresses may carry access tokens: none is ever shown in an error.
export function cleanError(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : ''
  const cleaned = message.replace(/(?:webcal|https?):\/\/[^\s"'<>]*/gi, '连接地址').trim().slice(0, 200)
  return cleaned || fallback
}

export function checkPickedFile(file: { name: string; size: number }): string | null {
  if (!/\.ics$/i.test(file.name)) return SYNC_TEXTS.notIcs
  if (file.size <= 0 || file.size > MAX_FILE_BYTES) return SYNC_TEXTS.badFile
  return null
}

export interface ListedSource {
  id: string
  name: string
  color: string
  kind: string
  visible: boolean
  updatedAt?: string
  lastError?: string | null
  warningCount?: number
  eventCount?: number | null
  syncing?: boolean
  provider?: string | null
}

export function statusLine(source: ListedSource, busy: boolean, localError: string): string {
  if (busy || source.syncing) return '同步中…'
  if (source.lastError || localError) return '同步失败'
  const file = source.kind === 'file'
  if (source.eventCount === 0) return file ? '已导入 · 暂无日程' : '同步完成 · 暂无日程'
  const done = file ? '已导入' : '同步完成'
  return typeof source.eventCount === 'number' ? `${done} · ${source.eventCount} 项日程` : done
}

export function updatedLabel(source: ListedSource): string {
  const time = source.updatedAt ? new Date(source.updatedAt) : null
  if (!time || Number.isNaN(time.getTime())) return ''
  const two = (n: number) => String(n).padStart(2, '0')
  const text = `${two(time.getMonth() + 1)}-${two(time.getDate())} ${two(time.getHours())}:${two(time.getMinutes())}`
  return source.kind === 'file' ? `${text} · 一次性导入` : text
}
