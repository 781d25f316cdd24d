// The thirty keyboard shortcuts, the grammar of a combination and the rules a set of bindings must keep.
export type ShortcutScope = 'global' | 'app' | 'undo' | 'todo' | 'order' | 'timeline' | 'quick' | 'rich'

export interface ShortcutEntry {
  id: string
  label: string
  scope: ShortcutScope
  defaultKeys: string
}

export type ShortcutBindings = Record<string, string>

const HEADINGS: ShortcutEntry[] = [1, 2, 3, 4, 5, 6].map((n) => ({
  id: `heading${n}`,
  label: `标题 ${n}`,
  scope: 'rich',
  defaultKeys: `Ctrl+Alt+${n}`,
}))

export const SHORTCUT_CATALOGUE: readonly ShortcutEntry[] = [
  { id: 'showPanel', label: '显示 / 聚焦主面板', scope: 'global', defaultKeys: 'Ctrl+Shift+Space' },
  { id: 'quickAdd', label: '打开快速添加', scope: 'global', defaultKeys: 'Ctrl+Shift+Enter' },
  { id: 'quickRecording', label: '开始 / 停止快速录音', scope: 'global', defaultKeys: 'Ctrl+Alt+Shift+R' },
  { id: 'save', label: '立即保存', scope: 'app', defaultKeys: 'Ctrl+S' },
  { id: 'hidePanel', label: '隐藏主面板到托盘', scope: 'app', defaultKeys: 'Ctrl+Shift+H' },
  { id: 'search', label: '打开检索与导出', scope: 'app', defaultKeys: 'Ctrl+K' },
  { id: 'find', label: '当前便签内查找 / 其他页面打开检索', scope: 'app', defaultKeys: 'Ctrl+F' },
  { id: 'undo', label: '撤销最近一次可恢复操作（非输入区）', scope: 'undo', defaultKeys: 'Ctrl+Z' },
  { id: 'renameTodo', label: '重命名选中的待办', scope: 'todo', defaultKeys: 'F2' },
  { id: 'deleteTodo', label: '删除选中的待办', scope: 'todo', defaultKeys: 'Delete' },
  { id: 'moveUp', label: '上移待办 / 收起面板中的便签页签', scope: 'order', defaultKeys: 'Alt+ArrowUp' },
  { id: 'moveDown', label: '下移待办 / 收起面板中的便签页签', scope: 'order', defaultKeys: 'Alt+ArrowDown' },
  { id: 'timelineSave', label: '保存正在编辑的时间轴记录', scope: 'timeline', defaultKeys: 'Ctrl+Enter' },
  { id: 'quickContinue', label: '添加待办并继续输入', scope: 'quick', defaultKeys: 'Ctrl+Enter' },
  { id: 'bold', label: '加粗', scope: 'rich', defaultKeys: 'Ctrl+B' },
  { id: 'italic', label: '斜体', scope: 'rich', defaultKeys: 'Ctrl+I' },
  { id: 'underline', label: '下划线', scope: 'rich', defaultKeys: 'Ctrl+U' },
  { id: 'strike', label: '删除线', scope: 'rich', defaultKeys: 'Ctrl+Shift+S' },
  { id: 'code', label: '行内代码', scope: 'rich', defaultKeys: 'Ctrl+E' },
  { id: 'quote', label: '引用', scope: 'rich', defaultKeys: 'Ctrl+Shift+B' },
  { id: 'bulletList', label: '无序列表', scope: 'rich', defaultKeys: 'Ctrl+Shift+8' },
  { id: 'orderedList', label: '有序列表', scope: 'rich', defaultKeys: 'Ctrl+Shift+7' },
  { id: 'paragraph', label: '恢复普通正文', scope: 'rich', defaultKeys: 'Ctrl+Alt+0' },
  ...HEADINGS,
  { id: 'richUndo', label: '撤销便签文字编辑', scope: 'rich', defaultKeys: 'Ctrl+Z' },
]

export const SCOPE_LABELS: Readonly<Record<ShortcutScope, string>> = {
  global: '系统全局',
  app: '应用内',
  undo: '主面板',
  todo: '待办列表',
  order: '排序',
  timeline: '时间轴编辑',
  quick: '快速添加',
  rich: '普通便签编辑',
}

export const DEFAULT_SHORTCUTS: Readonly<ShortcutBindings> = Object.freeze(
  Object.fromEntries(SHORTCUT_CATALOGUE.map((entry) => [entry.id, entry.defaultKeys])),
)

export const RESERVED_SHORTCUTS: readonly string[] = ['Ctrl+C', 'Ctrl+V', 'Ctrl+X', 'Ctrl+A', 'Alt+F4', 'Ctrl+Alt+Delete']

