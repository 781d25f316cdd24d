// Runs `run` each time a batch of web font loads ends, for measures that depend on the fonts. Reading
// `document.fonts.ready` instead brings the page's style and layout up to date on the spot: during a
// mount that is a forced layout of the whole page before its first frame.
export function onFontLoads(run: () => void): () => void {
  const fonts = (document as { fonts?: FontFaceSet }).fonts
  if (!fonts || typeof fonts.addEventListener !== 'function') return () => {}
  fonts.addEventListener('loadingdone', run)
  return () => fonts.removeEventListener('loadingdone', run)
}
