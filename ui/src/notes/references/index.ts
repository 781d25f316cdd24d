// References between notes, timeline records and to-dos: the channel to the main panel, the picker and
// the association chips.
//
// The editor opens the picker with `openReferencePicker`; one is open at a time (a second closes the
// first with null). For a typed mention the editor keeps the query up to date with `setQuery` and hands
// the picker its keys with `keydown`, which answers whether the picker used the key. A click on an
// existing reference opens `openReferenceActions`: a replacement or its removal; following one is
// `openReferenceTarget`.
import { h, render } from 'vue'
import type { ReferenceAddress, ReferenceKind } from '../../model/rich-note/references'
import { errorText } from '../../native/invoke'
import { defaultReferenceAccess, type ReferenceAccess } from './access'
import { popupPlacement } from './placement'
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
  // Takes the focus back on Escape.
  anchorElement?: HTMLElement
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

// Mounts one popup on the body; `end` unmounts it once and settles with what the popup reported.
function mountPopup<T>(props: Record<string, unknown>, outcome: (events: { chosen: ReferenceChoice | null; removed: boolean }) => T | null) {
  closeOpen?.()
  const host = document.createElement('div')
  document.body.appendChild(host)
  let finish!: (value: T | null) => void
  let done = false
  const result = new Promise<T | null>((resolve) => (finish = resolve))
  const events = { chosen: null as ReferenceChoice | null, removed: false }
  const end = (value: T | null) => {
    if (done) return
    done = true
    if (closeOpen === close) closeOpen = null
    render(null, host)
    host.remove()
    finish(value)
  }
  const close = () => end(null)
  closeOpen = close
  const popup = h(NoteReferencePopup, {
    ...props,
    onChoose: (choice: ReferenceChoice) => (events.chosen = choice),
    onRemove: () => (events.removed = true),
    onClose: () => end(outcome(events)),
  } as never)
  render(popup, host)
  const exposed = (popup.component?.exposed as Exposed | null | undefined) ?? null
  return { result, close, exposed: () => (done ? null : exposed) }
}

const shared = (options: ReferencePickerOptions | ReferenceActionsOptions) => ({
  anchor: options.anchor,
  access: options.access ?? null,
  exclude: options.exclude ?? [],
  bounds: options.bounds ?? null,
  anchorElement: options.anchorElement ?? null,
})

export function openReferencePicker(options: ReferencePickerOptions): ReferencePickerHandle {
  const popup = mountPopup<ReferenceChoice>(
    {
      ...shared(options),
      mode: options.mode ?? 'mention',
      query: options.query ?? '',
      association: options.association ?? false,
      kind: options.kind ?? null,
    },
    ({ chosen }) => chosen,
  )
  return Object.assign(popup.result, {
    setQuery: (query: string) => popup.exposed()?.setQuery(query),
    keydown: (event: KeyboardEvent) => popup.exposed()?.keydown(event) ?? false,
    close: popup.close,
  })
}

export interface ReferenceActionsOptions {
  anchor: DOMRect
  access?: ReferenceAccess
  // Keys a replacement may not be.
  exclude?: readonly string[]
  bounds?: DOMRect
  anchorElement?: HTMLElement
}

export type ReferenceAction = { kind: 'replace'; choice: ReferenceChoice } | { kind: 'remove' }

// The buttons of an existing reference: "更换" searches for its replacement, "移除链接" removes it.
export function openReferenceActions(options: ReferenceActionsOptions): Promise<ReferenceAction | null> {
  return mountPopup<ReferenceAction>({ ...shared(options), mode: 'actions' }, ({ chosen, removed }) =>
    removed ? { kind: 'remove' } : chosen ? { kind: 'replace', choice: chosen } : null,
  ).result
}

export const OPEN_ERROR_MS = 3000

// Opens a reference's target through the window's access; a refusal is shown under the anchor for a
// moment and also answered, so that the caller may keep the caret where it was.
export async function openReferenceTarget(address: ReferenceAddress, options: { anchor?: DOMRect; access?: ReferenceAccess } = {}): Promise<string> {
  closeOpen?.()
  try {
    await (options.access ?? defaultReferenceAccess()).open?.(address)
    return ''
  } catch (error) {
    const text = errorText(error)
    if (options.anchor && text) showOpenError(text, options.anchor)
    return text
  }
}

function showOpenError(text: string, anchor: DOMRect): void {
  const line = document.createElement('div')
  line.className = 'note-reference-open-error'
  line.setAttribute('role', 'alert')
  line.textContent = text
  const place = popupPlacement(anchor, new DOMRect(0, 0, window.innerWidth, window.innerHeight), { width: 284, rows: 0, height: 32 })
  Object.assign(line.style, { position: 'fixed', left: place.left, top: place.top, maxWidth: place.width, zIndex: '600' })
  document.body.appendChild(line)
  setTimeout(() => line.remove(), OPEN_ERROR_MS)
}
