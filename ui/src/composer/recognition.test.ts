import { describe, expect, it } from 'vitest'
import { adoptedItems, applyRecognition, recognize, type RecognitionItem } from './recognition'

// Tuesday, 22 December 2026.
const TUESDAY = new Date(2026, 11, 22, 10, 0, 0)
const DEC_20 = new Date(2026, 11, 20, 10, 0, 0)

const byKind = (items: RecognitionItem[], kind: string) => items.find((i) => i.kind === kind)
const summary = (text: string, now: Date, defaultDateKey: string | null = null) => {
  const { items, issues } = recognize(text, defaultDateKey, now)
  return { items: items.map((i) => `${i.kind}:${i.label}${i.confirm ? '?' : ''}`), issues }
}

describe('recognize: the cases the composer must get right', () => {
  it('明天下午3点开会 is a schedule tomorrow at 15:00 with the title 开会', () => {
    const { items, issues } = recognize('明天下午3点开会', null, TUESDAY)
    expect(issues).toEqual([])
    expect(items).toMatchObject([{ kind: 'schedule', startAt: '2026-12-23T15:00:00', timed: true, confirm: false, label: '安排 12月23日 15:00' }])
    expect(applyRecognition('明天下午3点开会', items, null)).toMatchObject({ title: '开会', dueDate: '2026-12-23T15:00:00', scheduleHasTime: true })
  })

  it.each(['整理三点建议', 'C#', '学习C# 基础'])('%s gives nothing', (text) => {
    expect(summary(text, TUESDAY)).toEqual({ items: [], issues: [] })
  })

  it('3月5日交报告 on 20 December is a past date that waits for confirmation', () => {
    const { items } = recognize('3月5日交报告', null, DEC_20)
    expect(items).toMatchObject([{ kind: 'schedule', startAt: '2026-03-05T00:00:00', timed: false, confirm: true }])
    expect(adoptedItems(items, null)).toEqual([])
    expect(applyRecognition('3月5日交报告', items, null, { [items[0]!.id]: true }).title).toBe('交报告')
  })

  it('每周一、三 提醒我9点 #工作 !高 on a Tuesday: custom rule from tomorrow, reminder anchored to it', () => {
    const text = '每周一、三 提醒我9点 #工作 !高'
    const { items, issues } = recognize(text, null, TUESDAY)
    expect(issues).toEqual([])
    const repeat = byKind(items, 'repeat')!
    const reminder = byKind(items, 'reminder')!
    expect(repeat).toMatchObject({ firstDay: '2026-12-23', label: '重复 每周一、三 · 首次 12月23日', confirm: false })
    expect(JSON.parse(repeat.rule!.slice('custom:'.length))).toMatchObject({ mode: 'weekdays', weekdays: [1, 3], scope: 'yearly', start: '2026-12-22' })
    expect(reminder).toMatchObject({ at: '2026-12-23T09:00:00.000', anchorId: repeat.id, confirm: false })
    expect(byKind(items, 'tag')).toMatchObject({ name: '工作', confirm: false })
    expect(byKind(items, 'priority')).toMatchObject({ value: 3, confirm: false })
    const details = applyRecognition(text, items, null)
    expect(details).toMatchObject({ dueDate: '2026-12-23T00:00:00', remindAt: '2026-12-23T09:00:00.000', priority: 3, tagNames: ['工作'], repeatRule: repeat.rule, title: '' })
  })

  it.each([
    ['10点到9点', { startAt: '2026-12-24T10:00:00', endAt: '2026-12-25T09:00:00', confirm: true }, []],
    ['下午2点到4点', { startAt: '2026-12-24T14:00:00', endAt: '2026-12-24T16:00:00', confirm: false }, []],
  ])('with a default day, %s', (text, schedule, issues) => {
    const result = recognize(text, '2026-12-24', TUESDAY)
    expect(result.issues).toEqual(issues)
    expect(result.items).toMatchObject([{ kind: 'schedule', ...schedule }])
  })

  it.each([
    ['周一或周三', '有多个日期或时段，请核对安排时间'],
    ['提前30分钟提醒', '提前提醒需要先确定安排时刻'],
  ])('%s gives the issue %s', (text, message) => {
    expect(recognize(text, null, TUESDAY).issues).toEqual([message])
  })
})

