import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import UiSelect, { type UiSelectOption } from './UiSelect.vue'
import { announcePopup } from '../popups/popups'
import { flush } from '../../testing/fake-native'

const OPTIONS: UiSelectOption[] = [
  { value: 'work', label: '工作', priority: 'high' },
  { value: 'home', label: '家庭' },
  { value: 'study', label: '学习' },
  { value: 'health', label: 'Health' },
]

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

function select(props: Record<string, unknown>) {
  wrapper = mount(UiSelect, { props: { options: OPTIONS, ...props }, attachTo: document.body })
  return wrapper
}

const trigger = () => wrapper!.get('.ui-select__trigger')
const optionTexts = () => [...document.querySelectorAll('[role="option"]')].map((option) => option.textContent?.trim())

describe('UiSelect', () => {
  const shown: [string, Record<string, unknown>, string, string][] = [
    ['three selected of a multiple select', { multiple: true, modelValue: ['work', 'home', 'study'] }, '已选 3', '已选 3'],
    ['one selected of a multiple select', { multiple: true, modelValue: ['home'] }, '家庭', '家庭'],
    ['none selected of a multiple select', { multiple: true, modelValue: [], emptyLabel: '全部清单' }, '全部清单', '全部清单'],
    ['a single select with a label', { modelValue: 'study', label: '清单' }, '学习', '清单：学习'],
    ['a single select with its own name', { modelValue: 'study', label: '清单', ariaLabel: '选择清单' }, '学习', '选择清单'],
    ['a single select without a value', { modelValue: null }, '', ''],
  ]
  it.each(shown)('shows %s', (_name, props, text, name) => {
    select(props)
    expect(wrapper!.get('.ui-select__value').text()).toBe(text)
    expect(trigger().attributes('aria-label')).toBe(name)
  })

  it('draws the priority dot of the one selected option', () => {
    select({ modelValue: 'work' })
    expect(wrapper!.find('.ui-select__trigger .ui-select__dot').exists()).toBe(true)
    wrapper!.unmount()
    select({ modelValue: 'home' })
    expect(wrapper!.find('.ui-select__trigger .ui-select__dot').exists()).toBe(false)
  })

  it('chooses one value, closes and gives focus back to its trigger', async () => {
    select({ modelValue: 'home' })
    await trigger().trigger('click')
    await flush()
    expect(trigger().attributes('aria-expanded')).toBe('true')
    expect(document.activeElement?.textContent?.trim()).toBe('家庭')
    ;(document.querySelectorAll<HTMLButtonElement>('[role="option"]')[2]!).click()
    await flush()
    expect(wrapper!.emitted('update:modelValue')).toEqual([['study']])
    expect(wrapper!.emitted('open-change')).toEqual([[true], [false]])
    expect(document.activeElement).toBe(trigger().element)
  })

  it('toggles values of a multiple select in the order of the options, the "all" entry clearing them', async () => {
    select({ multiple: true, modelValue: ['study'], allLabel: '全部' })
    await trigger().trigger('click')
    await flush()
    expect(optionTexts()).toEqual(['全部', '工作', '家庭', '学习', 'Health'])
    ;(document.querySelectorAll<HTMLButtonElement>('[role="option"]')[1]!).click()
    ;(document.querySelectorAll<HTMLButtonElement>('[role="option"]')[0]!).click()
    expect(wrapper!.emitted('update:modelValue')).toEqual([[['work', 'study']], [[]]])
    expect(trigger().attributes('aria-expanded')).toBe('true')
  })

  it('searches case-insensitively, says when nothing matches, and creates from the typed text', async () => {
    select({ searchable: true, creatable: true, label: '标签', createLabel: '新建标签' })
    await trigger().trigger('click')
    await flush()
    const field = wrapper!.get('input')
    expect(field.attributes('placeholder')).toBe('搜索标签')
    expect(document.activeElement).toBe(field.element)
    await field.setValue('heal')
    expect(optionTexts()).toEqual(['Health'])
    await field.setValue('旅行')
    expect(wrapper!.get('.ui-select-menu__empty').text()).toBe('没有匹配项')
    expect(wrapper!.get('.ui-select-menu__create').text()).toBe('＋ 新建标签“旅行”')
    await field.trigger('keydown', { key: 'Enter' })
    expect(wrapper!.emitted('create')).toEqual([['旅行']])
    expect(trigger().attributes('aria-expanded')).toBe('false')

    await trigger().trigger('click')
    await flush()
    await wrapper!.get('input').setValue(' HEALTH ')
    await wrapper!.get('input').trigger('keydown', { key: 'Enter' })
    expect(wrapper!.emitted('update:modelValue')).toEqual([['health']])
  })

  it('opens from the arrow keys, wraps over the options and closes on Escape or another popup', async () => {
    select({ modelValue: 'work' })
    await trigger().trigger('keydown', { key: 'ArrowDown' })
    await flush()
    const key = (name: string) => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }))
    key('ArrowUp')
    expect(document.activeElement?.textContent?.trim()).toBe('Health')
    key('ArrowDown')
    expect(document.activeElement?.textContent?.trim()).toBe('工作')
    key('Escape')
    await flush()
    expect(trigger().attributes('aria-expanded')).toBe('false')
    expect(document.activeElement).toBe(trigger().element)

    await trigger().trigger('click')
    announcePopup('another-menu')
    await flush()
    expect(trigger().attributes('aria-expanded')).toBe('false')
  })

  it('does not open while disabled and closes when it becomes disabled', async () => {
    select({ modelValue: 'work' })
    await trigger().trigger('click')
    await wrapper!.setProps({ disabled: true })
    expect(trigger().attributes('aria-expanded')).toBe('false')
    await trigger().trigger('keydown', { key: 'ArrowDown' })
    expect(trigger().attributes('aria-expanded')).toBe('false')
  })
})
