// The colours offered for tags and lists, in their order; the first is the default.
export const TAG_PALETTE = [
  '#E8734A', '#C98A32', '#5B8C5A', '#4D7FA8', '#7A68A6', '#B65F76', '#697483', '#C34C43', '#D46B35', '#B49A26', '#73943D',
  '#348471', '#388DA4', '#426AC0', '#6554B2', '#985EA2', '#C05988', '#8E6951', '#A87965', '#638B95', '#515B6B',
] as const

// The six inline swatches: the first six colours, the sixth giving way to a current colour outside them.
export function inlineSwatches(current: string): string[] {
  const first = TAG_PALETTE.slice(0, 6) as string[]
  const known = first.some((color) => color.toLowerCase() === current.toLowerCase())
  return known || !/^#[0-9a-fA-F]{6}$/.test(current) ? first : [...first.slice(0, 5), current]
}
