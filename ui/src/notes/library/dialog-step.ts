// A dialog's one running step: busy while it runs, its text shown as the dialog's error, closed when done.
import { ref } from 'vue'

export function useDialogStep(close: () => void) {
  const error = ref('')
  const busy = ref(false)
  async function run(step: () => Promise<string> | string): Promise<void> {
    if (busy.value) return
    busy.value = true
    try {
      error.value = await step()
      if (!error.value) close()
    } finally {
      busy.value = false
    }
  }
  return { error, busy, run }
}
