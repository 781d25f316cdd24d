// The composers' recognition state (use_composer_recognition): the suggestions, the user's choices that
// survive re-recognition, the issue line and what a submission carries.
import { computed, ref, watch, type Ref } from 'vue'
import type { TitleFormatSpan, TitleReference } from '../model/records'
import { adoptedItems, applyRecognition, recognize, type RecognitionItem, type RecognitionKind, type SubmissionDetails } from './recognition'

type Getter<T> = () => T

export interface SuggestionState {
  id: string
  kind: RecognitionKind
  label: string
  adopted: boolean
  pending: boolean
  requirement: string
}

export interface ComposerRecognitionOptions {
  text: Getter<string>
  defaultDateKey: Getter<string | null>
  enabled: Getter<boolean>
  manualOverride?: Getter<Partial<Record<RecognitionKind, boolean>>>
  references?: Getter<readonly TitleReference[]>
  scanReferences?: Getter<readonly TitleReference[]>
  formats?: Getter<readonly TitleFormatSpan[]>
  now?: () => Date
}

export type SubmissionResolution = { kind: 'none' } | { kind: 'refused'; issue: string } | { kind: 'details'; details: SubmissionDetails }

export function useComposerRecognition(options: ComposerRecognitionOptions) {
  const now = options.now ?? (() => new Date())
  const choices = ref<Record<string, boolean>>({})
  const recognitionCancelled = ref(false)
  const keepOriginalTitle = ref(false)
  const localIssue = ref('')

  const result = computed(() => {
    const text = options.text()
    if (!options.enabled() || !text.trim()) return { items: [] as RecognitionItem[], issues: [] as string[] }
    return recognize(text, options.defaultDateKey(), now(), options.scanReferences?.() ?? [])
  })

  // Each new item takes the choice of the previous one with the same id and label, else the same kind and label.
  let previous: RecognitionItem[] = []
  watch(
    () => result.value.items,
    (items) => {
      const carried: Record<string, boolean> = {}
      for (const item of items) {
        const same = previous.find((p) => p.id === item.id && p.label === item.label) ?? previous.find((p) => p.kind === item.kind && p.label === item.label)
        if (same && same.id in choices.value) carried[item.id] = choices.value[same.id]!
      }
      choices.value = carried
      previous = items
    },
    { immediate: true },
  )
  watch([options.text, options.defaultDateKey], ([text]) => {
    localIssue.value = ''
    if (!text.trim()) {
      keepOriginalTitle.value = false
      recognitionCancelled.value = false
    }
  })

  const effectiveChoices = computed(() => {
    const manual = options.manualOverride?.() ?? {}
    const out: Record<string, boolean> = { ...choices.value }
    for (const item of result.value.items) if (manual[item.kind]) out[item.id] = false
    return out
  })
  const adopted = computed(() => adoptedItems(result.value.items, options.defaultDateKey(), effectiveChoices.value))

  const suggestionStates = computed<SuggestionState[]>(() => {
    const manual = options.manualOverride?.() ?? {}
    const items = result.value.items
    const applying = new Set(adopted.value.map((i) => i.id))
    const scheduleAdopted = items.some((i) => i.kind === 'schedule' && applying.has(i.id))
    const hasSchedule = items.some((i) => i.kind === 'schedule')
    return items.map((item) => {
      let requirement = ''
      if (manual[item.kind]) requirement = '已手动设置'
      else if (item.kind === 'reminder' && item.anchorId && !applying.has(item.anchorId)) requirement = item.anchorId.startsWith('schedule') ? '需先采用安排' : '需先采用重复'
      else if (item.kind === 'repeat' && !scheduleAdopted && ((item.firstDay && hasSchedule) || (!item.firstDay && !options.defaultDateKey()))) requirement = '需先采用安排'
      const chosen = effectiveChoices.value[item.id]
      return { id: item.id, kind: item.kind, label: item.label, adopted: applying.has(item.id), pending: chosen === undefined && item.confirm, requirement }
    })
  })
  const selectedIds = computed(() => adopted.value.map((i) => i.id))
  const issue = computed(() => (recognitionCancelled.value ? '' : localIssue.value || result.value.issues[0] || ''))
  const hasPreview = computed(() => options.enabled() && (result.value.items.length > 0 || !!issue.value || recognitionCancelled.value))
  const details = computed<SubmissionDetails | null>(() => {
    if (recognitionCancelled.value || !adopted.value.length) return null
    return applyRecognition(options.text(), result.value.items, options.defaultDateKey(), effectiveChoices.value, keepOriginalTitle.value, options.references?.() ?? [], options.formats?.() ?? [])
  })

  function setChoice(id: string, value: boolean): void {
    choices.value = { ...choices.value, [id]: value }
  }
  function toggleRecognition(): void {
    recognitionCancelled.value = !recognitionCancelled.value
  }
  function resolveSubmission(): SubmissionResolution {
    const found = details.value
    if (!found) return { kind: 'none' }
    if (!found.title) localIssue.value = '请补充待办内容，或开启保留标题原文'
    else if (found.remindAt && found.remindAt <= localMoment(now())) localIssue.value = '提醒时间已过，请修改时间或取消这项识别'
    else return { kind: 'details', details: found }
    return { kind: 'refused', issue: localIssue.value }
  }

  return {
    suggestionStates,
    selectedIds,
    issue,
    hasPreview,
    recognitionCancelled: recognitionCancelled as Ref<boolean>,
    keepOriginalTitle: keepOriginalTitle as Ref<boolean>,
    details,
    setChoice,
    toggleRecognition,
    resolveSubmission,
  }
}

const pad = (n: number, size = 2) => String(n).padStart(size, '0')
const localMoment = (d: Date) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`
