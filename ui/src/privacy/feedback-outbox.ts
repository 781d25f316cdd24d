// The reset dialog's problem report goes through the feedback outbox of the account: kept on this
// machine first, then sent at once; a report that cannot be sent now stays queued for the flusher.
import { feedbackClient } from '../feedback/service'
import type { FeedbackClient } from '../feedback/client'
import type { ProblemFeedback } from './problem-report'

// Where an earlier build kept these reports; they move into the outbox of the next report's account.
export const OUTBOX_KEY = 'quorvelle.feedback-outbox'

const asReport = (record: ProblemFeedback) => ({ ...record, attachments: [] })

async function moveEarlierReports(client: Pick<FeedbackClient, 'enqueue'>, scope: string): Promise<void> {
  let earlier: unknown
  try {
    earlier = JSON.parse(localStorage.getItem(OUTBOX_KEY) ?? '[]')
  } catch {
    earlier = []
  }
  if (!Array.isArray(earlier) || earlier.length === 0) return
  for (const entry of earlier as ProblemFeedback[]) if (entry && typeof entry.id === 'string' && typeof entry.title === 'string') await client.enqueue(asReport(entry), scope)
  localStorage.removeItem(OUTBOX_KEY)
}

export async function queueFeedback(record: ProblemFeedback, scope: string, client: Pick<FeedbackClient, 'enqueue' | 'sendNow'> = feedbackClient()): Promise<'sent' | 'queued'> {
  await moveEarlierReports(client, scope).catch((error: unknown) => console.error('move earlier feedback', error))
  await client.enqueue(asReport(record), scope)
  try {
    await client.sendNow(record.id, scope)
    return 'sent'
  } catch {
    return 'queued'
  }
}
