import { describe, expect, it } from 'vitest'
import { OWNERSHIP_ERROR_TEXTS, ownershipSummary, ownershipTexts } from './ownership'

const summary = (status: string, todoCount = 0, noteCount = 0, attachmentCount = 0) => ({ status, todoCount, noteCount, attachmentCount })

describe('the ownership dialog texts', () => {
  it.each([
    [summary('account_recovery_required'), '本机数据找回', '使用当前数据', '恢复到当前账号'],
    [summary('qa_migration_required'), '版本数据迁移', '暂不处理', '恢复到当前账号'],
    [summary('claim_required'), '旧版本数据恢复', '暂不处理', '恢复到当前账号'],
    [null, '账号数据保护', '返回登录', undefined],
    [summary('ready'), '账号数据保护', '返回登录', undefined],
  ])('for %j', (given, eyebrow, secondary, primary) => {
    const texts = ownershipTexts(given)
    expect([texts.eyebrow, texts.secondary, texts.primary]).toEqual([eyebrow, secondary, primary])
  })

  it('lists the non-zero counts, else the other content', () => {
    expect(ownershipSummary(summary('claim_required', 3, 0, 2))).toEqual(['3 项待办', '2 张图片'])
    expect(ownershipSummary(summary('claim_required', 0, 1))).toEqual(['1 个便签'])
    expect(ownershipSummary(summary('claim_required'))).toEqual(['其他本机内容'])
    expect(OWNERSHIP_ERROR_TEXTS.heading).toBe('暂时无法打开数据空间')
  })
})
