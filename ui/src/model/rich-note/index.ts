// The rich note document format: one module for every reader and writer of the stored strings.
export * from './document'
export * from './references'
export * from './timeline'
export * from './attachments'
export * from './html'
