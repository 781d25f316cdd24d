// Which screenshot illustrates a line of the usage guide, the part of it shown and the box drawn on it.
import type { GuideItem, GuideLine } from './content'

export type Rect = readonly [number, number, number, number]

const size = (width: number, height: number) => ({ width, height })
const SETTINGS = size(462, 440)
const EDITOR = size(620, 900)
// The to-do editor window at its own size, where its pickers fit themselves.
const EDITOR_WINDOW = size(500, 650)
const CALENDAR = size(960, 700)
const PAGE = size(540, 720)
const WIDE = size(620, 660)
const STRIP = size(56, 420)
const SHORT = size(540, 330)

export const SCREENSHOTS = {
  about: SETTINGS,
  account: SETTINGS,
  'account-menu': size(260, 172),
  appearance: SETTINGS,
  calendar: CALENDAR,
  'calendar-month': CALENDAR,
  'calendar-overflow': CALENDAR,
  'composer-batch': PAGE,
  'composer-recognition': SHORT,
  data: WIDE,
  'dock-choices': size(620, 470),
  'dock-left-rail-collapsed': size(56, 234),
  'dock-rail-collapsed': size(56, 234),
  'dock-setting': SETTINGS,
  'dock-top-rail-collapsed': size(350, 30),
  editor: EDITOR,
  'entry-app-menu': size(220, 360),
  'entry-avatar-menu': size(260, 172),
  'entry-panel-settings': SETTINGS,
  'entry-personal': SETTINGS,
  'entry-theme-menu': size(240, 200),
  'entry-toolbar': size(662, 52),
  export: WIDE,
  'export-result': size(420, 240),
  feedback: SETTINGS,
  font: WIDE,
  general: SETTINGS,
  keys: SETTINGS,
  'library-delete-group': PAGE,
  'library-group-choice': PAGE,
  'library-group-menu': PAGE,
  'library-new-group': PAGE,
  'library-note-menu': PAGE,
  'library-overview': PAGE,
  main: size(540, 420),
  math: SHORT,
  menu: size(220, 360),
  messages: PAGE,
  month: PAGE,
  'new-note': PAGE,
  note: PAGE,
  'note-checkbox': PAGE,
  'note-menu': PAGE,
  'note-visibility': PAGE,
  'password-dialog': size(420, 300),
  personal: size(720, 760),
  'privacy-recording': SETTINGS,
  quadrant: PAGE,
  'quadrant-rules': PAGE,
  'quadrant-settings': WIDE,
  'rail-width-drag': size(120, 420),
  'rail-width-mode': size(220, 260),
  'rail-width-reset': size(220, 260),
  'recording-live': SHORT,
  'remark-image': EDITOR,
  'remark-preview': EDITOR,
  reminder: EDITOR_WINDOW,
  'reminder-cycle': EDITOR_WINDOW,
  repeat: EDITOR_WINDOW,
  'repeat-custom': EDITOR_WINDOW,
  'schedule-sort': SETTINGS,
  'schedule-time': EDITOR_WINDOW,
  search: PAGE,
  'tabs-all': STRIP,
  'tabs-context': size(220, 260),
  'tabs-expanded': STRIP,
  'tabs-hidden': STRIP,
  'task-completion': PAGE,
  'todo-list-create': PAGE,
  'todo-list-main': PAGE,
  'todo-list-menu': PAGE,
  'todo-list-tags': EDITOR_WINDOW,
  unplanned: PAGE,
  week: PAGE,
} as const satisfies Record<string, { width: number; height: number }>

export type ShotName = keyof typeof SCREENSHOTS

export interface ShotRecord {
  image: ShotName
  width: number
  height: number
  title: string
  target: string
  box?: Rect
  crop?: Rect
}

// The highlighted control with 20 px around it, kept inside the image.
export function cropAround(box: Rect, width: number, height: number): Rect {
  const [x, y, w, h] = box
  const cx = Math.max(0, x - 20)
  const cy = Math.max(0, y - 20)
  return [cx, cy, Math.min(width - cx, w + 40), Math.min(height - cy, h + 40)]
}