describe('recognize, clocks (on a Tuesday)', () => {
  it.each([
    ['明天9:30开会', '2026-12-23T09:30:00'],
    ['明天九点半开会', '2026-12-23T09:30:00'],
    ['明天下午三点一刻开会', '2026-12-23T15:15:00'],
    ['明天晚上十点三刻开会', '2026-12-23T22:45:00'],
    ['明晚8点开会', '2026-12-23T20:00:00'],
    ['明天中午12点开会', '2026-12-23T12:00:00'],
    ['明天凌晨12点开会', '2026-12-23T00:00:00'],
    ['明天8点05开会', '2026-12-23T08:05:00'],
    ['明天8点20分开会', '2026-12-23T08:20:00'],
    ['周五10点开会', '2026-12-25T10:00:00'],
    ['周一10点开会', '2026-12-28T10:00:00'],
    ['本周一10点开会', '2026-12-21T10:00:00'],
    ['下周三开会', '2026-12-30T00:00:00'],
    ['2027-1-5 开会', '2027-01-05T00:00:00'],
    ['3天后开会', '2026-12-25T00:00:00'],
    ['下月底开会', '2027-01-31T00:00:00'],
    ['周末开会', '2026-12-27T00:00:00'],
    ['１２月３０日开会', '2026-12-30T00:00:00'],
  ])('%s starts %s', (text, startAt) => {
    expect(recognize(text, null, TUESDAY).items).toMatchObject([{ kind: 'schedule', startAt }])
  })

  it.each(['明天25点开会', '2月30日开会', '明天10:75开会'])('%s gives no schedule', (text) => {
    expect(recognize(text, null, TUESDAY).items.filter((i) => i.kind === 'schedule')).toEqual([])
  })
})

describe('recognize, twelve o\'clock and the night (on a Tuesday)', () => {
  // Twelve at night is the midnight that ends the day, so its date is the next day's and it waits for
  // confirmation; an end without a period after an evening start is the first such time after it.
  it.each([
    ['明天中午12点开会', '2026-12-23T12:00:00', undefined, false],
    ['明天凌晨12点开会', '2026-12-23T00:00:00', undefined, false],
    ['今晚12点值班', '2026-12-23T00:00:00', undefined, true],
    ['明天晚上12点值班', '2026-12-24T00:00:00', undefined, true],
    ['明天夜里12点值班', '2026-12-24T00:00:00', undefined, true],
    ['明天半夜12点值班', '2026-12-24T00:00:00', undefined, true],
    ['明天半夜2点值班', '2026-12-24T02:00:00', undefined, true],
    ['明天夜里11点值班', '2026-12-23T23:00:00', undefined, false],
    ['今晚11点到1点值班', '2026-12-22T23:00:00', '2026-12-23T01:00:00', true],
    ['明天晚上11点半到12点值班', '2026-12-23T23:30:00', '2026-12-24T00:00:00', true],
    ['明天晚上11点到凌晨1点值班', '2026-12-23T23:00:00', '2026-12-24T01:00:00', true],
    ['明天晚上7点到9点聚餐', '2026-12-23T19:00:00', '2026-12-23T21:00:00', false],
    ['明天傍晚6点到8点聚餐', '2026-12-23T18:00:00', '2026-12-23T20:00:00', false],
    ['明天晚上12点到1点值班', '2026-12-24T00:00:00', '2026-12-24T01:00:00', true],
  ])('%s starts %s and ends %s (confirm %s)', (text, startAt, endAt, confirm) => {
    const [schedule, ...rest] = recognize(text, null, TUESDAY).items
    expect(rest).toEqual([])
    expect(schedule).toMatchObject({ kind: 'schedule', startAt, timed: true, confirm })
    expect(schedule!.endAt).toBe(endAt)
  })

  it('labels a range that runs past midnight with both days', () => {
    expect(byKind(recognize('今晚11点到1点值班', null, TUESDAY).items, 'schedule')!.label).toBe('安排 12月22日 23:00–12月23日 01:00')
  })
})