export const FORMAT_ERROR = '{label}：快捷键格式不正确'
export const MODIFIER_REQUIRED = '请使用 Ctrl 或 Alt 组合键，或 F1–F12 功能键'
export const RESERVED_ERROR = '该组合为系统或基础文字操作保留，请换一个快捷键'
export const CONFLICT_ERROR = '与“{}”的快捷键冲突'

const MODIFIERS = ['Ctrl', 'Alt', 'Shift'] as const
const KEY = /^(?:[A-Z]|[0-9]|F(?:[1-9]|1[0-2])|Space|Enter|Delete|ArrowUp|ArrowDown)$/

// The canonical text (modifiers Ctrl, Alt, Shift in that order, then the key), or null when malformed.
export function canonicalShortcut(text: string): string | null {
  const parts = text.split('+')
  const key = parts.pop()!
  if (!KEY.test(key)) return null
  const held = new Set<string>()
  for (const part of parts) {
    if (!(MODIFIERS as readonly string[]).includes(part) || held.has(part)) return null
    held.add(part)
  }
  return [...MODIFIERS.filter((modifier) => held.has(modifier)), key].join('+')
}

// The combination a key-down event stands for, or null (composition, "Process", the Windows key, a
// key outside the grammar).
export function shortcutFromEvent(event: KeyboardEvent): string | null {
  if (event.isComposing || event.key === 'Process' || event.metaKey) return null
  let key: string
  const letter = /^Key([A-Z])$/.exec(event.code)
  const digit = /^Digit([0-9])$/.exec(event.code)
  if (letter) key = letter[1]!
  else if (digit) key = digit[1]!
  else key = event.key === ' ' ? 'Space' : event.key
  if (key.length === 1) key = key.toUpperCase()
  const modifiers = [event.ctrlKey && 'Ctrl', event.altKey && 'Alt', event.shiftKey && 'Shift'].filter(Boolean)
  return canonicalShortcut([...modifiers, key].join('+'))
}

// Whether shortcuts of two scopes can be on one combination only with a conflict.
export function scopesConflict(a: ShortcutScope, b: ShortcutScope): boolean {
  if (a === 'global' || b === 'global' || a === b) return true
  if ((a === 'undo' && b === 'rich') || (a === 'rich' && b === 'undo')) return false
  if (a === 'quick' || b === 'quick') return false
  if (a === 'app' || b === 'app') return true
  return (a === 'undo' && b === 'todo') || (a === 'todo' && b === 'undo')
}

// The empty text when the bindings keep every rule, else the first broken rule's text.
export function validateShortcuts(bindings: ShortcutBindings): string {
  const canonical = SHORTCUT_CATALOGUE.map((entry) => {
    const value = bindings[entry.id]
    return typeof value === 'string' ? canonicalShortcut(value) : null
  })
  for (const [index, entry] of SHORTCUT_CATALOGUE.entries()) {
    const keys = canonical[index]
    if (keys == null) return FORMAT_ERROR.replace('{label}', entry.label)
    const alone = !keys.includes('+')
    const allowedAlone = /^F\d+$/.test(keys) || (entry.scope === 'todo' && keys === 'Delete')
    if ((alone && !allowedAlone) || keys.startsWith('Shift+')) return MODIFIER_REQUIRED
    if (RESERVED_SHORTCUTS.includes(keys)) return RESERVED_ERROR
    for (let later = index + 1; later < SHORTCUT_CATALOGUE.length; later++) {
      const other = SHORTCUT_CATALOGUE[later]!
      if (canonical[later] === keys && scopesConflict(entry.scope, other.scope)) {
        return CONFLICT_ERROR.replace('{}', other.label)
      }
    }
  }
  return ''
}

const RECORDING_FALLBACKS = ['F9', 'F10', ...'ABCDEFGHIJKLMNOPQRSTUVWXYZ', ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`)].map(
  (key) => `Ctrl+Alt+Shift+${key}`,
)

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

// Complete bindings from any stored value: the defaults where a value is missing or malformed, the
// quick-recording combination moved off one that another shortcut took, the whole defaults when the
// result breaks a rule.
export function normalizeShortcuts(input: unknown): ShortcutBindings {
  const bindings: ShortcutBindings = { ...DEFAULT_SHORTCUTS }
  if (!isRecord(input)) return bindings
  for (const entry of SHORTCUT_CATALOGUE) {
    const value = input[entry.id]
    const keys = typeof value === 'string' ? canonicalShortcut(value) : null
    if (keys) bindings[entry.id] = keys
  }
  if (!Object.hasOwn(input, 'quickRecording')) {
    const others = SHORTCUT_CATALOGUE.filter((entry) => entry.id !== 'quickRecording').map((entry) => bindings[entry.id])
    if (others.includes(DEFAULT_SHORTCUTS.quickRecording!)) {
      const free = RECORDING_FALLBACKS.find((keys) => !others.includes(keys))
      if (free) bindings.quickRecording = free
    }
  }
  return validateShortcuts(bindings) ? { ...DEFAULT_SHORTCUTS } : bindings
}
