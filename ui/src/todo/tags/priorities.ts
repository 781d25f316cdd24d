// The four priorities with their short label, name and description; an unknown value counts as 0.
export const PRIORITIES = [
  { value: 3, label: '高', name: '高优先级', description: '优先处理' },
  { value: 2, label: '中', name: '中优先级', description: '适时处理' },
  { value: 1, label: '低', name: '低优先级', description: '有空处理' },
  { value: 0, label: '无', name: '无优先级', description: '按列表顺序' },
] as const

export type Priority = (typeof PRIORITIES)[number]

export const priorityOf = (value: unknown): Priority => PRIORITIES.find((p) => p.value === value) ?? PRIORITIES[3]
