// The hooks through which the areas of the store take part in each other's operations (the to-do and
// step edits, the load and the unload): what each hook means, how the parts combine, and which areas
// take part in which order. The order is written here and nowhere else; creation order plays no part.
import type { CategoryRecord, TodoRecord, TodoStep } from '../../model/records'
import type { CascadeEffects } from './rules/completion'

// Each is optional; without it the operation does its own part only.
export interface StoreEffects extends CascadeEffects {
  // Stores a projected repeat occurrence ("occ:{series}:{day}") and answers it.
  resolveProjectedTodo?(id: string): TodoRecord | null
  // Throws the limit text when linking the to-do to these references would pass a limit.
  checkAssociationLimits?(todoId: string, references: readonly unknown[], source: unknown): void
  // Links a new or changed to-do to the objects its title references; may throw the limit text.
  registerAssociations?(todo: TodoRecord, isNew: boolean): void
  // A note's title or content references changed: the links they imply are added.
  noteReferencesChanged?(note: CategoryRecord): void
  // The series-wide part of an edit: propagation to later occurrences and rule changes.
  seriesEdited?(todo: TodoRecord, changedKeys: readonly string[], previous: TodoRecord): void
  stepListChanged?(todo: TodoRecord): void
  // The series-wide part of a step edit: rule changes, end day and ahead count, back-fill.
  stepSeriesEdited?(todo: TodoRecord, step: TodoStep, changedKeys: readonly string[], previous: TodoStep): void
  // A new custom rule's back-fill.
  backfill?(todo: TodoRecord): void
  // The to-do's reminder time changed: advanced reminders follow it.
  reminderChanged?(todo: TodoRecord, step?: TodoStep): void
  // Runs in the microtask after a load made the store ready (timeline archiving, association import).
  afterLoad?(loadedSnapshot: boolean): void
  // `unloadProfile` is dropping the working copy: per-profile state of other areas goes too.
  unloading?(): void
}

export type HookName = keyof StoreEffects
export type HookArea = 'series' | 'stepSeries' | 'reminders' | 'noteLibrary' | 'timeline' | 'associations'

// How the parts of a hook combine: each runs in order (a throw stops the rest), the first answer
// that is not null or undefined wins, or the answer is true when any part answers true.
export type HookCombination = 'each' | 'first-answer' | 'any'

export interface HookDeclaration {
  combine: HookCombination
  // The areas that take part, in the order their parts run.
  areas: readonly HookArea[]
}

export const STORE_HOOKS: { readonly [Name in HookName]-?: HookDeclaration } = {
  resolveProjectedTodo: { combine: 'first-answer', areas: ['series'] },
  // Read by the completion cascade; no area answers it yet.
  stepAwaitsRepeat: { combine: 'any', areas: [] },
  afterWeekCompleted: { combine: 'each', areas: ['series'] },
  afterWeekReopened: { combine: 'each', areas: ['series'] },
  dismissReminderMessages: { combine: 'each', areas: ['reminders'] },
  // The limits are checked before any link is made.
  checkAssociationLimits: { combine: 'each', areas: ['associations'] },
  registerAssociations: { combine: 'each', areas: ['associations'] },
  noteReferencesChanged: { combine: 'each', areas: ['associations'] },
  // The series propagates the edit first; the reminders then follow the occurrences it touched.
  seriesEdited: { combine: 'each', areas: ['series', 'reminders'] },
  stepListChanged: { combine: 'each', areas: ['series'] },
  stepSeriesEdited: { combine: 'each', areas: ['stepSeries'] },
  backfill: { combine: 'each', areas: ['series'] },
  reminderChanged: { combine: 'each', areas: ['reminders'] },
  // Archiving runs before the association import is scheduled.
  afterLoad: { combine: 'each', areas: ['timeline', 'associations'] },
  unloading: { combine: 'each', areas: ['noteLibrary', 'timeline', 'associations'] },
}

export type Hook = (...args: never[]) => unknown

export function combineHookParts(combine: HookCombination, parts: Hook[]): Hook {
  if (parts.length === 1) return parts[0]!
  if (combine === 'any') return ((...args: never[]) => parts.some((part) => part(...args) === true)) as Hook
  if (combine === 'first-answer')
    return ((...args: never[]) => {
      let answer: unknown
      for (const part of parts) {
        answer = part(...args)
        if (answer !== null && answer !== undefined) break
      }
      return answer
    }) as Hook
  return ((...args: never[]) => {
    for (const part of parts) part(...args)
  }) as Hook
}

const provided = new WeakMap<StoreEffects, Map<HookArea, StoreEffects>>()

// The areas' parts provided so far to these effects.
export function providedHooks(effects: StoreEffects): ReadonlyMap<HookArea, StoreEffects> {
  return provided.get(effects) ?? new Map()
}

// An area's part in the hooks. Each hook runs its parts in the order `STORE_HOOKS` declares, however
// the areas were created; a part the table does not declare, or a second part of one area, throws.
export function provideHooks(effects: StoreEffects, area: HookArea, part: StoreEffects): void {
  const parts = provided.get(effects) ?? new Map<HookArea, StoreEffects>()
  provided.set(effects, parts)
  if (parts.has(area)) throw new Error(`the ${area} area provided its hooks twice`)
  const names = (Object.keys(part) as HookName[]).filter((name) => typeof part[name] === 'function')
  for (const name of names) if (!STORE_HOOKS[name].areas.includes(area)) throw new Error(`the ${area} area takes no part in ${name}`)
  parts.set(area, part)
  const target = effects as Record<HookName, Hook | undefined>
  for (const name of names) {
    const { combine, areas } = STORE_HOOKS[name]
    const chain = areas.flatMap((each) => {
      const hook = parts.get(each)?.[name] as Hook | undefined
      return typeof hook === 'function' ? [hook] : []
    })
    target[name] = combineHookParts(combine, chain)
  }
}