interface Shot {
  image: ShotName
  title: string
  box?: Rect
  crop?: Rect
}

const shot = (image: ShotName, title: string, box?: Rect, crop?: Rect): Shot => ({ image, title, ...(box ? { box } : {}), ...(crop ? { crop } : {}) })

const TOOLBAR_AVATAR: Rect = [0, 0, 45, 52]
const TOOLBAR_THEME: Rect = [520, 8, 36, 36]
const TOOLBAR_BELL: Rect = [480, 8, 36, 36]
const TOOLBAR_MENU: Rect = [560, 8, 36, 36]
const DOCK_CHOICES_CROP: Rect = [75, 95, 545, 250]
const SETTINGS_RECORDING_CROP: Rect = [85, 218, 365, 85]
const SETTINGS_PRIVACY_CROP: Rect = [85, 45, 365, 170]

type HandMade = (line: GuideLine, index: number) => Shot[] | null

const docking =
  (collapsed: ShotName): HandMade =>
  (line) =>
    line.label.includes('保留') ? [shot('dock-setting', '贴边方式设置'), shot(collapsed, '收起后的页签')] : [shot('dock-choices', line.label, undefined, DOCK_CHOICES_CROP)]

const byIndex =
  (lists: readonly (readonly Shot[])[]): HandMade =>
  (_, index) =>
    lists[index] ? [...lists[index]] : null

// Items whose lines have their own screenshots, each with its own caption.
const HAND_MADE: Readonly<Record<string, HandMade>> = {
  先找到常用入口: byIndex([
    [shot('entry-toolbar', '① 点击左上角头像', TOOLBAR_AVATAR, [0, 0, 230, 52]), shot('entry-avatar-menu', '② 展开的头像菜单：设置、个人资料与关闭应用')],
    [shot('entry-theme-menu', '主题菜单')],
    [shot('entry-toolbar', '① 点击铃铛', TOOLBAR_BELL, cropAround(TOOLBAR_BELL, 662, 52)), shot('messages', '② 消息中心', undefined, [0, 0, 540, 330])],
    [shot('entry-app-menu', '“…”菜单')],
    [shot('tabs-expanded', '展开的便签页签')],
  ]),
  '第一次贴边：按这四步操作': byIndex([
    [shot('entry-panel-settings', '① 打开面板设置'), shot('dock-setting', '② 选择贴边方式')],
    [shot('main', '拖住上方空白处', [60, 0, 420, 40], [0, 0, 540, 330])],
    [shot('main', '“自动收起”开关', [420, 8, 36, 30], cropAround([420, 8, 36, 30], 540, 420))],
    [shot('dock-rail-collapsed', '① 收起为页签'), shot('dock-top-rail-collapsed', '② 顶部贴边收起后')],
  ]),
  '左右贴边：留页签，还是完全隐藏？': docking('dock-rail-collapsed'),
  '顶部贴边：从上方向下展开': docking('dock-top-rail-collapsed'),
  个性化总入口: byIndex([[shot('entry-avatar-menu', '头像菜单中的“设置”')], [shot('entry-personal', '设置中的“个性化”')]]),
  '收起便签页签：收纳到“便签库”': byIndex([[shot('tabs-context', '页签菜单')], [shot('library-overview', '便签库')]]),
  便签分组与卡片展示: byIndex([[shot('library-new-group', '新建分组')], [shot('library-overview', '分组卡片')]]),
  '重命名、归档和删除': byIndex([[shot('tabs-context', '页签菜单：重命名')], [shot('library-note-menu', '便签菜单：归档')], [shot('library-delete-group', '删除')]]),
  拖动调整页签宽度: (_, index) => (index === 1 ? [shot('rail-width-mode', '页签宽度模式')] : index === 2 ? [shot('rail-width-reset', '恢复默认宽度')] : null),
  '循环提醒：按日期或间隔提醒': byIndex([[shot('reminder-cycle', '按日期')], [shot('reminder-cycle', '按间隔')], [shot('reminder-cycle', '结束条件')], [shot('messages', '消息中心')]]),
  账号管理与问题反馈: (_, index) => (index === 0 ? [shot('account-menu', '头像菜单'), shot('account', '个人资料')] : null),
  '翻看更多便签：按下后立即拖动': byIndex([[shot('tabs-all', '按住后拖动页签')]]),
  '移动整组页签：收起后长按': byIndex([[shot('dock-left-rail-collapsed', '长按收起后的页签')]]),
  '调整便签顺序：长按便签页签': byIndex([[shot('tabs-expanded', '长按页签后拖动')]]),
  '自动收起：离开面板后收起来': byIndex([[shot('main', '“自动收起”开关', [420, 8, 36, 30], cropAround([420, 8, 36, 30], 540, 420))], [shot('tabs-hidden', '收起后的面板')]]),
  '置顶、隐藏和退出，不是一回事': byIndex([[shot('main', '图钉', [460, 8, 30, 30], cropAround([460, 8, 30, 30], 540, 420))], [shot('main', '关闭按钮', [500, 8, 30, 30], cropAround([500, 8, 30, 30], 540, 420))], [shot('entry-avatar-menu', '关闭应用')]]),
}

