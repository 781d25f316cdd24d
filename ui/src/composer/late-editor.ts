import type { InjectionKey } from 'vue'

// Given by a view whose title field is drawn in the page's first frame (the board's composer): the
// field's editor is made after that frame is painted, or at once when the field is pressed, focused
// or asked to focus. Its box, placeholder and text are drawn from the first frame on.
export const LATE_TITLE_EDITOR: InjectionKey<boolean> = Symbol('late-title-editor')
