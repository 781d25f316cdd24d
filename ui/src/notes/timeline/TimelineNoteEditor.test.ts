import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { serializeRichNote } from '../../model/rich-note/document'
import { parseTimeline, serializeTimeline, type TimelineRecord } from '../../model/rich-note/timeline'
import { createTestStore, noteRow, releaseTestStores } from '../../stores/app/testing'
import { flush } from '../../testing/fake-native'
import RichNoteEditor from '../editor/RichNoteEditor.vue'
import { OPEN_NOTE_TODO_DRAFT } from '../document/openers'
import TimelineNoteEditor from './TimelineNoteEditor.vue'
import TimelineRecordCard from './TimelineRecordCard.vue'
import NoteFind from '../document/NoteFind.vue'
import { installNoteWindowHost } from '../window-host/registry'

const NOW = new Date(2026, 2, 10, 10, 0, 0)
const record = (id: string, createdAt: string, extra: Partial<TimelineRecord> = {}): TimelineRecord => ({ id, text: `记录${id}`, createdAt, ...extra })
const timeline = (...entries: TimelineRecord[]) => serializeTimeline({ version: 1, entries })
const para = (text: string) => serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })

let wrapper: VueWrapper | null = null

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  if (pageConfirmation.waiting()) pageConfirmation.answer(false)
  delete (window as { qt?: unknown }).qt
  vi.useRealTimers()
  releaseTestStores()
  document.body.innerHTML = ''
})

async function open(entries: TimelineRecord[], options: { answer?: (command: string, args: unknown) => unknown; provide?: Record<string | symbol, unknown>; desktop?: boolean; props?: Record<string, unknown> } = {}) {
  if (options.desktop) (window as { qt?: unknown }).qt = { webChannelTransport: {} }
  const content = timeline(...entries)
  const test = createTestStore({
    snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }, { ...noteRow('n1', 1), title: '日志', content }, { ...noteRow('n2', 2), content: timeline() }], settings: { activeCategoryId: 'n1' } },
    answer: (command, args) => {
      const answered = options.answer?.(command, args)
      if (answered !== undefined) return answered
      return command === 'load_snapshot' ? { categories: [{ id: 'todo', kind: 1, title: '待办' }, { ...noteRow('n1', 1), title: '日志', content }, { ...noteRow('n2', 2), content: timeline() }], settings: { activeCategoryId: 'n1' } } : null
    },
  })
  await test.store.initialize()
  wrapper = mount(TimelineNoteEditor, {
    props: { categoryId: 'n1', ...options.props },
    attachTo: document.body,
    global: { plugins: [getActivePinia()!], provide: options.provide ?? {} },
  })
  await flush()
  return test
}

const composer = () => wrapper!.findAllComponents(RichNoteEditor).find((c) => c.props('label') === '新增时间轴记录')!
const headings = () => wrapper!.findAll('.timeline-day-heading').map((h) => h.text().replace(/\s*\d+$/, ''))
const submitButton = () => wrapper!.findAll('button').find((b) => b.text() === '保存记录')!
const storedEntries = (store: { snapshot: { categories: { id: string; content: string }[] } }) => parseTimeline(store.snapshot.categories.find((c) => c.id === 'n1')!.content).entries

describe('the days of a timeline note', () => {
  it('shows an empty today in a live grouped note', async () => {
    await open([record('a', '2026-03-08T09:00:00')])
    expect(headings()).toEqual(['今天 · 2026年3月10日', '2026年3月8日'])
    expect(wrapper!.text()).toContain('今天还没有记录')
  })

  it('moves "today" when the clock passes midnight, without a reload', async () => {
    vi.setSystemTime(new Date(2026, 2, 10, 23, 59, 30))
    await open([record('a', '2026-03-10T09:00:00')])
    expect(headings()).toEqual(['今天 · 2026年3月10日'])
    vi.advanceTimersByTime(31_000)
    await flush()
    expect(headings()).toEqual(['今天 · 2026年3月11日', '昨天 · 2026年3月10日'])
  })

  it('starting at today opens only today and "全部展开" opens every day', async () => {
    const past = ['05', '06', '07', '08', '09'].map((d) => record(d, `2026-03-${d}T09:00:00`))
    const { store } = await open(past)
    ;(store.settings as Record<string, unknown>).timelineViewById = { n1: { order: 'asc' } }
    await flush()
    expect(wrapper!.findAll('.timeline-record')).toHaveLength(0)
    await wrapper!.get('.note-outline-trigger').trigger('click')
    await wrapper!.findAll('.note-outline-popup button').find((b) => b.text() === '全部展开')!.trigger('click')
    expect(wrapper!.findAll('.timeline-record')).toHaveLength(5)
  })
})