interface Rule {
  title: (title: string) => boolean
  pick: (line: GuideLine, index: number) => { image: ShotName; box?: Rect } | null
}

const exact = (text: string) => (title: string) => title === text
const prefix = (text: string) => (title: string) => title.startsWith(text)
const contains = (text: string) => (title: string) => title.includes(text)
const pattern = (re: RegExp) => (title: string) => re.test(title)
const always =
  (image: ShotName, box?: Rect) =>
  (): { image: ShotName; box?: Rect } =>
    box ? { image, box } : { image }
const perIndex =
  (images: readonly ShotName[]) =>
  (_: GuideLine, index: number) => ({ image: images[Math.min(index, images.length - 1)]! })

// The first rule whose title test matches and that picks a screenshot wins.
const RULES: readonly Rule[] = [
  { title: contains('快速录音'), pick: (_, index) => ({ image: index === 1 ? 'recording-live' : 'privacy-recording' }) },
  { title: exact('今天、本周、本月、待安排与清单'), pick: perIndex(['main', 'week', 'month', 'unplanned', 'todo-list-main']) },
  { title: exact('检索与导出'), pick: perIndex(['search', 'export', 'export-result']) },
  { title: contains('检查更新'), pick: (_, index) => ({ image: index === 0 ? 'about' : 'menu' }) },
  { title: contains('隐私锁'), pick: (_, index) => ({ image: index === 0 ? 'password-dialog' : 'privacy-recording' }) },
  { title: prefix('重新锁定'), pick: always('privacy-recording') },
  { title: contains('字体字号'), pick: always('font') },
  { title: exact('换皮肤、调透明度'), pick: always('personal') },
  { title: pattern(/^(日期归属|逾期待办|列表详情|完成动画)/), pick: always('personal') },
  { title: prefix('排序'), pick: always('schedule-sort') },
  { title: prefix('清单'), pick: perIndex(['todo-list-create', 'todo-list-menu', 'todo-list-tags']) },
  { title: prefix('创建、编辑'), pick: (_, index) => ({ image: index === 1 ? 'editor' : 'main' }) },
  { title: contains('批量粘贴'), pick: perIndex(['composer-recognition', 'composer-batch']) },
  { title: prefix('详情备注'), pick: perIndex(['remark-image', 'remark-preview']) },
  { title: prefix('数学表达式'), pick: always('math') },
  { title: contains('完成时间'), pick: always('task-completion') },
  { title: prefix('最多五级'), pick: always('editor') },
  { title: contains('重复'), pick: perIndex(['repeat', 'repeat-custom']) },
  { title: exact('新建哪一种便签？'), pick: always('new-note') },
  { title: prefix('编辑内容'), pick: perIndex(['note', 'note-menu']) },
  { title: prefix('复选框'), pick: always('note-checkbox') },
  { title: prefix('日历：'), pick: perIndex(['calendar-month', 'calendar']) },
  { title: pattern(/^日历(固定|置底)/), pick: always('calendar-overflow') },
  { title: prefix('四象限'), pick: perIndex(['quadrant', 'quadrant-rules']) },
  { title: prefix('设置提醒'), pick: perIndex(['reminder', 'messages']) },
  { title: prefix('通知'), pick: always('general') },
  { title: prefix('保存位置'), pick: always('data') },
  { title: prefix('开机启动'), pick: always('general') },
  { title: exact('常用快捷键'), pick: always('keys') },
  { title: prefix('账号管理'), pick: always('feedback') },
  { title: prefix('拖动调整页签宽度'), pick: always('rail-width-drag') },
  { title: prefix('调整大小'), pick: always('main') },
]

