// References between notes, timeline records and to-dos: the channel to the main panel, the picker and
// the association chips.
//
// The editor opens the picker with `openReferencePicker`; one is open at a time (a second closes the
// first with null). For a typed mention the editor keeps the query up to date with `setQuery` and hands
// the picker its keys with `keydown`, which answers whether the picker used the key.
import { h, render } from 'vue'
import type { ReferenceKind } from '../../model/rich-note/references'
import type { ReferenceAccess } from './access'
import NoteReferencePopup, { type ReferenceChoice } from './NoteReferencePopup.vue'

export type { ReferenceChoice } from './NoteReferencePopup.vue'
export { default as NoteReferencePopup } from './NoteReferencePopup.vue'
export { default as EntityAssociations } from './EntityAssociations.vue'
export * from './access'
export * from './channel'
export { mentionTrigger, candidateKey, type Candidate, type MentionTrigger } from './picker'

export interface ReferencePickerOptions {
  anchor: DOMRect
  query?: string
  // "mention" (the default) for an at sign typed in a text, "search" for an explicit link search.
  mode?: 'mention' | 'search'
  // Reference keys (`referenceKey`) shown as "已关联" and not chosen.
  exclude?: readonly string[]
  access?: ReferenceAccess
  association?: boolean
  kind?: ReferenceKind
  // The panel, note window or card to stay inside; the viewport when absent.
  bounds?: DOMRect
}

export interface ReferencePickerHandle extends Promise<ReferenceChoice | null> {
  setQuery(query: string): void
  keydown(event: KeyboardEvent): boolean
  close(): void
}

interface Exposed {
  keydown(event: KeyboardEvent): boolean
  setQuery(query: string): void
  close(): void
}

let closeOpen: (() => void) | null = null

export function openReferencePicker(options: ReferencePickerOptions): ReferencePickerHandle {
  closeOpen?.()
  const host = document.createElement('div')
  document.body.appendChild(host)
  let finish!: (choice: ReferenceChoice | null) => void
  let done = false
  const result = new Promise<ReferenceChoice | null>((resolve) => (finish = resolve))
  const end = (choice: ReferenceChoice | null) => {
    if (done) return
    done = true
    if (closeOpen === close) closeOpen = null
    render(null, host)
    host.remove()
    finish(choice)
  }
  const close = () => end(null)
  closeOpen = close
  let chosen: ReferenceChoice | null = null
  const popup = h(NoteReferencePopup, {
    mode: options.mode ?? 'mention',
    anchor: options.anchor,
    query: options.query ?? '',
    access: options.access ?? null,
    association: options.association ?? false,
    exclude: options.exclude ?? [],
    kind: options.kind ?? null,
    bounds: options.bounds ?? null,
    onChoose: (choice: ReferenceChoice) => (chosen = choice),
    onClose: () => end(chosen),
  })
  render(popup, host)
  const exposed: Exposed | null = (popup.component?.exposed as Exposed | null | undefined) ?? null
  return Object.assign(result, {
    setQuery: (query: string) => {
      if (!done) exposed?.setQuery(query)
    },
    keydown: (event: KeyboardEvent) => (!done && exposed ? exposed.keydown(event) : false),
    close,
  })
}
