// The unread replies of the feedback inbox as the reminder centre and the message button see them.
import { useFeedbackInbox } from '../feedback/inbox'

export interface UnreadFeedbackItem {
  feedbackId: string
  title: string
  reply: string
  repliedAt: string | null
  updatedAt: string | null
}

export interface FeedbackInbox {
  unread(): readonly UnreadFeedbackItem[]
  refresh(): Promise<void>
  markRead(feedbackId: string): void
}

// The newest staff message, else the older single reply.
function replyText(item: ReturnType<typeof useFeedbackInbox>['unread'][number]): string {
  const admin = item.messages.filter((message) => message.role === 'admin')
  return admin.length > 0 ? admin[admin.length - 1]!.content : item.reply
}

export const feedbackInbox: FeedbackInbox = {
  unread: () =>
    useFeedbackInbox().unread.map((item) => ({
      feedbackId: item.feedbackId,
      title: item.title,
      reply: replyText(item),
      repliedAt: item.repliedAt || null,
      updatedAt: item.updatedAt || null,
    })),
  refresh: () => useFeedbackInbox().refresh(),
  markRead: (feedbackId) => useFeedbackInbox().markRead(feedbackId),
}
