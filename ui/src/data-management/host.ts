// What the data management page needs of the window it runs in. The settings window lends a host that
// runs every command in the main panel through the settings channel.
export interface DataPageHost {
  // Inside the desktop client; a browser preview has no data folder and no backups.
  readonly desktop: boolean
  loginRequired(): boolean
  // The account data scope the account keys of a backup go under.
  scope(): string
  accountIdentifier(): string
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  // The ids of the current snapshot's to-dos.
  todoIds(): string[]
  // Every open edit saved and the current data in hand, or a failure saying what stayed unsaved.
  saveFirst(): Promise<void>
  // The snapshot a restore answered with.
  applySnapshot(snapshot: unknown): void
  // After a failed restore that rolled back: the data as it is on disk again.
  reloadSnapshot(): Promise<void>
  // After a restore that could not roll back: no further changes until the program restarts.
  forbidChanges(): void
  // After a move of the data folder was tried: a last error about the locked data is stale (after a
  // move every last error is), and the store may save again.
  dataFolderMoved(moved: boolean): void
  // The privacy lock's export check; false when the user cancelled.
  requireExport(): Promise<boolean>
  copyText(text: string): Promise<void>
}
