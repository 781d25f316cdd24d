// The repeat rules as the views use them, with the official holidays the calendar area provides.
import { computed, shallowRef } from 'vue'
import type { StoreCore } from './core'
import {
  REPEAT_OPTIONS,
  describeCustomRule,
  holidayYearsOf,
  isValidRepeatRule,
  isWorkingDay,
  nextCustomOccurrence,
  nextOccurrence,
  parseCustomRule,
  repeatRuleLabel,
  startingCustomRule,
  type HolidayLookup,
} from './rules/repeat'

export function createRepeatModule(core: StoreCore) {
  const holidays = shallowRef<HolidayLookup>(core.env.holidays)

  // The calendar area hands over its holiday data here whenever it changes.
  function setHolidayLookup(lookup: HolidayLookup): void {
    holidays.value = lookup
    core.env.holidays = lookup
  }
  // A new lookup (with its revision) after every change of the window's table.
  core.env.holidaySource?.subscribe(setHolidayLookup)

  return {
    repeatOptions: REPEAT_OPTIONS,
    holidays,
    // The years the official holiday data covers.
    holidayYears: computed(() => holidayYearsOf(holidays.value)),
    setHolidayLookup,
    repeatRuleLabel,
    describeCustomRule,
    startingCustomRule,
    parseCustomRule,
    isValidRepeatRule,
    isWorkingDay: (day: string) => isWorkingDay(day, holidays.value),
    nextOccurrence: (rule: unknown, day: string, until?: unknown) => nextOccurrence(rule, day, until, holidays.value),
    nextCustomOccurrence: (rule: string, day: string, inclusive = false) => {
      const parsed = parseCustomRule(rule)
      return parsed ? nextCustomOccurrence(parsed, day, { inclusive, holidays: holidays.value }) : null
    },
  }
}
