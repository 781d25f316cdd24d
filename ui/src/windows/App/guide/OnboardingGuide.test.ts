// The first-run card: its steps and buttons, finishing with an immediate save, and the panel's part:
// when it shows, what it holds back, and the guide it opens.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { ref, shallowRef } from 'vue'
import { createTestStore, releaseTestStores, todoRow } from '../../../stores/app/testing'
import { DOCKING, type DockingHandle } from '../docking/handle'
import MainPanel from '../MainPanel.vue'
import OnboardingGuide from './OnboardingGuide.vue'
import { feedPageSuspension } from '../docking/program'
import type { DockingSession } from '../docking/session'
import { INTRO_SEEN, INTRO_SEEN_KEY, readIntroSeen } from './onboarding'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  releaseTestStores()
  localStorage.clear()
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const q = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`)
const title = () => q('onboarding-title')?.textContent
const primary = () => q('onboarding-primary')
async function click(id: string) {
  q(id)!.click()
  await flushPromises()
}

// Layout version 1 marks data of the present layout, whose missing flag stays false.
const NEW_USER = { layoutPresetVersion: 1, onboardingCompleted: false }

async function card(introOnly = false, settings: Record<string, unknown> = NEW_USER) {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], settings: { activeCategoryId: 'todo', ...settings } } })
  await test.store.initialize()
  test.saves.length = 0
  const events: string[] = []
  wrapper = mount(OnboardingGuide, { props: { introOnly, onFinished: () => events.push('finished'), onUsageGuide: () => events.push('usage-guide') }, attachTo: document.body })
  await flushPromises()
  return { ...test, events }
}

describe('the onboarding card', () => {
  it('walks a new user through three steps with back from the second and "开始使用" on the third', async () => {
    const { store, events } = await card()
    expect(title()).toBe('选择面板的贴边方式')
    expect(q('onboarding-back')).toBeNull()
    expect(primary()!.textContent).toBe('下一步')
    expect(q('onboarding-dots')!.getAttribute('aria-label')).toBe('引导第 1 步，共 3 步')
    expect(document.activeElement).toBe(primary())
    await click('onboarding-primary')
    expect(title()).toBe('试试收起，再把面板打开')
    expect(q('onboarding-back')!.textContent).toBe('上一步')
    await click('onboarding-primary')
    expect(title()).toBe('随时查看使用说明')
    expect(primary()!.textContent).toBe('开始使用')
    expect(q('onboarding-dots')!.getAttribute('aria-label')).toBe('引导第 3 步，共 3 步')
    expect(events).toEqual([])
    await click('onboarding-primary')
    expect(events).toEqual(['finished'])
    expect(store.settings.onboardingCompleted).toBe(true)
  })

  it('puts the focus on the primary button when going back reaches the first step', async () => {
    await card()
    await click('onboarding-primary')
    q('onboarding-back')!.focus()
    await click('onboarding-back')
    expect(title()).toBe('选择面板的贴边方式')
    expect(document.activeElement).toBe(primary())
  })

  it.each([
    ['"跳过"', () => click('onboarding-skip')],
    ['Escape', async () => {
      primary()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
      await flushPromises()
    }],
  ])('finishes on the first step by %s and saves at once', async (_, finish) => {
    const { store, events, saves } = await card()
    vi.useFakeTimers()
    await finish()
    // A zero delay: the save is out once the timers of this moment have run.
    await vi.advanceTimersByTimeAsync(0)
    expect(events).toEqual(['finished'])
    expect(store.settings.onboardingCompleted).toBe(true)
    expect(saves.length).toBe(1)
    expect((saves[0] as { snapshot: { settings: Record<string, unknown> } }).snapshot.settings.onboardingCompleted).toBe(true)
  })

  it('shows only the notice of the guide with introOnly, and "查看使用说明" finishes then asks for the guide', async () => {
    const { events } = await card(true, { onboardingCompleted: true })
    expect(title()).toBe('随时查看使用说明')
    expect(q('onboarding-back')).toBeNull()
    expect(primary()!.textContent).toBe('开始使用')
    expect(q('onboarding-dots')!.getAttribute('aria-label')).toBe('引导第 1 步，共 1 步')
    expect(q('onboarding')!.textContent).toContain('入口：右上角“…” → Quorvelle使用说明')
    await click('onboarding-open-guide')
    expect(events).toEqual(['finished', 'usage-guide'])
  })

  it('keeps the docked panel from collapsing while it shows', async () => {
    await card()
    const held: Record<string, boolean> = {}
    const stop = feedPageSuspension({ setSuspension: (name: string, on: boolean) => (held[name] = on) } as unknown as DockingSession)
    expect(held.modalOpen).toBe(true)
    stop()
  })

  it('keeps key presses inside the card from the main window', async () => {
    await card()
    const reached = vi.fn()
    window.addEventListener('keydown', reached)
    primary()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }))
    window.removeEventListener('keydown', reached)
    expect(reached).not.toHaveBeenCalled()
  })
})

describe('the intro-seen mark', () => {
  it.each([
    ['"1"', () => localStorage.setItem(INTRO_SEEN_KEY, '1'), true],
    ['another value', () => localStorage.setItem(INTRO_SEEN_KEY, 'yes'), false],
    ['no key', () => {}, false],
  ])('reads %s', (_, arrange, seen) => {
    arrange()
    expect(readIntroSeen()).toBe(seen)
  })

  it('counts a storage that throws as not seen', () => {
    const broken = { getItem: () => { throw new Error('denied') }, setItem: () => { throw new Error('denied') } } as unknown as Storage
    expect(readIntroSeen(() => broken)).toBe(false)
  })
})

describe('the panel with the onboarding', () => {
  async function panel(settings: Record<string, unknown>, seen = false, expand = vi.fn(async () => {})) {
    const test = createTestStore({
      snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], todos: [todoRow('t1', { dueDate: '2026-03-01T00:00:00' })], settings: { activeCategoryId: 'todo', dockMode: 'rail', isCollapsed: false, overdueTodoMode: 'ask', ...settings } },
    })
    await test.store.initialize()
    const handle = { collapsed: ref(false), edgeOverscan: ref(0), expand } as unknown as DockingHandle
    const introSeen = ref(seen)
    wrapper = mount(MainPanel, { global: { provide: { [DOCKING as symbol]: shallowRef(handle), [INTRO_SEEN as symbol]: introSeen } }, attachTo: document.body })
    await flushPromises()
    return { ...test, introSeen, expand }
  }

  it('shows the full card to a new user, holds the overdue review back, and lets it come once finished', async () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 5, 10, 0, 0) })
    const { store, introSeen } = await panel(NEW_USER)
    expect(title()).toBe('选择面板的贴边方式')
    await vi.advanceTimersByTimeAsync(10000)
    expect(q('historical-review')).toBeNull()
    await click('onboarding-skip')
    expect(q('onboarding')).toBeNull()
    expect(introSeen.value).toBe(true)
    expect(localStorage.getItem(INTRO_SEEN_KEY)).toBe('1')
    expect(store.settings.onboardingCompleted).toBe(true)
    await vi.advanceTimersByTimeAsync(10000)
    expect(q('historical-review')).not.toBeNull()
  })

  it.each([
    ['a finished user who has not seen the notice', { onboardingCompleted: true }, false, '随时查看使用说明'],
    ['older data without the flag', {}, false, '随时查看使用说明'],
    ['a finished user who has seen the notice', { onboardingCompleted: true }, true, null],
  ])('shows %s the right card', async (_, settings, seen, shown) => {
    await panel(settings, seen)
    expect(title() ?? null).toBe(shown)
  })

  it('expands the docked panel before opening the guide from the notice', async () => {
    const order: string[] = []
    const { store } = await panel({ onboardingCompleted: true }, false, vi.fn(async () => void order.push(`expand, guide open: ${store.usageGuideOpen}`)))
    await click('onboarding-open-guide')
    expect(order).toEqual(['expand, guide open: false'])
    expect(store.usageGuideOpen).toBe(true)
    expect(q('usage-guide')).not.toBeNull()
    expect(q('onboarding')).toBeNull()
  })

  it('opens the guide from the system menu and closes it with its button', async () => {
    const { store, expand } = await panel({ onboardingCompleted: true }, true)
    await click('system-menu-trigger')
    expect(q('system-menu-usage-guide')!.textContent).toContain('Quorvelle使用说明')
    await click('system-menu-usage-guide')
    expect(expand).toHaveBeenCalled()
    expect(q('usage-guide')).not.toBeNull()
    await click('usage-guide-close')
    expect(store.usageGuideOpen).toBe(false)
    expect(q('usage-guide')).toBeNull()
  })

  it('sends the window-wide Ctrl+F to the open guide as its finder, and Escape there closes the guide page', async () => {
    const { store } = await panel({ onboardingCompleted: true }, true)
    store.openUsageGuidePanel()
    await flushPromises()
    q('app-messages')!.focus()
    q('app-messages')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true, cancelable: true }))
    await flushPromises()
    expect(document.querySelector('[data-testid="usage-guide"] .note-find')).not.toBeNull()
    expect(store.searchOpen).toBe(false)
    q('app-messages')!.focus()
    q('app-messages')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    await flushPromises()
    expect(store.usageGuideOpen).toBe(false)
  })
})