describe('the composer', () => {
  it('disables "保存记录" for 2001 code points and for a past reminder', async () => {
    await open([])
    composer().vm.$emit('update:content', para('a'.repeat(1999) + '😀😀'))
    await flush()
    expect(submitButton().attributes('disabled')).toBeDefined()
    expect(wrapper!.text()).toContain('记录正文最多 2000 字')
    composer().vm.$emit('update:content', para('fine'))
    await wrapper!.get('input[aria-label="是否提醒"]').setValue(true)
    await flush()
    expect(submitButton().attributes('disabled')).toBeUndefined()
    vi.advanceTimersByTime(7 * 60_000)
    await flush()
    expect(wrapper!.text()).toContain('请选择未来的提醒时间')
    expect(submitButton().attributes('disabled')).toBeDefined()
  })

  it('adds a record through the store and shows a refusal without losing the draft', async () => {
    const { store } = await open([])
    composer().vm.$emit('update:content', para('第一条'))
    await flush()
    await submitButton().trigger('click')
    await flush()
    expect(storedEntries(store).map((e) => e.text)).toEqual(['第一条'])
    const spy = vi.spyOn(store, 'addTimelineEntry').mockImplementation(() => {
      throw new Error('磁盘已满')
    })
    vi.advanceTimersByTime(60_000)
    composer().vm.$emit('update:content', para('第二条'))
    await flush()
    await submitButton().trigger('click')
    await flush()
    expect(wrapper!.text()).toContain('磁盘已满')
    expect(submitButton().attributes('disabled')).toBeUndefined()
    spy.mockRestore()
    await submitButton().trigger('click')
    await flush()
    expect(storedEntries(store).map((e) => e.text)).toEqual(['第二条', '第一条'])
  })

  it('keeps the draft and adds nothing when the upload flush fails', async () => {
    const { store } = await open([])
    composer().vm.$emit('update:content', para('带图片'))
    await flush()
    const exposed = (composer().vm as unknown as { $: { exposed: { flushUploads: () => Promise<void> } } }).$.exposed
    exposed.flushUploads = () => Promise.reject(new Error('图片上传失败'))
    await submitButton().trigger('click')
    await flush()
    expect(wrapper!.text()).toContain('图片上传失败')
    expect(storedEntries(store)).toEqual([])
    expect(submitButton().attributes('disabled')).toBeUndefined()
  })

  it('adding a record draws no other card again', async () => {
    const { store } = await open([record('a', '2026-03-08T09:00:00'), record('b', '2026-03-09T09:00:00', { richContent: para('富') }), record('c', '2026-03-10T08:00:00')])
    const trees = () => new Map(wrapper!.findAllComponents(TimelineRecordCard).map((c) => [(c.props('record') as TimelineRecord).id, c.vm.$.subTree]))
    const before = trees()
    store.addTimelineEntry('n1', '新记录', null, false, [], [], null)
    await flush()
    const after = trees()
    expect(after.size).toBe(4)
    expect([...before].filter(([id, tree]) => after.get(id) !== tree)).toEqual([])
  })

  it('forgets the draft and the edit when another note is shown', async () => {
    await open([record('a', '2026-03-10T09:00:00')])
    composer().vm.$emit('update:content', para('未保存'))
    await wrapper!.findAll('button').find((b) => b.text() === '编辑')!.trigger('click')
    expect(wrapper!.find('.timeline-edit-card').exists()).toBe(true)
    await wrapper!.setProps({ categoryId: 'n2' })
    await flush()
    expect(wrapper!.find('.timeline-edit-card').exists()).toBe(false)
    expect(submitButton().attributes('disabled')).toBeDefined()
  })
})