describe('recognize, not a time', () => {
  it.each(['总结三点经验', '第3点', '列出5点要求', 'v1.2点评', '版本1.2:30', 'abc3点', '以下三点'])('%s has no schedule', (text) => {
    expect(recognize(text, '2026-12-24', TUESDAY).items).toEqual([])
  })

  it('a clock alone without a day asks for the day', () => {
    expect(recognize('下午3点开会', null, TUESDAY).issues).toEqual(['已识别 15:00，请补充安排日期'])
  })
})

describe('recognize, plurality and combination', () => {
  it.each([
    ['明天开会，下午3点', { startAt: '2026-12-23T15:00:00' }],
    ['下午3点 明天开会', { startAt: '2026-12-23T15:00:00' }],
  ])('%s combines a date and a clock', (text, schedule) => {
    const { items, issues } = recognize(text, null, TUESDAY)
    expect(issues).toEqual([])
    expect(items).toMatchObject([{ kind: 'schedule', ...schedule }])
    expect(items[0]!.clockRange).toBeDefined()
  })

  it.each([
    ['明天开会。后天出差', '有多个日期或时段，请核对安排时间'],
    ['每天 每周', '有多个重复规则，请核对'],
    ['!高 优先级低', '有多个优先级，请核对'],
    ['9点提醒 10点提醒', '有多个提醒时间，请核对'],
  ])('%s gives %s', (text, message) => {
    expect(recognize(text, '2026-12-24', TUESDAY).issues).toContain(message)
  })
})

describe('recognize, tags, priority and repeat', () => {
  it.each([
    ['买菜 #生活', ['tag:标签 生活']],
    ['买菜 标签 生活', ['tag:标签 生活']],
    ['买菜 标签：生活', ['tag:标签 生活']],
    ['#a #A', ['tag:标签 a']],
    ['a#b', []],
    ['#生活#工作', ['tag:标签 工作']],
    ['紧急：修电脑', ['priority:高优先级']],
    ['修电脑 优先级为中', ['priority:中优先级']],
    ['修电脑 低优先级', ['priority:低优先级']],
    ['每天跑步', ['repeat:重复 每天']],
    ['跑步每天', ['repeat:重复 每天?']],
    ['跑步，重复：每周', ['repeat:重复 每周']],
  ])('%s', (text, items) => {
    expect(summary(text, TUESDAY, '2026-12-24').items).toEqual(items)
  })

  it('a simple repeat needs a day from somewhere', () => {
    expect(recognize('每天跑步', null, TUESDAY).issues).toEqual(['重复待办需要先安排日期'])
    expect(recognize('每天跑步', '2026-12-24', TUESDAY).issues).toEqual([])
    expect(recognize('明天开始 每天跑步', null, TUESDAY).issues).toEqual([])
  })

  it('a custom monthly rule and a schedule that is not one of its days', () => {
    expect(recognize('每月15号 明天交房租', null, TUESDAY).issues).toEqual(['安排日期与重复规则不一致，请核对'])
    expect(recognize('每隔3天浇花', null, TUESDAY).issues).toEqual(['此重复规则请在待办详情中设置'])
  })

  it('masks references so nothing inside them is recognised', () => {
    expect(recognize('见 明天开会 纪要', null, TUESDAY, [{ from: 2, to: 6 }]).items).toEqual([])
  })
})

describe('recognize, reminders', () => {
  it.each([
    ['明天下午3点开会 提前30分钟提醒', '2026-12-23T14:30:00.000'],
    ['后天开会 提前1天提醒', '2026-12-23T08:30:00.000'],
    ['30分钟后提醒我 喝水', '2026-12-22T10:30:00.000'],
    ['提醒我明天9点 交表', '2026-12-23T09:00:00.000'],
    ['提醒我今晚12点 关窗', '2026-12-23T00:00:00.000'],
  ])('%s reminds at %s', (text, at) => {
    expect(byKind(recognize(text, null, TUESDAY).items, 'reminder')).toMatchObject({ at })
  })

  it('a past reminder is an issue', () => {
    expect(recognize('提醒我今天8点 交表', null, TUESDAY).issues).toEqual(['提醒时间已过，请核对'])
  })
})

