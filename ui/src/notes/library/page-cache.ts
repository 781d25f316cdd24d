// The library page's data kept per store between openings: its privacy view, sections, cards and
// lines are computed outside the page, so opening the library again reads them as they were while
// nothing they read has changed, instead of going over every note once more.
import { computed, effect, effectScope, type ComputedRef } from 'vue'
import type { AppStore } from '../../stores/app'
import { pageLines, pageSections, privacyView, type PageCard, type PageLine, type PageSection, type PrivacyView } from './rules'

export interface LibraryPage {
  privacy: ComputedRef<PrivacyView>
  // The shown level's sections; a locked group's are left to the page.
  sections: ComputedRef<PageSection[]>
  cards: ComputedRef<PageCard[]>
  // The sections as lines of `columns` cards; the same array while neither changes.
  lines(columns: number): PageLine[]
}

const pages = new WeakMap<object, LibraryPage>()

export function libraryPage(store: AppStore): LibraryPage {
  let page = pages.get(store)
  if (page) return page
  // Detached: the computed values outlive the page that first read them.
  page = effectScope(true).run(() => {
    const privacy = computed(() => privacyView(store.snapshot.privacy))
    const sections = computed(() => pageSections({ data: store.noteLibrary, groupId: store.noteLibraryGroupId, notes: store.activeNotesById, query: store.noteListQuery }))
    const cards = computed(() => sections.value.flatMap((s) => s.cards))
    // By column count, for the sections they were made from: a page may pass through more than one width.
    let made: { sections: PageSection[]; byColumns: Map<number, PageLine[]> } | null = null
    const lines = (columns: number) => {
      if (made?.sections !== sections.value) made = { sections: sections.value, byColumns: new Map() }
      let shown = made.byColumns.get(columns)
      if (!shown) made.byColumns.set(columns, (shown = pageLines(sections.value, columns)))
      return shown
    }
    // Kept subscribed while the page is closed: else each closing drops, and each opening makes
    // again, one subscription per note field they read (tens of thousands with 10,000 notes). A
    // change only marks them stale; nothing is computed until a page reads them.
    effect(() => void [privacy.value, cards.value], { scheduler: () => {} })
    return { privacy, sections, cards, lines }
  })!
  pages.set(store, page)
  return page
}