describe('editing a record', () => {
  it('saving only a new time keeps text, title and rich content and the reminder exactly', async () => {
    const rich = para('富文本')
    const stored = record('a', '2026-03-10T09:00:27.500', { title: '标题', richContent: rich, remindAt: '2026-03-12T08:00:00.000', reminderFired: false })
    const { store } = await open([stored])
    await wrapper!.findAll('button').find((b) => b.text() === '编辑')!.trigger('click')
    const form = (wrapper!.vm as unknown as { editing: { time: string } }).editing
    form.time = '2026-03-10T07:45'
    await flush()
    await wrapper!.findAll('.timeline-edit-actions button').find((b) => b.text() === '保存')!.trigger('click')
    await flush()
    const [after] = storedEntries(store)
    expect(after).toMatchObject({ text: stored.text, title: '标题', richContent: rich, remindAt: '2026-03-12T08:00:00.000', createdAt: '2026-03-10T07:45' })
  })

  it.each([
    ['a generated to-do', { linkedTodoId: 't1' }, 1],
    ['no to-do', {}, 0],
  ])('with %s offers "生成待办" %s times less', async (_name, extra, hidden) => {
    await open([record('a', '2026-03-10T09:00:00', extra)], {
      answer: (command) =>
        command === 'load_snapshot'
          ? {
              categories: [{ id: 'todo', kind: 1, title: '待办' }, { ...noteRow('n1', 1), content: timeline(record('a', '2026-03-10T09:00:00', extra)) }],
              todos: [{ id: 't1', title: '待办t1', isDone: false, createdAt: '2026-03-01T09:00:00', categoryId: 'todo' }],
              settings: { activeCategoryId: 'n1' },
            }
          : undefined,
    })
    await wrapper!.findAll('button').find((b) => b.text() === '编辑')!.trigger('click')
    expect(wrapper!.findAll('button').filter((b) => b.text() === '生成待办')).toHaveLength(1 - hidden)
  })

  it('generating a to-do: refuses empty text, opens the editor with the first 100 characters, or the dialog without an opener', async () => {
    const opener = vi.fn(async () => undefined)
    await open([record('a', '2026-03-10T09:00:00', { text: `  ${'字'.repeat(120)}` })], { desktop: true, provide: { [OPEN_NOTE_TODO_DRAFT as unknown as string]: opener } })
    await wrapper!.findAll('button').find((b) => b.text() === '编辑')!.trigger('click')
    const form = (wrapper!.vm as unknown as { editing: { content: string } }).editing
    const text = form.content
    form.content = para('   ')
    await wrapper!.findAll('button').find((b) => b.text() === '生成待办')!.trigger('click')
    await flush()
    expect(wrapper!.text()).toContain('请先填写要生成待办的记录内容')
    form.content = text
    await wrapper!.findAll('button').find((b) => b.text() === '生成待办')!.trigger('click')
    await flush()
    expect(opener).toHaveBeenCalledWith('n1', { kind: 'record', entryId: 'a', title: '字'.repeat(100), dueDate: '2026-03-10T09:00:00' })
    delete (window as { qt?: unknown }).qt
    await wrapper!.findAll('button').find((b) => b.text() === '生成待办')!.trigger('click')
    await flush()
    const dialog = wrapper!.get('[role="dialog"][aria-label="生成待办"]')
    await dialog.get('input[aria-label="待办标题"]').setValue('字'.repeat(101))
    await dialog.findAll('button').find((b) => b.text() === '生成并关联')!.trigger('click')
    expect(dialog.text()).toContain('待办标题最多 100 个字')
  })

  it('a record with five associations shows the limit alert instead of making a to-do', async () => {
    const five = Array.from({ length: 5 }, (_, i) => ({ kind: 'todo' as const, id: `t${i}`, title: `t${i}` }))
    await open([record('a', '2026-03-10T09:00:00')], { props: { associationItems: () => five } })
    await wrapper!.findAll('button').find((b) => b.text() === '编辑')!.trigger('click')
    await wrapper!.findAll('button').find((b) => b.text() === '生成待办')!.trigger('click')
    await flush()
    expect(pageConfirmation.state.value).toMatchObject({ title: '关联数量已达上限' })
  })
})

describe('the attachment warning', () => {
  it.each([
    [524288000, true, true],
    [524287999, true, false],
    [524288000, false, false],
  ])('with %s bytes in the desktop program (%s) warns: %s', async (bytes, desktop, warns) => {
    const asked: unknown[] = []
    await open([record('a', '2026-03-10T09:00:00')], {
      desktop,
      answer: (command, args) => {
        if (command !== 'editor_attachment_usage') return undefined
        asked.push(args)
        return bytes
      },
    })
    await flush()
    expect(wrapper!.text().includes('此时间轴附件已达 500 MB，建议分拆便签。')).toBe(warns)
    expect(asked).toEqual(desktop ? [{ owner: { kind: 'note', id: 'n1' } }] : [])
  })
})

describe('revealing a record', () => {
  it('focuses the card and marks it for 2600 ms', async () => {
    await open([record('a', '2026-03-01T09:00:00', { archivedAt: '2026-03-05T00:00:00' })], { props: { archiveOnly: true } })
    await wrapper!.setProps({ focusEntryId: 'a', focusEntryRevision: 1 })
    await flush()
    const card = wrapper!.get('[data-entry-id="a"]')
    expect(document.activeElement).toBe(card.element)
    expect(card.classes()).toContain('is-reference-target')
    vi.advanceTimersByTime(2599)
    await flush()
    expect(card.classes()).toContain('is-reference-target')
    vi.advanceTimersByTime(1)
    await flush()
    expect(card.classes()).not.toContain('is-reference-target')
  })
})

