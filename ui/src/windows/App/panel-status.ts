// What the panel tells about itself: the date in its title bar, the notices after a start that found
// the database damaged, the line of a slow save and the celebration of a finished day.
import { onScopeDispose, ref, watch, type Ref, type WatchSource } from 'vue'
import type { StartupHealth } from '../../shell/native-commands'
import { SAVING_INDICATOR_MS } from '../../stores/app/save-loop'
import { fill } from './lifecycle'

const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'] as const

export interface TitleDate {
  text: string
  // The machine-readable form for `datetime`.
  iso: string
}

export function titleDate(date: Date): TitleDate {
  const pad = (n: number) => String(n).padStart(2, '0')
  return {
    text: `${date.getMonth() + 1}月${date.getDate()}日 周${WEEKDAYS[date.getDay()]}`,
    iso: `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`,
  }
}

export interface PanelNotice {
  title: string
  message: string
}

export const RESTORED_TITLE = '数据已安全恢复'
export const RESTORED_MESSAGE = '检测到数据库异常，已从备份 {} 恢复；原文件已隔离保留。'
export const RESET_TITLE = '数据存储需要处理'
export const RESET_MESSAGE = '检测到数据库异常且没有可用备份，原文件已隔离保留，并已创建新的数据存储。'

export function startupHealthNotice(health: Partial<StartupHealth> | null | undefined): PanelNotice | null {
  if (health?.databaseStatus === 'restored_backup')
    return { title: RESTORED_TITLE, message: fill(RESTORED_MESSAGE, typeof health.recoveredBackup === 'string' ? health.recoveredBackup : '') }
  if (health?.databaseStatus === 'reset_after_corruption') return { title: RESET_TITLE, message: RESET_MESSAGE }
  return null
}

export const SAVE_SLOW_MS = 1200
export const SAVE_SLOW_TEXT = '内容仍在保存，请稍候'
export const SAVE_DONE_TEXT = '内容已保存'

// The save status line: cleared when a save starts, the slow text when it still runs 1200 ms later
// without an error, the done text when a save that showed the slow text ends. `saving` rises only
// once a save has run for the store's indicator delay, so the remainder is waited here.
export function useSaveStatus(saving: WatchSource<boolean>, lastError: WatchSource<string>): Ref<string> {
  const status = ref('')
  const error = ref('')
  let timer: ReturnType<typeof setTimeout> | undefined
  watch(lastError, (text) => (error.value = text), { immediate: true })
  watch(
    saving,
    (now) => {
      clearTimeout(timer)
      if (now) {
        status.value = ''
        timer = setTimeout(() => {
          if (!error.value) status.value = SAVE_SLOW_TEXT
        }, SAVE_SLOW_MS - SAVING_INDICATOR_MS)
      } else if (status.value === SAVE_SLOW_TEXT) status.value = error.value ? '' : SAVE_DONE_TEXT
    },
    { immediate: true },
  )
  onScopeDispose(() => clearTimeout(timer))
  return status
}

export const CELEBRATION_MS = 2800
export const CELEBRATION_TITLE = '今天的待办都完成啦'
export const CELEBRATION_MESSAGE = '辛苦了，给自己一点轻松的时间吧。'
export type CelebrationAnimation = 'cat' | 'check'

export interface TodayProgress {
  // In to-do mode on the board scope "today".
  onToday: boolean
  open: number
  completed: number
  animation: unknown
}

// The celebration shows for 2800 ms when the last open to-do of today is done, goes at once when an
// open one shows up again, and never shows with the animation "off".
export function useCelebration(progress: WatchSource<TodayProgress>): Ref<CelebrationAnimation | null> {
  const shown = ref<CelebrationAnimation | null>(null)
  let timer: ReturnType<typeof setTimeout> | undefined
  const hide = () => {
    clearTimeout(timer)
    shown.value = null
  }
  watch(progress, (now, before) => {
    if (!now.onToday || now.open > 0) return hide()
    const animation = now.animation === 'cat' || now.animation === 'check' ? now.animation : null
    if (!animation || !before?.onToday || before.open === 0 || now.completed <= before.completed) return
    hide()
    shown.value = animation
    timer = setTimeout(hide, CELEBRATION_MS)
  })
  onScopeDispose(() => clearTimeout(timer))
  return shown
}
