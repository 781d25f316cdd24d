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