describe('opening an association of a record', () => {
  afterEach(() => installNoteWindowHost(null))

  // Without the editor's reference access (a read-only note): a live note of another id goes to its own
  // window when the panel serves note windows; the note itself and a panel without them stay in the panel.
  const cases: [name: string, hosted: boolean, target: { id: string; entryId?: string }, windowed: boolean][] = [
    ['another note, with note windows', true, { id: 'n2' }, true],
    ['a record of another note, with note windows', true, { id: 'n2', entryId: 'r9' }, true],
    ['another note, without note windows', false, { id: 'n2' }, false],
    ['a record of this very note', true, { id: 'n1', entryId: 'a' }, false],
  ]
  it.each(cases)('%s', async (_name, hosted, target, windowed) => {
    const opened: unknown[] = []
    if (hosted) {
      installNoteWindowHost({
        flushAll: async () => {},
        openNote: async () => {},
        isOpen: () => false,
        openNoteTarget: async (address, originId) => void opened.push([address, originId]),
      })
    }
    const { store } = await open([record('a', '2026-03-10T09:00:00')], { props: { readOnly: true } })
    const inPanel = vi.spyOn(store, 'openNoteReference')
    wrapper!.findComponent(TimelineRecordCard).vm.$emit('openAssociation', { kind: 'note', title: '其他', ...target })
    await flush()
    expect(opened).toEqual(windowed ? [[{ kind: 'note', id: target.id, entryId: target.entryId ?? null }, 'n1']] : [])
    expect(inPanel).toHaveBeenCalledTimes(windowed ? 0 : 1)
  })
})

