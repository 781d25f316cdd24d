// A press on the panel while the editor window is open ends the editing there, except inside an
// embedded page or the system menu, which have their own reasons to be pressed, and while the panel
// lends the editor its tag manager, which is used with presses on the panel.
const KEEPS_EDITOR = 'iframe, embed, object, .system-menu'

export function closeEditorOnPanelPress(doc: Document, editor: { state: { open: boolean }; close(): Promise<void> }, lent: () => boolean = () => false): () => void {
  const onPress = (event: Event) => {
    if (!editor.state.open || lent()) return
    const target = event.target instanceof Element ? event.target : null
    if (target?.closest(KEEPS_EDITOR)) return
    void editor.close()
  }
  doc.addEventListener('pointerdown', onPress, true)
  return () => doc.removeEventListener('pointerdown', onPress, true)
}
