import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { countSearchMatches, searchParts } from './search-marks'
import TodoLocalImages from './TodoLocalImages.vue'
import TodoSearchMirror from './TodoSearchMirror.vue'

describe('search matches', () => {
  it.each([
    ['without case', 'Report report REPORT', 'report', 3],
    ['not overlapping', 'aaaa', 'aa', 2],
    ['left to right past a near miss', 'aab', 'ab', 1],
    ['an empty keyword finds nothing', '周报', '', 0],
    ['an empty text', '', '周报', 0],
    ['a keyword longer than the text', '周', '周报', 0],
  ])('%s', (_name, text, keyword, count) => {
    expect(countSearchMatches(text, keyword)).toBe(count)
    expect(searchParts(text, keyword).filter((part) => part.match >= 0)).toHaveLength(count)
  })

  it('keeps every character in the parts, matches in their own case', () => {
    const parts = searchParts('写周报，Zhou周报', '周报')
    expect(parts.map((p) => p.text).join('')).toBe('写周报，Zhou周报')
    expect(parts).toEqual([
      { text: '写', match: -1 },
      { text: '周报', match: 0 },
      { text: '，Zhou', match: -1 },
      { text: '周报', match: 1 },
    ])
  })
})

describe('TodoSearchMirror', () => {
  it('numbers its marks from startIndex and marks the active one', () => {
    const wrapper = mount(TodoSearchMirror, { props: { text: 'Ab ab AB', keyword: 'ab', startIndex: 4, activeIndex: 5 } })
    const marks = wrapper.findAll('mark.todo-editor-search-mark')
    expect(marks.map((m) => [m.text(), m.attributes('data-search-index'), m.classes('is-active')])).toEqual([
      ['Ab', '4', false],
      ['ab', '5', true],
      ['AB', '6', false],
    ])
    expect(wrapper.text()).toBe('Ab ab AB')
  })
})

describe('TodoLocalImages', () => {
  it.each([
    ['a quick-add draft', { todoId: 'quick-draft' }],
    ['a marked draft', { todoId: 'todo-1', draft: true }],
    ['a stored to-do', { todoId: 'todo-1' }],
    ['a stored step', { todoId: 'todo-1', stepId: 's1' }],
  ])('%s edits its plain notes', async (_name, props) => {
    const wrapper = mount(TodoLocalImages, { props: { text: '旧', ...props } })
    const area = wrapper.find('textarea[aria-label="详情备注"]')
    expect(area.attributes('placeholder')).toBe('补充必要的信息…')
    await area.setValue('新的备注')
    expect(wrapper.emitted('update:text')).toEqual([['新的备注']])
    const api = wrapper.vm as unknown as { flush(fail?: boolean): Promise<void>; draftDocument(): unknown; referenceReady: boolean }
    await expect(api.flush(true)).resolves.toBeUndefined()
    expect(api.draftDocument()).toBeNull()
    expect(api.referenceReady).toBe(false)
  })

  it('cuts a paste at 5000 characters', async () => {
    const wrapper = mount(TodoLocalImages, { props: { todoId: 'todo-1', text: '' } })
    await wrapper.find('textarea').setValue('😀'.repeat(5003))
    expect(Array.from(wrapper.emitted('update:text')![0]![0] as string)).toHaveLength(5000)
  })

  it.each([
    ['viewing', { viewing: true }],
    ['read only', { readOnly: true }],
  ])('sends no change while %s', async (_name, props) => {
    const wrapper = mount(TodoLocalImages, { props: { todoId: 'todo-1', text: '旧', ...props } })
    const area = wrapper.find('textarea')
    expect(area.attributes('readonly')).toBeDefined()
    await area.setValue('新')
    expect(wrapper.emitted('update:text')).toBeUndefined()
    if ('viewing' in props) expect(area.attributes('placeholder')).toBe('')
  })
})
