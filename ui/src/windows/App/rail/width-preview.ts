// The rows the native width preview draws in place of the real tabs while a width drag runs: each tab
// measured as it is shown, with its label, clip, corners, type, colours, marks and badge, in the
// native record's terms: `anchor` is the tab's edge that stays put (its left when the rail grows to the
// right), a badge's `edgeOffset` is counted from the edge that moves.
import type { RailWidthPreviewRow } from '../../../shell/native-commands'
import { ADD_KEY, badgeCount, packedColour } from './rail-rules'

const firstFamily = (family: string) => family.split(',')[0]?.replace(/["']/g, '').trim() || 'Segoe UI'

export function measurePreviewRows(rail: HTMLElement, list: HTMLElement | null, only: string | null, growsRight: boolean): RailWidthPreviewRow[] {
  const clip = list?.getBoundingClientRect()
  const rows: RailWidthPreviewRow[] = []
  for (const el of rail.querySelectorAll<HTMLElement>('[data-rail-tab]')) {
    const key = el.dataset.railTab!
    if (only && key !== only) continue
    const box = el.getBoundingClientRect()
    const style = getComputedStyle(el)
    const inList = !!el.closest('[data-rail-tabs]')
    const top = inList && clip ? Math.max(box.top, clip.top) : box.top
    const bottom = Math.min(inList && clip ? Math.min(box.bottom, clip.bottom) : box.bottom, window.innerHeight)
    if (bottom <= Math.max(0, top)) continue
    const badge = el.querySelector<HTMLElement>('.message-count-badge')
    const badgeBox = badge?.getBoundingClientRect()
    const badgeStyle = badge ? getComputedStyle(badge) : null
    const isTab = !el.classList.contains('side-rail__action')
    const radius = (value: string) => Number.parseFloat(value) || 0
    rows.push({
      key,
      label: el.querySelector('.rail-tab__label')?.textContent ?? '',
      anchor: growsRight ? box.left : box.right,
      top: box.top,
      height: box.height,
      clipTop: Math.max(0, top),
      clipBottom: bottom,
      corners: [radius(style.borderTopLeftRadius), radius(style.borderTopRightRadius), radius(style.borderBottomRightRadius), radius(style.borderBottomLeftRadius)],
      fontFamily: firstFamily(style.fontFamily),
      fontSize: Number.parseFloat(style.fontSize) || 11,
      fontWeight: Number.parseInt(style.fontWeight, 10) || 400,
      padding: isTab ? Math.max(5, Number.parseFloat(style.paddingLeft) || 0) : 4,
      background: packedColour(style.backgroundColor),
      foreground: packedColour(style.color),
      locked: !!el.querySelector('.rail-tab__lock'),
      group: el.classList.contains('is-group'),
      add: key === ADD_KEY,
      ...(badge && badgeBox && badgeStyle
        ? {
            badge: {
              count: badgeCount(Number(badge.textContent)),
              edgeOffset: badgeBox.left - (growsRight ? box.right : box.left),
              top: badgeBox.top,
              size: badgeBox.width,
              fontSize: Number.parseFloat(badgeStyle.fontSize) || (badgeBox.width * 5) / 9,
              background: packedColour(badgeStyle.backgroundColor),
              foreground: packedColour(badgeStyle.color),
            },
          }
        : {}),
    })
  }
  return rows
}
