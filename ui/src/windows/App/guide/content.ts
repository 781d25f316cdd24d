// The usage guide's text, built from the current shortcut bindings so that it follows their changes.
export interface GuideLine {
  label: string
  text: string
}

export interface GuideItem {
  title: string
  entry: string
  summary?: string
  steps?: GuideLine[]
  choices?: GuideLine[]
  tip?: string
}

export interface GuideChapter {
  id: string
  title: string
  items: GuideItem[]
}

export const SETTINGS_PATH = '左上角头像 → 设置'
export const PERSONAL_PATH = `${SETTINGS_PATH} → 个性化`
export const PANEL_SETTINGS_PATH = `${SETTINGS_PATH} → 面板设置`
const MENU_PATH = '主面板右上角“…”'

const line = (label: string, text: string): GuideLine => ({ label, text })

// A binding stored as anything but text shows as empty, never as "undefined".
const keysOf = (bindings: Readonly<Record<string, unknown>>, id: string) => (typeof bindings[id] === 'string' ? (bindings[id] as string) : '')

function baseChapters(bindings: Readonly<Record<string, unknown>>): GuideChapter[] {
  const keys = (id: string) => keysOf(bindings, id)
  return [
    {
      id: 'panel',
      title: '一、主面板、页签与贴边',
      items: [
        {
          title: '先找到常用入口',
          entry: '主面板顶部工具栏',
          steps: [
            line('头像菜单', '点击左上角头像，打开设置、个人资料或关闭应用。'),
            line('主题', '点击调色盘按钮切换皮肤。'),
            line('消息中心', '点击铃铛查看提醒和消息。'),
            line('更多功能', '点击右上角“…”打开检索、日历、标签、归档库、回收站和使用说明。'),
            line('便签页签', '面板边缘的页签列出待办清单和便签，点击即可切换。'),
          ],
        },
        {
          title: '第一次贴边：按这四步操作',
          entry: `${PANEL_SETTINGS_PATH} → 贴边方式`,
          steps: [
            line('选择贴边方式', '在面板设置里选择左侧、右侧或顶部贴边。'),
            line('拖到屏幕边缘', '关闭设置，拖住主面板上方空白处，移到对应的屏幕边缘。'),
            line('开启自动收起', '确认右上角图钉左侧的“自动收起”已开启。'),
            line('移出鼠标', '鼠标离开面板后，面板收起为页签或完全隐藏。'),
          ],
        },
        {
          title: '左右贴边：留页签，还是完全隐藏？',
          entry: `${PANEL_SETTINGS_PATH} → 贴边方式`,
          choices: [
            line('保留页签', '收起后屏幕边缘留一列页签，点击页签展开。'),
            line('完全隐藏', '收起后不留痕迹，把鼠标移到屏幕边缘停留即可唤出。'),
          ],
        },
        {
          title: '顶部贴边：从上方向下展开',
          entry: `${PANEL_SETTINGS_PATH} → 贴边方式`,
          choices: [
            line('保留顶部页签', '收起后屏幕上方留一行页签，点击展开。'),
            line('顶部完全隐藏', '鼠标移到屏幕上边缘停留，面板从上方向下展开。'),
          ],
        },
        {
          title: '自动收起：离开面板后收起来',
          entry: '主面板右上角图钉左侧',
          steps: [
            line('开启', '打开“自动收起”后，鼠标离开面板一会儿面板就会收起。'),
            line('暂不收起', '正在输入、打开对话框或菜单时，面板不会收起。'),
          ],
        },
        {
          title: '置顶、隐藏和退出，不是一回事',
          entry: '主面板右上角',
          choices: [
            line('置顶', '图钉让面板停在其他窗口之上。'),
            line('隐藏到托盘', '点右上角 × 只是隐藏，点托盘图标即可打开。'),
            line('退出', '头像菜单里的“关闭应用”才会真正退出。'),
          ],
        },
        {
          title: '重命名、归档和删除',
          entry: '右键便签页签',
          steps: [
            line('重命名', '右键页签选择“重命名”，输入新名称。'),
            line('归档', '不常用的便签可以归档，之后在归档库里找回。'),
            line('删除', '删除的便签进入回收站，可在回收站恢复。'),
          ],
        },
        {
          title: '调整大小、位置与显示器',
          entry: '主面板边缘',
          steps: [
            line('调整大小', '拖动面板边缘改变宽度和高度。'),
            line('换显示器', '把面板拖到另一块显示器的边缘，会贴到那块显示器上。'),
          ],
        },
        {
          title: '翻看更多便签：按下后立即拖动',
          entry: '便签页签',
          steps: [line('滚动页签', '页签较多时，按住页签区域后立即上下拖动即可翻看。')],
        },
        {
          title: '便签分组与卡片展示',
          entry: '便签库',
          steps: [
            line('新建分组', '在便签库中新建分组，把相关的便签放在一起。'),
            line('卡片展示', '分组里的便签以卡片展示，点击卡片打开便签。'),
          ],
        },
        {
          title: '移动整组页签：收起后长按',
          entry: '收起后的页签',
          steps: [line('长按拖动', '面板收起后长按页签列，可沿屏幕边缘移动整组页签。')],
        },
        {
          title: '拖动调整页签宽度',
          entry: '页签列内侧边缘',
          steps: [
            line('拖动边缘', '拖动页签列内侧边缘调整宽度。'),
            line('宽度模式', '右键页签列选择页签宽度的显示方式。'),
            line('恢复默认', '右键页签列选择恢复默认宽度。'),
          ],
        },
        {
          title: '收起便签页签：收纳到“便签库”',
          entry: '右键便签页签',
          steps: [
            line('收起页签', '右键便签页签选择“收纳到便签库”，页签从边缘移走。'),
            line('找回', '在便签库中可以再次打开它。'),
          ],
        },
        {
          title: '调整便签顺序：长按便签页签',
          entry: '便签页签',
          steps: [line('长按排序', '长按一个便签页签后上下拖动，松开即保存新顺序。')],
        },
      ],
    },
    {
      id: 'appearance',
      title: '二、个性化：把Quorvelle调成顺手的样子',
      items: [
        {
          title: '个性化总入口',
          entry: PERSONAL_PATH,
          steps: [
            line('打开设置', '点击左上角头像，选择“设置”。'),
            line('个性化', '在设置中选择“个性化”页面。'),
          ],
        },
        {
          title: '换皮肤、调透明度',
          entry: PERSONAL_PATH,
          steps: [
            line('皮肤', '选择喜欢的皮肤，主面板和便签立即换色。'),
            line('透明度', '拖动滑块调整面板的透明度。'),
          ],
        },
        {
          title: '日期归属：实际完成，还是原计划？',
          entry: PERSONAL_PATH,
          choices: [
            line('按实际完成', '完成的待办算在完成的那一天。'),
            line('按原计划', '完成的待办仍算在原计划的日期。'),
          ],
        },
        {
          title: '逾期待办：昨天没做完，今天怎么看？',
          entry: PERSONAL_PATH,
          choices: [
            line('移到今天', '未完成的待办自动出现在今天。'),
            line('留在原日期', '待办留在原来的日期，标为逾期。'),
            line('每次询问', '打开面板时询问如何处理逾期待办。'),
          ],
        },
        {
          title: '快速录音：随手记下一段声音',
          entry: `${SETTINGS_PATH} → 隐私与录音`,
          summary: '快速录音默认关闭；只录制系统默认麦克风，每次最长 60 分钟，录音保存在本机数据文件夹中。',
          steps: [
            line('开启录音', '在设置中打开快速录音。'),
            line('开始录音', `在输入框旁点击录音按钮，或按 ${keys('quickRecording')} 开始或停止。`),
            line('查看录音', '录音按账号和日期保存，可在录音结果中重命名、打开所在位置或播放。'),
          ],
        },
        {
          title: '列表详情：紧凑一点，还是多看几行？',
          entry: PERSONAL_PATH,
          choices: [
            line('紧凑列表', '每条待办只占一行。'),
            line('显示详情', '待办下方显示备注和子任务的摘要。'),
          ],
        },
        {
          title: '排序：添加顺序、优先级与时间',
          entry: PERSONAL_PATH,
          choices: [
            line('添加顺序', '按添加的先后排列。'),
            line('优先级', '优先级高的待办排在前面。'),
            line('时间', '按截止时间排列。'),
          ],
        },
        {
          title: '完成动画：给今天一个收尾',
          entry: PERSONAL_PATH,
          steps: [line('完成动画', '今天的待办全部完成时播放一段动画，可以在这里选择或关闭。')],
        },
        {
          title: '隐私锁：指定便签或便签库',
          entry: `${SETTINGS_PATH} → 隐私与录音`,
          steps: [
            line('设置密码', '首次使用时设置隐私锁密码。'),
            line('选择便签', '为便签或便签分组打开隐私保护。'),
          ],
        },
        {
          title: '重新锁定与忘记密码',
          entry: `${SETTINGS_PATH} → 隐私与录音`,
          steps: [
            line('重新锁定', `在${MENU_PATH}中选择“锁定已解锁便签”，或等待空闲后自动锁定。`),
            line('忘记密码', '通过账号验证重置隐私锁密码。'),
          ],
        },
        {
          title: '隐私锁与检索、导出',
          entry: `${SETTINGS_PATH} → 隐私与录音`,
          steps: [line('检索与导出', '锁定的便签不出现在检索结果中，导出前需要验证密码。')],
        },
        {
          title: '字体字号与两个“恢复默认”',
          entry: `${SETTINGS_PATH} → 字体`,
          steps: [
            line('字体', '选择界面和便签使用的字体。'),
            line('字号', '分别调整界面和正文的字号。'),
            line('恢复默认', '两个“恢复默认”分别恢复字体和字号。'),
          ],
        },
      ],
    },
    {
      id: 'todos',
      title: '三、待办列表、清单与子任务',
      items: [
        {
          title: '今天、本周、本月、待安排与清单',
          entry: '主面板待办页',
          steps: [
            line('今天', '显示今天要做和逾期的待办。'),
            line('本周', '按日期列出本周的待办。'),
            line('本月', '按日期列出本月的待办。'),
            line('待安排', '还没有日期的待办都在这里。'),
            line('清单', '按清单查看独立整理的待办。'),
          ],
        },
        {
          title: '清单：按归属独立整理待办',
          entry: '主面板待办页 → 清单',
          steps: [
            line('新建清单', '新建清单，给一组待办一个归属。'),
            line('清单菜单', '右键清单可重命名、设置或删除。'),
            line('标签', '为待办加上标签，方便筛选。'),
          ],
        },
        {
          title: '创建、编辑与快速添加',
          entry: '主面板输入框',
          steps: [
            line('创建待办', '在输入框输入内容后按 Enter 添加。'),
            line('编辑待办', '双击待办打开编辑窗口，修改时间、提醒和备注。'),
            line('在其他软件中快速记下', `按 ${keys('quickAdd')} 唤出快速添加。`),
          ],
        },
        {
          title: '识别日期、提醒与批量粘贴',
          entry: '主面板输入框',
          steps: [
            line('识别日期', '输入“明天下午三点开会”，日期和时间会被识别。'),
            line('批量粘贴', '粘贴多行文字时，可以一次添加多条待办。'),
          ],
        },
        {
          title: '详情备注：文字与本地图片',
          entry: '待办编辑窗口 → 备注',
          steps: [
            line('添加备注', '在备注里记下文字，也可以粘贴本地图片。'),
            line('预览图片', '点击备注中的图片查看大图。'),
          ],
        },
        {
          title: '数学表达式：Tab 才补全结果',
          entry: '主面板输入框',
          steps: [line('计算', '输入“12*3=”后按 Tab 补全结果，不按 Tab 不会改动文字。')],
        },
        {
          title: '完成与补记完成时间',
          entry: '待办前的圆圈',
          steps: [
            line('完成', '点击待办前的圆圈完成它。'),
            line('补记时间', '在待办菜单中修改完成时间。'),
          ],
        },
        {
          title: '最多五级：分解任务，分别编辑',
          entry: '待办编辑窗口 → 子任务',
          steps: [line('子任务', '为待办添加子任务，最多五级，每一级都能单独编辑和完成。')],
        },
        {
          title: '设置重复与自定义规则',
          entry: '待办编辑窗口 → 重复',
          steps: [
            line('重复', '选择每天、每周、每月或每年重复。'),
            line('自定义', '自定义间隔、星期和结束条件。'),
          ],
        },
      ],
    },
    {
      id: 'notes',
      title: '四、普通便签与时间轴便签',
      items: [
        {
          title: '新建哪一种便签？',
          entry: '页签列的“+”',
          choices: [
            line('普通便签', '适合自由记录，支持格式、图片和附件。'),
            line('时间轴便签', '按时间记录一条条内容，适合日志和跟进。'),
          ],
        },
        {
          title: '编辑内容与整理便签',
          entry: '便签页',
          steps: [
            line('编辑', '直接在便签中输入，内容自动保存。'),
            line('便签菜单', '通过便签菜单设置标签、导出或在独立窗口打开。'),
          ],
        },
        {
          title: '复选框列表：逐项勾选记录',
          entry: '便签页 → 工具栏',
          steps: [line('复选框', '插入复选框列表，逐项勾选。')],
        },
      ],
    },
    {
      id: 'calendar',
      title: '五、日历与四象限',
      items: [
        {
          title: '日历：看日期、看列表、跨日调整',
          entry: `${MENU_PATH} → 日历视图`,
          steps: [
            line('月视图', '在日历中按月查看待办和节假日。'),
            line('跨日调整', '把待办拖到另一天即可改期。'),
          ],
        },
        {
          title: '日历固定在桌面，不等于置顶',
          entry: '日历窗口 → 固定',
          steps: [line('固定', '固定后日历停在桌面上的位置，但不会挡住其他窗口。')],
        },
        {
          title: '日历置底：显示在原生桌面图标下方',
          entry: '日历窗口 → 置底',
          steps: [line('置底', '置底后日历显示在桌面图标下方，像桌面背景的一部分。')],
        },
        {
          title: '四象限：整理轻重缓急',
          entry: '主面板待办页 → 四象限',
          steps: [
            line('四象限', '按重要和紧急把待办分到四个象限。'),
            line('规则', '设置每个象限收纳哪些待办。'),
          ],
        },
      ],
    },
    {
      id: 'reminders',
      title: '六、提醒与消息中心',
      items: [
        {
          title: '设置提醒、处理提醒',
          entry: '待办编辑窗口 → 提醒',
          steps: [
            line('设置提醒', '为待办设置提醒时间。'),
            line('处理提醒', '在消息中心完成、稍后提醒或忽略。'),
          ],
        },
        {
          title: '循环提醒：按日期或间隔提醒',
          entry: '待办编辑窗口 → 提醒',
          steps: [
            line('按日期', '每天、每周或每月的固定时间提醒。'),
            line('按间隔', '每隔一段时间提醒一次。'),
            line('结束', '设置循环提醒的结束日期或次数。'),
            line('查看', '在消息中心查看下一次提醒。'),
          ],
        },
        {
          title: '通知、托盘闪烁与提示音',
          entry: PERSONAL_PATH,
          choices: [
            line('系统通知', '提醒到时弹出系统通知。'),
            line('托盘闪烁', '有未读提醒时托盘图标闪烁。'),
            line('提示音', '选择或关闭提醒提示音。'),
          ],
        },
      ],
    },
    {
      id: 'data',
      title: '七、检索、导出与本机数据',
      items: [
        {
          title: '检索与导出',
          entry: `${MENU_PATH} → 检索和导出`,
          steps: [
            line('检索', `按 ${keys('search')} 检索待办和便签。`),
            line('导出', '选中结果后导出为文档或表格。'),
            line('打开结果', '导出完成后打开文件或所在文件夹。'),
          ],
        },
        {
          title: '保存位置与备份恢复',
          entry: `${SETTINGS_PATH} → 数据`,
          steps: [
            line('备份', '创建迁移备份，可设置密码。'),
            line('恢复', '选择备份文件，预览后恢复。'),
          ],
        },
      ],
    },
    {
      id: 'startup',
      title: '八、启动、快捷键与找回面板',
      items: [
        {
          title: '开机启动与隐藏到托盘',
          entry: `${SETTINGS_PATH} → 通用`,
          steps: [
            line('开机启动', '打开后登录系统时自动启动。'),
            line('找回面板', `按 ${keys('showPanel')} 或点击托盘图标显示主面板。`),
          ],
        },
        {
          title: '常用快捷键',
          entry: `${SETTINGS_PATH} → 快捷键`,
          choices: [
            line('显示／聚焦主面板', keys('showPanel')),
            line('快速添加待办', keys('quickAdd')),
            line('隐藏到托盘', keys('hidePanel')),
            line('检索与导出', keys('search')),
            line('立即保存', keys('save')),
          ],
          tip: '这里展示当前绑定。冲突或注册失败时，可在快捷键设置中调整。',
        },
      ],
    },
    {
      id: 'account',
      title: '九、账号、反馈与检查更新',
      items: [
        {
          title: '账号管理与问题反馈',
          entry: SETTINGS_PATH,
          steps: [
            line('账号', '在头像菜单中查看个人资料、修改密码或退出登录。'),
            line('反馈', '在设置的“反馈”页描述问题，可附上截图。'),
          ],
        },
        {
          title: '检查更新与再次阅读说明',
          entry: `${SETTINGS_PATH} → 关于`,
          steps: [
            line('检查更新', '在“关于”页检查新版本并安装。'),
            line('再次阅读说明', `在${MENU_PATH}中选择“Quorvelle使用说明”。`),
          ],
        },
      ],
    },
  ]
}

