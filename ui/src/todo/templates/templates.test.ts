import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { releaseTestStores, startTestStore } from '../../stores/app/testing'
import TemplateManager from './TemplateManager.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  releaseTestStores()
})

const template = (i: number) => ({
  id: `tpl${i}`,
  name: `模板${i}`,
  title: `标题${i}`,
  notes: '',
  priority: 0,
  tagIds: [],
  steps: [],
  dueOffsetDays: null,
  createdAt: '2026-03-01T08:00:00.000',
  updatedAt: '2026-03-01T08:00:00.000',
  sortOrder: i,
})
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!
const status = () => document.querySelector('[role="status"]')!.textContent
async function fill(name: string, title: string, steps = '') {
  await wrapper!.get('.template-form__name').setValue(name)
  await wrapper!.get('input[placeholder="使用模板时创建的待办标题"]').setValue(title)
  if (steps) await wrapper!.get('textarea').setValue(steps)
  await wrapper!.get('form').trigger('submit')
}

describe('TemplateManager', () => {
  it('opens the form at start without templates and refuses a blank name or title', async () => {
    await startTestStore({ tags: [{ id: 'w', name: '工作', color: '#4D7FA8', sortOrder: 0 }] })
    wrapper = mount(TemplateManager, { attachTo: document.body })
    await flushPromises()
    expect(document.activeElement?.classList.contains('template-form__name')).toBe(true)
    const cases: [string, string, string][] = [
      ['  ', '标题', '请输入模板名称'],
      ['周报', '  ', '请输入创建待办时使用的标题'],
    ]
    for (const [name, title, error] of cases) {
      await fill(name, title)
      expect(wrapper.get('[role="alert"]').text()).toBe(error)
    }
  })

  it('keeps the first 12 of 14 step lines and says it created the template', async () => {
    const { store } = await startTestStore({ tags: [{ id: 'w', name: '工作', color: '#4D7FA8', sortOrder: 0 }] })
    wrapper = mount(TemplateManager, { attachTo: document.body })
    button('工作').click()
    button('7 天后').click()
    await flushPromises()
    await fill('每周复盘', '写周报', Array.from({ length: 14 }, (_, i) => (i === 3 ? '  ' : `步骤${i}`)).join('\n'))
    const saved = store.snapshot.templates[0]!
    expect(saved.steps.map((s) => s.title)).toEqual(Array.from({ length: 14 }, (_, i) => `步骤${i}`).filter((_, i) => i !== 3).slice(0, 12))
    expect(status()).toBe('已创建模板“每周复盘”')
    expect(wrapper.get('.template-card__summary').text()).toBe('7 天后 · 12 个子任务 · 1 个标签')
  })

  it('refuses the 51st template', async () => {
    await startTestStore({ templates: Array.from({ length: 50 }, (_, i) => template(i)) })
    wrapper = mount(TemplateManager, { attachTo: document.body })
    button('新建').click()
    await flushPromises()
    await fill('第五十一', '标题')
    expect(wrapper.get('[role="alert"]').text()).toBe('最多保存 50 个模板')
  })

  it('refuses a save while read-only with the identity text', async () => {
    const { store } = await startTestStore({ templates: [template(1)] })
    store.setMutationsAllowed(false)
    wrapper = mount(TemplateManager, { attachTo: document.body })
    button('编辑').click()
    await flushPromises()
    await wrapper.get('form').trigger('submit')
    expect(wrapper.get('[role="alert"]').text()).toBe('当前身份无法保存模板')
    button('取消').click()
    await flushPromises()
    button('删除').click()
    await flushPromises()
    button('确认删除').click()
    await flushPromises()
    expect(status()).toBe('当前为只读状态，暂时不能删除模板')
    button('使用').click()
    await flushPromises()
    expect(status()).toBe('当前为只读状态，暂时不能使用模板创建待办')
  })

  it('uses a template to create a to-do and deletes one', async () => {
    const { store } = await startTestStore({ templates: [template(1), template(2)] })
    wrapper = mount(TemplateManager, { attachTo: document.body })
    document.querySelector<HTMLButtonElement>('[data-template-id="tpl1"] .is-primary')!.click()
    const [todo] = wrapper.emitted('created')![0] as [{ title: string }]
    expect(todo.title).toBe('标题1')
    expect(store.snapshot.todos.some((t) => t.title === '标题1')).toBe(true)
    document.querySelector<HTMLButtonElement>('[data-template-id="tpl2"] .todo-danger')!.click()
    await flushPromises()
    expect(document.body.textContent).toContain('删除模板不会影响已创建的待办')
    button('确认删除').click()
    await flushPromises()
    expect(status()).toBe('已删除模板“模板2”')
    expect(store.snapshot.templates.map((t) => t.id)).toEqual(['tpl1'])
  })
})
