// What the progress check and the progress display share: the record's percent and visibility, and the
// dialog they open with the results of its saves.
import { computed, ref, watch } from 'vue'
import type { TodoRecord, TodoStep } from '../../model/records'
import { automaticPercent, leafSteps, progressStyleOf, progressVariables, progressVisible, recordPercent, type ProgressSettings } from './progress-rules'

export type ProgressResult = string | null | undefined | void

export interface TaskProgressProps {
  record: TodoRecord | TodoStep
  owner?: TodoRecord | null
  settings: ProgressSettings
  subtask?: boolean
  disabled?: boolean
  saveMode?: ((mode: 'children') => ProgressResult) | null
  saveProgress?: ((percent: number) => ProgressResult) | null
}

export interface TaskProgressEmit {
  (event: 'mode', mode: 'children'): void
  (event: 'progress', percent: number): void
}

export function useTaskProgress(props: TaskProgressProps, emit: TaskProgressEmit) {
  const leaves = computed(() => {
    const owner = props.owner ?? (props.record as TodoRecord)
    return leafSteps(owner, props.subtask ? props.record.id : null)
  })
  const percent = computed(() => recordPercent(props.record, leaves.value))
  const visible = computed(() => progressVisible(props.record, props.settings))
  const style = computed(() => progressStyleOf(props.settings))
  const variables = computed(() => progressVariables(percent.value))

  const dialogOpen = ref(false)
  const error = ref('')
  const anchor = ref<HTMLElement | null>(null)
  const dialogProps = computed(() => ({
    value: percent.value,
    manualValue: typeof props.record.progressPercent === 'number' ? props.record.progressPercent : 0,
    automaticValue: automaticPercent(leaves.value),
    hasChildren: leaves.value.length > 0,
    mode: typeof props.record.progressMode === 'string' ? props.record.progressMode : null,
    error: error.value,
    anchor: anchor.value,
  }))

  function openDialog(from: HTMLElement | null): void {
    if (props.disabled) return
    anchor.value = from
    error.value = ''
    dialogOpen.value = true
  }
  function closeDialog(): void {
    dialogOpen.value = false
    error.value = ''
  }
  const settle = (text: ProgressResult) => (text ? (error.value = text) : closeDialog())
  function applyMode(mode: 'children'): void {
    if (props.saveMode) return void settle(props.saveMode(mode))
    emit('mode', mode)
    closeDialog()
  }
  function applyPercent(value: number): void {
    if (props.saveProgress) return void settle(props.saveProgress(value))
    emit('progress', value)
    closeDialog()
  }
  const clearError = () => (error.value = '')

  watch([() => props.record, () => props.disabled, visible, style], closeDialog)

  return { percent, visible, style, variables, dialogOpen, dialogProps, openDialog, closeDialog, applyMode, applyPercent, clearError }
}
