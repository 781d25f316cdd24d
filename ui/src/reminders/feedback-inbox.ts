// The unread replies of the feedback inbox as the reminder centre and the message button see them. The
// inbox itself is not in the panel yet: until it is, nothing is unread and reading changes nothing.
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

export const feedbackInbox: FeedbackInbox = {
  unread: () => [],
  refresh: async () => {},
  markRead: () => {},
}
