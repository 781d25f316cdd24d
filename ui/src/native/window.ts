// The page's own window. Operations name no label: the native side targets the calling window.
import { pageBridge, type Bridge, type CommandArgs, type EventHandler, type Unlisten } from './bridge'

export interface PhysicalPosition {
  x: number
  y: number
}

export interface PhysicalSize {
  width: number
  height: number
}

export interface LogicalPosition {
  x: number
  y: number
}

export interface LogicalSize {
  width: number
  height: number
}

export type ResizeDirection = 'East' | 'North' | 'NorthEast' | 'NorthWest' | 'South' | 'SouthEast' | 'SouthWest' | 'West'

export const WindowEvent = {
  moved: 'window:moved',
  resized: 'window:resized',
  focusChanged: 'window:focus-changed',
  closeRequested: 'window:close-requested',
} as const

export interface CurrentWindow {
  readonly label: string
  innerPosition(): Promise<PhysicalPosition>
  outerPosition(): Promise<PhysicalPosition>
  setPosition(position: LogicalPosition): Promise<void>
  innerSize(): Promise<PhysicalSize>
  outerSize(): Promise<PhysicalSize>
  setSize(size: LogicalSize): Promise<void>
  setMinSize(size: LogicalSize | null): Promise<void>
  show(): Promise<void>
  hide(): Promise<void>
  setFocus(): Promise<void>
  setAlwaysOnTop(value: boolean): Promise<void>
  setTitle(title: string): Promise<void>
  startDragging(): Promise<void>
  startResizeDragging(direction: ResizeDirection): Promise<void>
  toggleMaximize(): Promise<void>
  isMaximized(): Promise<boolean>
  isMinimized(): Promise<boolean>
  scaleFactor(): Promise<number>
  isVisible(): Promise<boolean>
  close(): Promise<void>
  destroy(): Promise<void>
  onMoved(handler: EventHandler<PhysicalPosition>): Promise<Unlisten>
  onResized(handler: EventHandler<PhysicalSize>): Promise<Unlisten>
  onFocusChanged(handler: EventHandler<{ focused: boolean }>): Promise<Unlisten>
  onCloseRequested(handler: EventHandler<Record<string, never>>): Promise<Unlisten>
}

export function getCurrentWindow(bridge: Bridge = pageBridge()): CurrentWindow {
  const call = <T>(operation: string, args?: CommandArgs) => bridge.invoke<T>(`plugin:window|${operation}`, args)
  const act = async (operation: string, args?: CommandArgs) => {
    await call(operation, args)
  }
  return {
    get label() {
      return bridge.label
    },
    innerPosition: () => call<PhysicalPosition>('inner_position'),
    outerPosition: () => call<PhysicalPosition>('outer_position'),
    setPosition: (position) => act('set_position', { value: { x: position.x, y: position.y } }),
    innerSize: () => call<PhysicalSize>('inner_size'),
    outerSize: () => call<PhysicalSize>('outer_size'),
    setSize: (size) => act('set_size', { value: { width: size.width, height: size.height } }),
    setMinSize: (size) => act('set_min_size', { value: size ? { width: size.width, height: size.height } : null }),
    show: () => act('show'),
    hide: () => act('hide'),
    setFocus: () => act('set_focus'),
    setAlwaysOnTop: (value) => act('set_always_on_top', { value }),
    setTitle: (title) => act('set_title', { value: title }),
    startDragging: () => act('start_dragging'),
    startResizeDragging: (direction) => act('start_resize_dragging', { value: direction }),
    toggleMaximize: () => act('toggle_maximize'),
    isMaximized: () => call<boolean>('is_maximized'),
    isMinimized: () => call<boolean>('is_minimized'),
    scaleFactor: () => call<number>('scale_factor'),
    isVisible: () => call<boolean>('is_visible'),
    close: () => act('close'),
    destroy: () => act('destroy'),
    onMoved: (handler) => bridge.listen(WindowEvent.moved, handler),
    onResized: (handler) => bridge.listen(WindowEvent.resized, handler),
    onFocusChanged: (handler) => bridge.listen(WindowEvent.focusChanged, handler),
    onCloseRequested: (handler) => bridge.listen(WindowEvent.closeRequested, handler),
  }
}
