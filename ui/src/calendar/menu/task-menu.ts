// The entries of the calendar's task menu for its subject: an open or done to-do, a step, or an
// external event. Plain values in, a list of entries out.

export interface MenuSubject {
  step: boolean
  done: boolean
  external: boolean
  dated: boolean
  pinned: boolean
}

export interface MenuOptions {
  readOnly: boolean
  // The settings show progress: `showTodoProgress` with a scope other than "all".
  progressShown: boolean
  progressVisible: boolean
}

export type MenuEntryId =
  | 'edit' | 'toggle-external' | 'toggle' | 'completion-time' | 'pin' | 'date' | 'unschedule' | 'reminder'
  | 'repeat' | 'priority' | 'tags' | 'list' | 'progress' | 'copy' | 'delete'

export interface MenuEntry {
  id: MenuEntryId | 'separator'
  label: string
  disabled: boolean
}

export const MENU_TEXTS = {
  deleteTodoTitle: '删除待办？',
  deleteStepTitle: '删除子任务？',
  deleteButton: '删除',
  copyFailed: '复制失败',
} as const

export const deleteQuestion = (title: string, step: boolean) =>
  step ? `「${title}」及其下级子任务将被删除，此操作无法撤销；不会删除父待办或其他子任务。` : `「${title}」将移入回收站。`

export function menuEntries(subject: MenuSubject, options: MenuOptions): MenuEntry[] {
  const entries: MenuEntry[] = []
  const add = (id: MenuEntry['id'], label: string, changes = true) => entries.push({ id, label, disabled: changes && options.readOnly })
  const open = !subject.done
  if (subject.external) {
    add('edit', '查看详情', false)
    add('toggle-external', subject.done ? '恢复为未完成' : '标为已完成')
  } else {
    if (open || subject.step) add('edit', '编辑详情', false)
    if (subject.step || subject.done) add('toggle', subject.done ? '恢复为未完成' : '标为已完成')
    if (subject.done) {
      add('completion-time', '修改完成时间')
      if (!subject.step) add('edit', '编辑详情', false)
    }
    if (open && !subject.step) add('pin', subject.pinned ? '取消置顶' : '置顶')
    if (open || subject.step) {
      add('separator', '', false)
      add('date', '安排日期')
      if (subject.dated) add('unschedule', '移到待安排')
      add('reminder', '设置提醒')
      add('repeat', '重复')
      add('priority', '优先级')
      add('tags', '标签')
    }
    if (!subject.step) add('list', '所属清单')
  }
  if (options.progressShown && !subject.external) add('progress', options.progressVisible ? '关闭进度' : '显示进度')
  add('separator', '', false)
  add('copy', '复制与副本', false)
  if (!subject.external) add('delete', '删除')
  return entries
}