// Crops of settings-page screenshots that have no box.
function fixedCrop(item: GuideItem, line: GuideLine, image: ShotName): Rect | undefined {
  if (image === 'privacy-recording' && item.title.includes('快速录音')) return SETTINGS_RECORDING_CROP
  if (image === 'privacy-recording' && (item.title.includes('隐私锁') || item.title.includes('重新锁定'))) return SETTINGS_PRIVACY_CROP
  if (image === 'font') return line.label === '恢复默认' ? [0, 60, 620, 200] : line.label === '字号' ? [0, 220, 620, 260] : [0, 0, 620, 260]
  if (image === 'main') return [0, 0, 540, 330]
  return undefined
}

function record(item: GuideItem, chosen: Shot): ShotRecord {
  const { width, height } = SCREENSHOTS[chosen.image]
  return { image: chosen.image, width, height, title: chosen.title, target: item.entry, ...(chosen.box ? { box: chosen.box } : {}), ...(chosen.crop ? { crop: chosen.crop } : {}) }
}

export function screenshotsFor(item: GuideItem, line: GuideLine, index: number): ShotRecord[] {
  const made = HAND_MADE[item.title]?.(line, index)
  if (made?.length) return made.map((chosen) => record(item, chosen))
  let picked: { image: ShotName; box?: Rect } = { image: 'main' }
  for (const rule of RULES) {
    const found = rule.title(item.title) ? rule.pick(line, index) : null
    if (found) {
      picked = found
      break
    }
  }
  const { width, height } = SCREENSHOTS[picked.image]
  const crop = picked.box ? cropAround(picked.box, width, height) : fixedCrop(item, line, picked.image)
  return [record(item, { image: picked.image, title: line.label, ...(picked.box ? { box: picked.box } : {}), ...(crop ? { crop } : {}) })]
}

const pct = (value: number) => `${Number(value.toFixed(4))}%`

export interface ShotGeometry {
  frame: { maxWidth: string; aspectRatio: string }
  image: { width: string; maxWidth: string; left: string; top: string }
  highlight: { left: string; top: string; width: string; height: string } | null
}

// Percentages of the crop, so the frame can shrink with the guide.
export function shotGeometry(shown: ShotRecord): ShotGeometry {
  const [cx, cy, cw, ch] = shown.crop ?? [0, 0, shown.width, shown.height]
  const box = shown.box
  return {
    frame: { maxWidth: `${cw}px`, aspectRatio: `${cw} / ${ch}` },
    image: { width: pct((shown.width / cw) * 100), maxWidth: 'none', left: pct(-(cx / cw) * 100), top: pct(-(cy / ch) * 100) },
    highlight: box ? { left: pct((100 * (box[0] - cx)) / cw), top: pct((100 * (box[1] - cy)) / ch), width: pct((100 * box[2]) / cw), height: pct((100 * box[3]) / ch) } : null,
  }
}

export const shotAlt = (item: GuideItem, shown: ShotRecord) => `${item.title}：${shown.title}。当前产品界面截图，入口：${shown.target}`

export const shotNote = (shown: ShotRecord) => `实际界面截图 · 示例内容${shown.box ? ' · 框选处为操作入口' : ''}`
