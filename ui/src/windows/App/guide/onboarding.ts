import type { InjectionKey, Ref } from 'vue'

// The first-run card's steps and the mark that the usage guide's notice was seen.
export type OnboardingIcon = 'panel' | 'tray' | 'guide'

export interface OnboardingTerm {
  term: string
  text: string
}

export interface OnboardingStep {
  icon: OnboardingIcon
  title: string
  body: string
  terms?: readonly OnboardingTerm[]
  entry?: string
}

export const ONBOARDING_STEPS: readonly OnboardingStep[] = [
  {
    icon: 'panel',
    title: '选择面板的贴边方式',
    body: '打开头像 → 设置 → 面板设置 → 贴边方式，选择左侧、右侧或顶部。若面板还没贴边，关闭设置后拖住主面板上方空白处，把它移到对应的屏幕边缘。',
  },
  {
    icon: 'tray',
    title: '试试收起，再把面板打开',
    body: '确认右上角图钉左侧的「自动收起」已开启，再把鼠标移出面板。',
    terms: [
      { term: '保留页签', text: ' 点击屏幕边缘的页签展开。' },
      { term: '完全隐藏', text: ' 把鼠标移到对应屏幕边缘停留，唤出面板。' },
      { term: '置顶与关闭', text: ' 图钉控制置顶。点右上角 × 会隐藏到托盘，点托盘图标可打开。' },
    ],
  },
  {
    icon: 'guide',
    title: '随时查看使用说明',
    body: '按章节查看操作步骤和界面截图，也可按 Ctrl+F 搜索功能。',
    entry: '入口：右上角“…” → Quorvelle使用说明',
  },
]

export const ONBOARDING_TEXTS = {
  welcome: '欢迎使用Quorvelle',
  skip: '跳过',
  skipLabel: '跳过使用引导',
  back: '上一步',
  next: '下一步',
  done: '开始使用',
  openGuide: '查看使用说明',
  dots: (n: number, m: number) => `引导第 ${n} 步，共 ${m} 步`,
} as const

export const INTRO_SEEN_KEY = 'quorvelle-usage-guide-intro-v1'

// Anything but "1", and a storage that throws, count as not seen.
export function readIntroSeen(storage: () => Storage | null = () => window.localStorage): boolean {
  try {
    return storage()?.getItem(INTRO_SEEN_KEY) === '1'
  } catch {
    return false
  }
}

export function writeIntroSeen(storage: () => Storage | null = () => window.localStorage): void {
  try {
    storage()?.setItem(INTRO_SEEN_KEY, '1')
  } catch {
    // Without storage the notice shows again at the next start.
  }
}

// Shown while the onboarding is unfinished or the notice unseen; reduced to the notice once finished.
export function onboardingView(completed: unknown, introSeen: boolean): { shown: boolean; introOnly: boolean } {
  return { shown: completed === false || !introSeen, introOnly: completed !== false }
}

// The mark as the main window read it at start, shared with the panel.
export const INTRO_SEEN: InjectionKey<Ref<boolean>> = Symbol('intro-seen')
