// The one hover-details controller of a calendar window, handed to its cards and bands.
import type { InjectionKey } from 'vue'
import type { TaskHoverPreview } from '../../calendar/task-card/task-hover-preview'

export const CARD_HOVER_KEY: InjectionKey<TaskHoverPreview | null> = Symbol('calendar-card-hover')
