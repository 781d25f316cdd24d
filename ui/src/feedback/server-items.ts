// The server's reports read defensively: a report without a usable id is skipped, every other field
// falls back to empty, and only texts are kept as texts (the page shows them as text, never as HTML).

export interface FeedbackMessage {
  id: string
  role: string
  content: string
  createdAt: string
  attachments: { id: string }[]
}

export interface Feedback {
  feedbackId: string
  title: string
  kind: 'problem' | 'suggestion'
  status: string
  statusLabel: string
  createdAt: string
  updatedAt: string
  repliedAt: string
  reply: string
  description: string
  attachments: { id: string }[]
  messages: FeedbackMessage[]
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const text = (value: unknown) => (typeof value === 'string' ? value : '')

function attachmentsOf(value: unknown): { id: string }[] {
  if (!Array.isArray(value)) return []
  return value.filter((a): a is { id: string } => isObject(a) && typeof a.id === 'string' && a.id !== '').map((a) => ({ id: a.id }))
}

export const isNotice = (feedbackId: string) => feedbackId.startsWith('NOTICE-')

export function readFeedback(value: unknown): Feedback | null {
  if (!isObject(value) || typeof value.feedbackId !== 'string' || !value.feedbackId) return null
  const messages = Array.isArray(value.messages)
    ? value.messages
        .filter(isObject)
        .map((m, index) => ({
          id: typeof m.id === 'string' && m.id ? m.id : typeof m.id === 'number' ? String(m.id) : `message-${index}`,
          role: text(m.role),
          content: text(m.content),
          createdAt: text(m.createdAt),
          attachments: attachmentsOf(m.attachments),
        }))
    : []
  return {
    feedbackId: value.feedbackId,
    title: text(value.title),
    kind: value.kind === 'suggestion' ? 'suggestion' : 'problem',
    status: text(value.status),
    statusLabel: text(value.statusLabel),
    createdAt: text(value.createdAt),
    updatedAt: text(value.updatedAt),
    repliedAt: text(value.repliedAt),
    reply: text(value.reply),
    description: text(value.description),
    attachments: attachmentsOf(value.attachments),
    messages,
  }
}

export const readFeedbackList = (items: unknown[]): Feedback[] => items.map(readFeedback).filter((item): item is Feedback => item !== null)

// The id of the last staff message, else the reply's time, else the reply itself.
export function replyMarker(item: Feedback): string {
  const admin = item.messages.filter((message) => message.role === 'admin')
  if (admin.length > 0) return admin[admin.length - 1]!.id
  return item.repliedAt || item.reply
}

export const hasReply = (item: Feedback) => item.reply !== '' || item.messages.some((message) => message.role === 'admin')
