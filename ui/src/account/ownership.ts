// The texts of the account-data ownership dialog, by the status the native activation reports.
import type { AccountDataActivation } from '../shell/native-commands'

export interface OwnershipTexts {
  eyebrow: string
  heading: string
  description: string
  secondary: string
  primary?: string
  note?: string
  security?: string
}

export const CLAIM_BUSY_TEXT = '正在安全恢复…'

const SECURITY_RECOVERY = '仅在本机只有一份可确认的历史数据时才会提供恢复；请确认它确实属于你。'
const SECURITY_OTHERS = '归属确认后，其他账号不会看到或复用这份数据。'
const POSTPONE_NOTE = '“暂不处理”会返回登录页，不会删除或更改原有内容。'

export const OWNERSHIP_ERROR_TEXTS: OwnershipTexts = {
  eyebrow: '账号数据保护',
  heading: '暂时无法打开数据空间',
  description: '为避免加载到其他账号的数据，Quorvelle已经停止打开本机内容。请返回登录后重试。',
  secondary: '返回登录',
}

const BY_STATUS: Record<string, OwnershipTexts> = {
  account_recovery_required: {
    eyebrow: '本机数据找回',
    heading: '发现可能属于你的历史数据',
    description: '这台电脑上还保留着一份历史账号数据。确认属于你后，将先备份当前待办和便签，再安全合并到当前账号；后来新建的内容和原数据文件都不会删除。',
    secondary: '使用当前数据',
    primary: '恢复到当前账号',
    note: '选择“使用当前数据”不会恢复历史内容，也不会删除历史文件。',
    security: SECURITY_RECOVERY,
  },
  qa_migration_required: {
    eyebrow: '版本数据迁移',
    heading: '发现旧版本中的内容',
    description: '这是这台电脑上旧测试版保留的数据。确认属于你后，将安全合并到当前账号；现有内容不会被覆盖。',
    secondary: '暂不处理',
    primary: '恢复到当前账号',
    note: POSTPONE_NOTE,
    security: SECURITY_OTHERS,
  },
  claim_required: {
    eyebrow: '旧版本数据恢复',
    heading: '发现这台电脑上的原有内容',
    description: '这些内容可能来自登录功能上线前的Quorvelle。确认属于你后，将在保留当前账号内容的同时安全合并，并在迁移前创建恢复副本。',
    secondary: '暂不处理',
    primary: '恢复到当前账号',
    note: POSTPONE_NOTE,
    security: SECURITY_OTHERS,
  },
}

// The dialog's texts: the error form without a summary (or with a status it does not know).
export function ownershipTexts(summary: AccountDataActivation | null): OwnershipTexts {
  return (summary && BY_STATUS[summary.status]) || OWNERSHIP_ERROR_TEXTS
}

// Each non-zero count with its unit, else "其他本机内容".
export function ownershipSummary(summary: AccountDataActivation): string[] {
  const parts = [
    [summary.todoCount, ' 项待办'],
    [summary.noteCount, ' 个便签'],
    [summary.attachmentCount, ' 张图片'],
  ] as const
  const shown = parts.filter(([count]) => count > 0).map(([count, unit]) => `${count}${unit}`)
  return shown.length ? shown : ['其他本机内容']
}
