// The text options the note toolbar, the editor menu and the settings share: font sizes, the text,
// highlight and fill colour lists, and the editor extension that stores a size on text.
import { FontSize } from '@tiptap/extension-text-style'

export const FONT_SIZES = [8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72] as const
export const FONT_SIZE_OPTIONS: readonly { id: string; label: string }[] = FONT_SIZES.map((size) => ({ id: `${size}px`, label: String(size) }))
export const DEFAULT_FONT_SIZE = '14px'

// Sizes are stored as plain pixels and shown scaled by the reading unit; a size in other units is kept
// as written.
const SCALED = /^calc\((\d[\d.]*)px \* var\(--reading-unit, 1\)\)$/
const PIXELS = /^\d+(?:\.\d+)?px$/

export function readFontSize(raw: string): string | null {
  const scaled = SCALED.exec(raw)
  return scaled ? `${scaled[1]}px` : raw || null
}

export function fontSizeStyle(size: unknown): { style?: string } {
  if (!size) return {}
  const value = String(size)
  return { style: PIXELS.test(value) ? `font-size: calc(${value} * var(--reading-unit, 1))` : `font-size: ${value}` }
}

export const ScaledFontSize = FontSize.extend({
  addGlobalAttributes() {
    return [
      {
        types: this.options.types,
        attributes: {
          fontSize: {
            default: null,
            parseHTML: (element: HTMLElement) => readFontSize(element.style.fontSize),
            renderHTML: (attrs: Record<string, unknown>) => fontSizeStyle(attrs.fontSize),
          },
        },
      },
    ]
  },
})

export interface PaletteColor {
  id: string
  label: string
  value: string
}

const GREYS: [string, string][] = [
  ['#000000', '黑色'],
  ['#333333', '深炭灰'],
  ['#595959', '炭灰'],
  ['#808080', '灰色 50%'],
  ['#A6A6A6', '中灰'],
  ['#C0C0C0', '灰色 25%'],
  ['#DDDDDD', '银灰'],
  ['#EEEEEE', '雾灰'],
  ['#FFFFFF', '白色'],
]
const HUES = ['红', '橙', '黄', '绿', '青', '蓝', '靛', '紫', '粉']
const ROWS: [string, string[]][] = [
  ['', ['#FF0000', '#FF6600', '#FFCC00', '#339966', '#33CCCC', '#3366FF', '#504CCA', '#9333C8', '#FF00FF']],
  ['极浅', ['#FDE4E5', '#FCE7D3', '#FBF2CD', '#E9F4D5', '#D9F3F0', '#E0EFFC', '#E2E5FA', '#EDE1FA', '#F9E2EF']],
  ['浅', ['#F2B1B6', '#F6BF95', '#F7E4B5', '#D8E9D7', '#9DE1DB', '#DAE8F7', '#B6C0F0', '#CC99FF', '#F3DCE5']],
  ['中', ['#D94B57', '#E38540', '#D5A019', '#65A643', '#27A89E', '#397CCC', '#495DBC', '#8850C0', '#CA5B9A']],
  ['深', ['#800000', '#993300', '#715700', '#31584A', '#08756D', '#365473', '#333399', '#660099', '#93265E']],
]

const color = (value: string, label: string): PaletteColor => ({ id: value, label, value })

export const BASE_PALETTE: readonly PaletteColor[] = [
  ...GREYS.map(([value, label]) => color(value, label)),
  ...ROWS.flatMap(([prefix, values]) => values.map((value, i) => color(value, `${prefix}${HUES[i]}${prefix ? '' : '色'}`))),
]

export const TEXT_COLORS: readonly PaletteColor[] = [{ id: 'auto', label: '自动', value: '' }, ...BASE_PALETTE]
export const HIGHLIGHT_COLORS: readonly PaletteColor[] = [
  { id: 'none', label: '无颜色', value: '' },
  color('#FFFF00', '黄色'),
  ...BASE_PALETTE.map((entry) => (entry.value === '#FFCC00' ? { ...entry, label: '金黄' } : entry)),
]
export const CELL_BACKGROUNDS: readonly PaletteColor[] = [{ id: 'none', label: '无填充', value: '' }, color('#E2E5EB', '浅灰'), ...BASE_PALETTE]
