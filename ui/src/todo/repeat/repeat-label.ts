// The display label of a repeat rule: a custom rule's description, a preset's name, or "不重复".
import { REPEAT_OPTIONS, describeCustomRule, isCustomRuleText, parseCustomRule } from '../../stores/app/rules/repeat'

export function repeatDisplayLabel(rule: unknown): string {
  if (isCustomRuleText(rule)) {
    const parsed = parseCustomRule(rule)
    return parsed ? describeCustomRule(parsed) : '不重复'
  }
  const preset = REPEAT_OPTIONS.find((option) => option.value !== null && option.value !== 'custom' && option.value === rule)
  return preset?.label ?? '不重复'
}

// How many following occurrences are made ahead: an integer 0 to 100, anything else 0.
export const normaliseAheadCount = (value: unknown): number => (Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 100 ? (value as number) : 0)
