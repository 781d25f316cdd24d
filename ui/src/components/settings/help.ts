// Help texts of the settings rows: sections split by blank lines, "\n" typed as two characters counts as
// a line break, and a first line in 【】 is the section's heading.
export interface HelpSection {
  heading: string
  paragraphs: string[]
}

export function helpSections(text: string): HelpSection[] {
  const blocks = text.replaceAll('\\n', '\n').replaceAll('\r\n', '\n').split(/\n[ \t]*\n/)
  const sections: HelpSection[] = []
  for (const block of blocks) {
    const lines = block.split('\n').map((line) => line.trim()).filter(Boolean)
    if (!lines.length) continue
    const first = lines[0] ?? ''
    const titled = first.length >= 2 && first.startsWith('【') && first.endsWith('】')
    sections.push(titled ? { heading: first.slice(1, -1), paragraphs: lines.slice(1) } : { heading: '', paragraphs: lines })
  }
  return sections
}

export interface Rect {
  left: number
  top: number
  right: number
  bottom: number
}

export interface HelpPlacement {
  left: number
  top: number
  width: number
  maxHeight: number
}

const MARGIN = 12
const GAP = 8

// Where the popover goes inside the dialog, or null once its button has scrolled out of the dialog.
// `height` is the popover's own height as drawn.
export function placeHelp(button: Rect, dialog: Rect, height: number): HelpPlacement | null {
  if (button.bottom <= dialog.top || button.top >= dialog.bottom || button.right <= dialog.left || button.left >= dialog.right) return null
  const width = Math.min(280, dialog.right - dialog.left - 2 * MARGIN)
  const maxHeight = Math.max(80, dialog.bottom - dialog.top - 2 * MARGIN)
  const drawn = Math.min(height, maxHeight)
  const left = Math.max(dialog.left + MARGIN, Math.min(button.left - MARGIN, dialog.right - width - MARGIN))
  const below = button.bottom + GAP
  const top = below + drawn <= dialog.bottom - MARGIN ? below : Math.max(dialog.top + MARGIN, button.top - GAP - drawn)
  return { left, top, width, maxHeight }
}
