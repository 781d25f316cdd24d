// The to-do editor window with the fake bridge: the time from mounting to "content_loaded", and from
// one title edit (its patch sent) through the main panel's refresh to the next "content_loaded", for a
// to-do with 10 and with 1,000 steps. The ratio between the sizes should stay at most linear (100x).
// Run: npx vitest run --config bench/vitest.config.ts bench/todo-editor.bench.ts
import { it } from 'vitest'
import { mount } from '@vue/test-utils'
import TodoEditorWindow from '../src/windows/TodoEditor/TodoEditorWindow.vue'
import { setPageBridge } from '../src/native/bridge'
import { createFakeBridge } from '../src/testing/fake-bridge'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!

function payloadWith(steps: number, title = '整理年度总结') {
  return {
    todoId: 't-1',
    documentRevision: '0',
    record: {
      id: 't-1',
      title,
      notes: '本周进展\n'.repeat(20),
      tagIds: ['g-1'],
      updatedAt: '2026-12-27T09:15:00',
      steps: Array.from({ length: steps }, (_, i) => ({ id: `s-${i}`, title: `第${i + 1}步：核对周报数据`, isDone: i % 3 === 0, notes: '', priority: i % 4, dueDate: null, remindAt: null, reminderFired: false })),
    },
    tags: [{ id: 'g-1', name: '工作', color: '#E8734A', sortOrder: 0 }],
  }
}

interface Round {
  open: number
  edit: number
}

async function round(steps: number): Promise<Round> {
  let stored = payloadWith(steps)
  let loaded: (() => void) | null = null
  const bridge = createFakeBridge('todo-editor', (command, args) => {
    if (command === 'get_todo_editor_payload') return stored
    if (command === 'record_todo_editor_stage' && args?.stage === 'content_loaded') loaded?.()
    return null
  })
  setPageBridge(bridge)
  const nextLoad = () => new Promise<void>((resolve) => (loaded = resolve))

  const started = performance.now()
  const opened = nextLoad()
  const wrapper = mount(TodoEditorWindow, { attachTo: document.body })
  await opened
  const open = performance.now() - started

  const field = document.querySelector<HTMLElement & { value: string }>('[data-title-field]')!
  const editStarted = performance.now()
  const refreshed = nextLoad()
  field.value = '整理年度总结和计划'
  field.dispatchEvent(new Event('input', { bubbles: true }))
  await Promise.resolve()
  stored = payloadWith(steps, '整理年度总结和计划')
  bridge.deliver('todo-editor-refresh', null)
  await refreshed
  const edit = performance.now() - editStarted

  wrapper.unmount()
  setPageBridge(undefined)
  document.body.innerHTML = ''
  return { open, edit }
}

async function measure(steps: number, rounds: number): Promise<Round> {
  await round(steps)
  const results: Round[] = []
  for (let i = 0; i < rounds; i++) results.push(await round(steps))
  return { open: median(results.map((r) => r.open)), edit: median(results.map((r) => r.edit)) }
}

it('opens and edits a to-do of 10 and of 1,000 steps', async () => {
  const small = await measure(10, 9)
  const large = await measure(1000, 9)
  console.log(`open to content_loaded: 10 steps ${small.open.toFixed(2)} ms, 1000 steps ${large.open.toFixed(2)} ms, ratio ${(large.open / small.open).toFixed(1)}x`)
  console.log(`patch + refresh to content_loaded: 10 steps ${small.edit.toFixed(2)} ms, 1000 steps ${large.edit.toFixed(2)} ms, ratio ${(large.edit / small.edit).toFixed(1)}x`)
})
