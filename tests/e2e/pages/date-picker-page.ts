// A page piece the date-picker test injects into the program's main page: the real month picker with
// its day cells, fed official days off and make-up working days.
import { createApp, h, ref } from 'vue'
import DateTimePicker from '../../../ui/src/pickers/DateTimePicker.vue'
import MathCompletionInput from '../../../ui/src/composer/MathCompletionInput.vue'
import { OFFICIAL_DAYS_KEY } from '../../../ui/src/pickers/picker-context'
import type { OfficialDays } from '../../../ui/src/model/day-marks'

export function mountDatePicker(host: HTMLElement, options: { date: string; marks: Record<string, 'off' | 'work'> }) {
  const official = ref<OfficialDays>({ mark: (day) => options.marks[day] })
  const date = ref(options.date)
  const app = createApp({ render: () => h(DateTimePicker, { date: date.value, confirmSelection: true, 'onUpdate:date': (d: string) => (date.value = d) }) })
  app.provide(OFFICIAL_DAYS_KEY, official)
  app.mount(host)
  return app
}

// The composer field with its calculation offer and its counter.
export function mountComposerField(host: HTMLElement, options: { text: string; maxlength: number }) {
  const value = ref(options.text)
  const app = createApp({
    render: () => h(MathCompletionInput, { modelValue: value.value, showLimit: true, maxlength: options.maxlength, multiline: true, 'onUpdate:modelValue': (v: string) => (value.value = v) }),
  })
  app.mount(host)
  return { app, value: () => value.value }
}
