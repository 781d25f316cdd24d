import { inject, type InjectionKey, type Ref } from 'vue'
import type { RailDragEnd } from '../../../shell/native-commands'

// What the panel's tab strip and title bar need of the docking controller. The root provides it once
// the controller exists; in a browser (and before the data has loaded) there is none.
export type DockMode = 'rail' | 'left-rail' | 'top-rail' | 'right-hidden' | 'left-hidden' | 'top-hidden'
export type DockWindowState = 'free' | 'docked-expanded' | 'docked-collapsed'

export interface ExpandOptions {
  revealWindow?: boolean
  waitForPointerEntry?: boolean
}

export interface DockingHandle {
  readonly state: Readonly<Ref<DockWindowState>>
  readonly dockMode: Readonly<Ref<DockMode>>
  readonly collapsed: Readonly<Ref<boolean>>
  // Page pixels by which the window reaches past the screen edge it is docked to.
  readonly edgeOverscan: Readonly<Ref<number>>
  expand(options?: ExpandOptions): Promise<boolean>
  setSideRailWidth(width: number | null): Promise<void>
  setSideRailWidthMode(mode: 'fixed' | 'content'): Promise<void>
  setDockMode(mode: DockMode): Promise<void>
  resetLayout(): Promise<void>
  // Brings the collapsed panel's clickable region up to date at once.
  settleRegion(): void
  // The collapsed strip is being moved: the window moves it makes are not the user's.
  geometryChanging(): void
  // The strip's move ended at this window position.
  stripMoved(position: RailDragEnd): void
  readonly autoCollapse: Readonly<Ref<boolean>>
  setAutoCollapse(enabled: boolean): Promise<void>
  // Always on top (the pin of the title bar).
  readonly alwaysOnTop: Readonly<Ref<boolean>>
  setAlwaysOnTop(enabled: boolean): Promise<void>
  // Keeps the panel open until the pointer has entered once (or 5000 ms).
  holdForActivation(): void
  setResizeEdgeHovered(hovered: boolean): void
}

export const DOCKING: InjectionKey<Readonly<Ref<DockingHandle | null>>> = Symbol('docking')

export function useDocking(): Readonly<Ref<DockingHandle | null>> | null {
  return inject(DOCKING, null)
}