describe('a long timeline', () => {
  // 40 days of ten records each, the newest day first: far more than the stretch near the view.
  const DAYS = 40
  const pad = (n: number) => String(n).padStart(2, '0')
  const dayOf = (d: number) => {
    const day = new Date(2026, 0, 1 + d)
    return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`
  }
  const longTimeline = (extra: (id: string) => Partial<TimelineRecord> = () => ({})) =>
    Array.from({ length: DAYS * 10 }, (_, i) => {
      const id = `d${Math.floor(i / 10)}r${i % 10}`
      return record(id, `${dayOf(Math.floor(i / 10))}T${pad(8 + (i % 10))}:00:00`, { text: `第${i}条 客户反馈`, ...extra(id) })
    })
  const cards = () => wrapper!.findAll('.timeline-record').length
  const placeholderRecords = () => wrapper!.findAll('.timeline-chunk-placeholder').reduce((sum, p) => sum + Number(p.attributes('data-records')), 0)
  const built = (id: string) => wrapper!.find(`.timeline-record[data-entry-id="${id}"]`).exists()
  const list = () => wrapper!.get('.timeline-list').element as HTMLElement
  async function scrollListTo(top: number, height = 600) {
    Object.defineProperty(list(), 'scrollTop', { configurable: true, value: top })
    Object.defineProperty(list(), 'clientHeight', { configurable: true, value: height })
    list().dispatchEvent(new Event('scroll'))
    // The list follows its scrolling once a frame.
    await new Promise((resolve) => requestAnimationFrame(resolve))
    await flush()
  }

  it('builds the cards near the view only, every day keeping its heading and its records counted', async () => {
    await open(longTimeline())
    expect(cards()).toBeGreaterThan(0)
    expect(cards()).toBeLessThan(100)
    expect(cards() + placeholderRecords()).toBe(DAYS * 10)
    // Today (empty) and every day of records.
    expect(wrapper!.findAll('.timeline-day-heading')).toHaveLength(DAYS + 1)
    expect(built('d39r9')).toBe(true)
    expect(built('d0r0')).toBe(false)
  })

  it('builds the far end once scrolled there and lets the start go', async () => {
    await open(longTimeline())
    await scrollListTo(25_800)
    expect(built('d0r0')).toBe(true)
    expect(built('d39r9')).toBe(false)
    expect(cards() + placeholderRecords()).toBe(DAYS * 10)
  })

  it('reveals a record of a far day, by reference or by its revision, and keeps it built', async () => {
    await open(longTimeline())
    expect(built('d2r5')).toBe(false)
    await wrapper!.setProps({ focusEntryId: 'd2r5', focusEntryRevision: 1 })
    await flush()
    const card = wrapper!.get('[data-entry-id="d2r5"]')
    expect(document.activeElement).toBe(card.element)
    expect(card.classes()).toContain('is-reference-target')
    await scrollListTo(0)
    expect(built('d2r5')).toBe(true)
  })

  it('folding a day or revealing a record leaves the list where it was scrolled, not where it was last remembered', async () => {
    await open(longTimeline())
    let top = 0
    Object.defineProperty(list(), 'scrollTop', { configurable: true, get: () => top, set: (value: number) => (top = value) })
    top = 300
    list().dispatchEvent(new Event('scroll'))
    await flush()
    // Moved again (as by revealing) before its scroll event is seen.
    top = 900
    await wrapper!.findAll('.timeline-day-heading')[5]!.trigger('click')
    await flush()
    expect(top).toBe(900)
    top = 1500
    await wrapper!.setProps({ focusEntryId: 'd2r5', focusEntryRevision: 1 })
    await flush()
    expect(top).toBe(1500)
  })

  it('keeps the record being edited built when the view moves away', async () => {
    await open(longTimeline())
    const vm = wrapper!.vm as unknown as { startEdit: (r: TimelineRecord) => void; groups: { records: TimelineRecord[] }[] }
    vm.startEdit(vm.groups[1]!.records[0]!)
    await flush()
    expect(wrapper!.find('.timeline-edit-card[data-entry-id="d39r9"]').exists()).toBe(true)
    await scrollListTo(40 * 700)
    expect(wrapper!.find('.timeline-edit-card[data-entry-id="d39r9"]').exists()).toBe(true)
  })

  it('folding a near day brings the next days into the built stretch; choosing a far day in the outline builds it', async () => {
    await open(longTimeline())
    const farthestBuilt = () => Math.min(...wrapper!.findAll('.timeline-record').map((c) => Number(/^d(\d+)/.exec(c.attributes('data-entry-id')!)![1])))
    const before = farthestBuilt()
    await wrapper!.findAll('.timeline-day-heading')[1]!.trigger('click')
    await flush()
    expect(built('d39r0')).toBe(false)
    expect(farthestBuilt()).toBeLessThan(before)
    expect(cards() + placeholderRecords()).toBe(DAYS * 10 - 10)

    wrapper!.findComponent({ name: 'NoteOutline' }).vm.$emit('choose', DAYS - 3)
    await flush()
    expect(built('d3r0')).toBe(true)
  })

  it('follows the records the archive rule takes away, and the archive shows them windowed', async () => {
    const { store } = await open(longTimeline())
    ;(store.settings as Record<string, unknown>).timelineArchiveById = { n1: { enabled: true, mode: 'custom', keep: 7, unit: 'days', frequency: 'daily', time: '00:10' } }
    expect(store.runTimelineArchive(NOW)).toBe(DAYS * 10)
    await flush()
    expect(cards() + placeholderRecords()).toBe(0)
    expect(wrapper!.text()).toContain('今天还没有记录')

    await wrapper!.setProps({ archiveOnly: true })
    await flush()
    expect(cards()).toBeGreaterThan(0)
    expect(cards()).toBeLessThan(100)
    expect(cards() + placeholderRecords()).toBe(DAYS * 10)
  })

  it('find in note counts the records of far days and builds the day of the match it goes to', async () => {
    await open(longTimeline())
    const find = mount(NoteFind, { props: { view: wrapper!.element as HTMLElement }, attachTo: document.body })
    try {
      await find.get('input').setValue('第5条 客户')
      await flush()
      expect(find.get('.note-find-count').text()).toBe('1/1')
      expect(built('d0r5')).toBe(true)
      const match = (find.vm as unknown as { matches: { element: Element }[] }).matches[0]!
      expect(match.element.closest('[data-entry-id]')?.getAttribute('data-entry-id')).toBe('d0r5')

      await find.get('input').setValue('客户反馈')
      await flush()
      expect(find.get('.note-find-count').text()).toBe(`1/${DAYS * 10}`)

      // Scrolling swaps placeholders for cards: the matches follow into the cards now shown.
      await scrollListTo(25_800)
      const matches = (find.vm as unknown as { matches: { range: Range; element: Element }[] }).matches
      expect(matches).toHaveLength(DAYS * 10)
      expect(matches.every((m) => m.range.startContainer.isConnected)).toBe(true)
      expect(matches.filter((m) => m.element.closest('.timeline-record')).length).toBe(cards())
    } finally {
      find.unmount()
    }
  })
})
