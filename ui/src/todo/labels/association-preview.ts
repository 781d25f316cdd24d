// What a row's linked-records preview takes from its ancestors: the provider of a to-do's linked records
// and the compact list that draws them (the record opener is the rows' `RECORD_OPENER`).
import type { Component, InjectionKey } from 'vue'

export interface LinkedRecord {
  kind: 'note' | 'todo'
  id: string
  entryId?: string | null
  title: string
}

export interface TodoAssociationSource {
  records(todoId: string): readonly LinkedRecord[]
  list: Component
}

export const TODO_ASSOCIATIONS: InjectionKey<TodoAssociationSource | null> = Symbol('todo-associations')

export const ASSOCIATION_OPEN_FAILED = '无法打开关联内容'
