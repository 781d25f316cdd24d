// Texts and rules of the board composer's paste review.
import type { ConfirmationDetail } from '../../components/ActionConfirmation/confirmation'
import type { PastedTodo } from '../../composer/paste-splitter'
import { localTimeText } from '../../model/dates'

export const BOARD_COMPOSER_TEXTS = {
  addFailed: '当前列表暂时无法添加待办，请稍后重试。',
  reviewTitle: '粘贴待办预览',
  changed: '输入或当前列表已改变，请重新粘贴。',
  reminderPassed: '预览中的提醒时间已过，请重新粘贴或修改时间。',
  notCreated: '待办未创建',
  unfinished: '待办创建未完成',
} as const

export function pasteReviewQuestion(items: readonly PastedTodo[]): { message: string; accept: string; details: ConfirmationDetail[] } {
  return {
    message: items.length > 1 ? `识别到 ${items.length} 条待办，请核对后创建。` : '超出标题长度的文字将放入详情备注。',
    accept: `创建 ${items.length} 条待办`,
    details: items.map((item) => ({ title: item.title, lines: item.details })),
  }
}

export const pasteRemainder = (made: number, left: number) => `已创建列表中的后 ${made} 条，剩余 ${left} 条请重试。`

// A reminder that has passed while the question was open.
export function reminderPassed(items: readonly PastedTodo[], now: Date): boolean {
  const current = localTimeText(now).slice(0, 19)
  return items.some((item) => !!item.todo.remindAt && item.todo.remindAt.slice(0, 19) <= current)
}