describe('applyRecognition, cutting', () => {
  const apply = (text: string, defaultDateKey: string | null = '2026-12-24', keep = false) =>
    applyRecognition(text, recognize(text, defaultDateKey, TUESDAY).items, defaultDateKey, {}, keep)

  it.each([
    ['买菜，#生活，带袋子', '买菜，带袋子'],
    ['明天下午3点开会 #工作', '开会'],
    ['  明天开会：  ', '开会'],
    ['写周报\r\n#工作', '写周报'],
  ])('%s is cut to %s', (text, title) => {
    expect(apply(text).title).toBe(title)
  })

  it('keeps the original title when asked, the fields still apply', () => {
    expect(apply('明天下午3点开会', null, true)).toMatchObject({ title: '明天下午3点开会', dueDate: '2026-12-23T15:00:00' })
  })

  it('any adopted item carries the default day, and the references move with the cuts', () => {
    const text = '#工作 读 文档'
    const details = applyRecognition(text, recognize(text, '2026-12-24', TUESDAY).items, '2026-12-24', {}, false, [{ from: 6, to: 8, label: '文档' } as never])
    expect(details).toMatchObject({ title: '读 文档', dueDate: '2026-12-24T00:00:00', titleReferences: [{ from: 2, to: 4 }] })
  })
})

describe('recognize, ranges (on a Tuesday)', () => {
  it.each([
    ['明天下午2点到4点开会', '2026-12-23T14:00:00', '2026-12-23T16:00:00', '安排 12月23日 14:00–16:00'],
    ['明天晚上10点到次日2点值班', '2026-12-23T22:00:00', '2026-12-24T02:00:00', '安排 12月23日 22:00–12月24日 02:00'],
    ['明天到后天出差', '2026-12-23T00:00:00', '2026-12-24T00:00:00', '安排 12月23日–12月24日'],
    ['明天9:00-11:30开会', '2026-12-23T09:00:00', '2026-12-23T11:30:00', '安排 12月23日 09:00–11:30'],
  ])('%s runs %s to %s', (text, startAt, endAt, label) => {
    expect(recognize(text, null, TUESDAY).items).toMatchObject([{ kind: 'schedule', startAt, endAt, label }])
  })

  it.each(['后天到明天出差', '明天下午3点到下午3点开会'])('%s ends before it starts', (text) => {
    expect(recognize(text, null, TUESDAY).issues).toEqual(['安排日期或时段无法确定，请核对'])
  })
})

describe('adoptedItems (on a Tuesday)', () => {
  it('a reminder waits for its anchor, a repeat for its schedule', () => {
    const { items } = recognize('跑步，明天下午3点 提前10分钟提醒，每天', null, TUESDAY)
    const schedule = byKind(items, 'schedule')!
    expect(schedule.confirm).toBe(true)
    expect(adoptedItems(items, null).map((i) => i.kind)).toEqual([])
    expect(adoptedItems(items, null, { [schedule.id]: true }).map((i) => i.kind)).toEqual(['schedule', 'reminder', 'repeat'])
    expect(adoptedItems(items, null, { [schedule.id]: true, [byKind(items, 'reminder')!.id]: false }).map((i) => i.kind)).toEqual(['schedule', 'repeat'])
  })
})

describe('recognize and apply never throw', () => {
  const pieces = ['明天', '下午', '3点', '到', '次日', '提醒我', '提前', '30分钟', '每周一、三', '每月31号', '#', '标签 ', '!高', '紧急：', '，', '\n', '在', '1.5', 'C#', '十十', '二十五点', '：', '9:99', '周', '月底', '　', '😀', '。']
  let seed = 7
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31
  it('on 500 random texts from the vocabulary, and on a huge one', () => {
    for (let i = 0; i < 500; i++) {
      const text = Array.from({ length: 1 + Math.floor(random() * 12) }, () => pieces[Math.floor(random() * pieces.length)]).join('')
      const { items } = recognize(text, random() < 0.5 ? '2026-12-24' : null, TUESDAY, [{ from: 0, to: 1 }])
      expect(() => applyRecognition(text, items, null, {}, random() < 0.2, [{ from: 0, to: 1, label: text[0] } as never], [{ from: 0, to: 2, bold: true }])).not.toThrow()
    }
    expect(() => recognize('明天下午3点开会 '.repeat(20_000), null, TUESDAY)).not.toThrow()
  })
})
