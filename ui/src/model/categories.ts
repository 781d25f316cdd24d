// A category is a note or the to-do list; the stored record tells them apart by a number.
export const NOTE_KIND = 0
export const TODO_LIST_KIND = 1

type Kinded = { kind?: unknown } | null | undefined

export const isNote = (category: Kinded): boolean => category?.kind === NOTE_KIND
export const isTodoList = (category: Kinded): boolean => category?.kind === TODO_LIST_KIND
