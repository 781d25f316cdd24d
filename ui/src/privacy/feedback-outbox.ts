// The feedback outbox as one function until the settings window's feedback page owns it: the record is
// kept on this machine under "quorvelle.feedback-outbox" (replacing one of the same id) and stays queued,
// as there is no feedback service to submit to yet.
import type { ProblemFeedback } from './problem-report'

export const OUTBOX_KEY = 'quorvelle.feedback-outbox'

export async function queueFeedback(record: ProblemFeedback): Promise<'sent' | 'queued'> {
  let kept: ProblemFeedback[] = []
  try {
    const stored = JSON.parse(localStorage.getItem(OUTBOX_KEY) ?? '[]')
    if (Array.isArray(stored)) kept = stored
  } catch {
    kept = []
  }
  kept = kept.filter((entry) => entry?.id !== record.id)
  kept.push(record)
  localStorage.setItem(OUTBOX_KEY, JSON.stringify(kept))
  return 'queued'
}
