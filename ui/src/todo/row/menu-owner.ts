// One row menu in the whole panel: the store's `openTodoMenuId` names the menu's key and this token
// which of the rows with that key owns it (the same to-do can be shown twice).
import { ref, type Ref } from 'vue'

const owners = new WeakMap<object, Ref<number>>()
let nextToken = 1

export const newMenuToken = () => nextToken++
export function menuOwner(store: object): Ref<number> {
  let owner = owners.get(store)
  if (!owner) owners.set(store, (owner = ref(0)))
  return owner
}