const FIND_ITEM: GuideItem = {
  title: '查找使用说明中的功能',
  entry: '在使用说明中按 Ctrl+F',
  summary: '输入功能名称，正文会高亮匹配文字并定位。Enter 找下一处，Shift+Enter 找上一处；Esc 先关闭查找，再按一次关闭说明。',
  tip: '图片默认展示，橙色框标出操作位置；局部截图只展示当前步骤需要关注的部分。章节下拉可直接跳转。',
}

// The first base chapter is split into three, with the finder's item beside the entries.
const SPLIT: readonly { id: string; title: string; items: readonly string[] }[] = [
  { id: 'panel', title: '常用入口与阅读说明', items: ['先找到常用入口', FIND_ITEM.title] },
  {
    id: 'dock',
    title: '展开、收起与屏幕贴边',
    items: ['第一次贴边：按这四步操作', '左右贴边：留页签，还是完全隐藏？', '顶部贴边：从上方向下展开', '自动收起：离开面板后收起来', '置顶、隐藏和退出，不是一回事', '重命名、归档和删除', '调整大小、位置与显示器'],
  },
  {
    id: 'tabs',
    title: '便签页签：浏览、排序与收纳',
    items: ['翻看更多便签：按下后立即拖动', '便签分组与卡片展示', '移动整组页签：收起后长按', '拖动调整页签宽度', '收起便签页签：收纳到“便签库”', '调整便签顺序：长按便签页签'],
  },
]

const NUMERALS = ['一', '二', '三', '四', '五', '六', '七', '八', '九', '十', '十一']

export function numberedTitle(title: string, position: number): string {
  const bare = title.replace(/^[一二三四五六七八九十]+、/, '')
  const numeral = NUMERALS[position] ?? String(position + 1)
  return `${numeral}、${bare}`
}

export function usageGuideContent(bindings: Readonly<Record<string, unknown>>): GuideChapter[] {
  const [panel, ...rest] = baseChapters(bindings)
  const pool = new Map([...panel!.items, FIND_ITEM].map((item) => [item.title, item]))
  const split = SPLIT.map((chapter) => ({ id: chapter.id, title: chapter.title, items: chapter.items.map((title) => pool.get(title)!).filter(Boolean) }))
  return [...split, ...rest].map((chapter, position) => ({ ...chapter, title: numberedTitle(chapter.title, position) }))
}
