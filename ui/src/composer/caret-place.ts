// Where the caret of a plain text control sits, measured on a hidden copy with the control's metrics.
const COPIED = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing', 'lineHeight', 'textTransform', 'wordSpacing', 'textIndent', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft', 'borderTopWidth', 'borderRightWidth', 'borderBottomWidth', 'borderLeftWidth', 'tabSize'] as const

export interface CaretPlace {
  left: number
  top: number
  lineHeight: number
}

// The caret's place at `offset`, relative to the control's border box and its scroll.
export function caretPlace(control: HTMLInputElement | HTMLTextAreaElement, offset: number): CaretPlace | null {
  const style = getComputedStyle(control)
  const mirror = document.createElement('div')
  for (const key of COPIED) mirror.style[key] = style[key]
  Object.assign(mirror.style, {
    boxSizing: 'border-box',
    width: `${control.clientWidth + (parseFloat(style.borderLeftWidth) || 0) + (parseFloat(style.borderRightWidth) || 0)}px`,
    position: 'absolute',
    visibility: 'hidden',
    top: '0',
    left: '-9999px',
    borderStyle: 'solid',
    overflow: 'hidden',
    whiteSpace: control instanceof HTMLTextAreaElement ? 'pre-wrap' : 'pre',
    overflowWrap: control instanceof HTMLTextAreaElement ? 'break-word' : 'normal',
  })
  mirror.textContent = control.value.slice(0, offset)
  const marker = document.createElement('span')
  marker.textContent = '\u200b'
  mirror.append(marker)
  document.body.append(mirror)
  const lineHeight = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.4 || 16
  const place = { left: marker.offsetLeft - control.scrollLeft, top: marker.offsetTop - control.scrollTop, lineHeight }
  mirror.remove()
  return Number.isFinite(place.left) && Number.isFinite(place.top) ? place : null
}

// The counter badge beside the caret: 3 px to its right, centred on its line (12 px high), moved to the
// next line's start when it would cross the right inner margin, kept inside the control; null while the
// caret's line is scrolled out of view.
export function badgePlace(control: HTMLInputElement | HTMLTextAreaElement, place: CaretPlace, badgeWidth: number, lastLine = false): { left: number; top: number } | null {
  const style = getComputedStyle(control)
  const padLeft = parseFloat(style.paddingLeft) || 0
  const padRight = parseFloat(style.paddingRight) || 0
  const border = parseFloat(style.borderLeftWidth) || 0
  const width = control.clientWidth
  const height = control.clientHeight
  let left = place.left + 3
  let top = place.top + place.lineHeight / 2 - 6
  if (lastLine) {
    // At the right end of the last visible line, clear of the offer drawn after the text.
    const last = Math.min(place.top, height - (parseFloat(style.paddingBottom) || 0) - place.lineHeight)
    return { left: control.offsetLeft + Math.max(0, width - padRight - badgeWidth), top: control.offsetTop + Math.max(0, last + place.lineHeight / 2 - 6) }
  }
  if (left + badgeWidth > width - padRight + border) {
    left = padLeft + border
    top += place.lineHeight
  }
  if (place.top + place.lineHeight < 0 || place.top > height) return null
  left = Math.max(0, Math.min(left, width - badgeWidth))
  top = Math.max(0, Math.min(top, height - 12))
  return { left: control.offsetLeft + left, top: control.offsetTop + top }
}
