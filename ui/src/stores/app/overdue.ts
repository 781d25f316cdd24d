// Overdue handling and the quadrant rules in the store: the mode, the historical to-dos and their
// daily review, and the quadrant classification over the working copy.
import { isTodoList } from '../../model/categories'
import { computed, ref, type ComputedRef } from 'vue'
import type { TodoRecord } from '../../model/records'
import { normaliseSchedule, moveScheduleToDay } from '../../model/schedule'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'
import { effectiveSort } from './rules/board'
import { mainComparator } from './rules/order'
import { OVERDUE_HELP, isOverdueOn, normaliseOverdueMode, planReview, scheduleKey, type OverdueMode, type ReviewChoice } from './rules/overdue'
import { classifyQuadrant, dayBounds, quadrantDefaults, quadrantRulesFrom, validateQuadrantView, type QuadrantId } from './rules/quadrant-classification'

// `dateHidden`: the to-dos of lists hidden from the date boards, which the overdue list leaves out too.
export function createOverdueModule(core: StoreCore, saves: SaveLoop, dateHidden: ComputedRef<ReadonlySet<string>>) {
  const { snapshot, mutationsAllowed } = core
  const settings = () => snapshot.value.settings as Record<string, unknown>
  const historicalReviewRequested = ref(false)

  const overdueTodoMode = computed<OverdueMode>(() => normaliseOverdueMode(settings().overdueTodoMode))
  const retained = () => {
    const stored = settings().overdueRetainedSchedules
    return stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, string>) : {}
  }

  const historicalTodos = computed(() => {
    const today = core.today.value
    const category = snapshot.value.categories.find(isTodoList)
    const sort = effectiveSort(settings())
    const hidden = dateHidden.value
    return snapshot.value.todos
      .filter((t) => (!t.categoryId || t.categoryId === category?.id) && !hidden.has(t.id) && isOverdueOn(t, today))
      .sort(mainComparator({ mode: sort.mode, byCreation: sort.byCreation, day: today }))
  })
  const pendingHistoricalTodos = computed(() => historicalTodos.value.filter((t) => retained()[t.id] !== scheduleKey(t)))
  const showHistoricalPrompt = computed(() => overdueTodoMode.value === 'ask' && pendingHistoricalTodos.value.length > 0 && settings().overdueReviewDay !== core.today.value)

  function setOverdueTodoMode(mode: unknown): void {
    if (!mutationsAllowed.value) return
    settings().overdueTodoMode = normaliseOverdueMode(mode)
    saves.scheduleSave()
  }

  function postponeHistoricalReview(): void {
    if (!mutationsAllowed.value) return
    settings().overdueReviewDay = core.rereadToday()
    saves.scheduleSave()
  }

  function reviewHistoricalTodos(choices: Record<string, ReviewChoice>, mode?: unknown): { moved: number; retained: number; skipped: number } {
    if (!mutationsAllowed.value) return { moved: 0, retained: 0, skipped: Object.keys(choices).length }
    const today = core.rereadToday()
    const plan = planReview(historicalTodos.value, choices, retained())
    for (const todo of plan.move) moveToToday(todo, today)
    settings().overdueRetainedSchedules = plan.retain
    settings().overdueReviewDay = today
    if (mode !== undefined) settings().overdueTodoMode = normaliseOverdueMode(mode)
    historicalReviewRequested.value = false
    saves.scheduleSave()
    const retainedCount = Object.keys(choices).length - plan.skipped - plan.move.length
    return { moved: plan.move.length, retained: retainedCount, skipped: plan.skipped }
  }

  function moveToToday(todo: TodoRecord, today: string): void {
    const schedule = todo.scheduleHasTime ? moveScheduleToDay(todo.dueDate, todo.dueEndDate, true, today) : normaliseSchedule(`${today}T00:00:00`, null, false)
    if (!todo.repeatOccurrenceDate && todo.repeatRule) todo.repeatOccurrenceDate = todo.dueDate?.slice(0, 10) ?? null
    Object.assign(todo, schedule)
    if (!todo.scheduleHasTime) delete todo.scheduleHasTime
    if (todo.repeatSeriesId) todo.repeatOccurrenceEdited = true
  }

  const quadrantRules = computed(() => quadrantRulesFrom(settings().quadrantRules))

  return {
    overdueTodoMode,
    overdueHelp: OVERDUE_HELP,
    setOverdueTodoMode,
    historicalTodos,
    pendingHistoricalTodos,
    showHistoricalPrompt,
    historicalReviewRequested,
    postponeHistoricalReview,
    reviewHistoricalTodos,
    quadrantRules,
    quadrantOf: (todo: TodoRecord, day = core.today.value): QuadrantId => classifyQuadrant(todo, quadrantRules.value, dayBounds(day)),
    quadrantNewTodoDefaults: (quadrant: QuadrantId) => quadrantDefaults(quadrant, quadrantRules.value, core.today.value),
    quadrantViewError: computed(() => validateQuadrantView((settings().quadrantView ?? {}) as Record<string, unknown>)),
  }
}
