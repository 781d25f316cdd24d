// Which screenshot a guide line gets, the part shown, the box on it, and how the figure reads.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { GuideItem } from './content'
import { usageGuideContent } from './content'
import GuideStepImage from './GuideStepImage.vue'
import { cropAround, SCREENSHOTS, screenshotsFor, shotAlt, shotGeometry, shotNote, type Rect, type ShotRecord } from './screenshots'

const line = (label: string) => ({ label, text: '' })
const item = (title: string, entry = '某处'): GuideItem => ({ title, entry })

describe('the crop around a box', () => {
  it.each<[string, Rect, number, number, Rect]>([
    ['near the corner', [10, 10, 30, 20], 540, 420, [0, 0, 70, 60]],
    ['inside', [100, 200, 50, 30], 540, 420, [80, 180, 90, 70]],
    ['at the right and bottom edge', [520, 400, 20, 20], 540, 420, [500, 380, 40, 40]],
  ])('%s', (_, box, w, h, crop) => expect(cropAround(box, w, h)).toEqual(crop))
})

describe('the geometry in percentages', () => {
  it.each<[string, ShotRecord, ReturnType<typeof shotGeometry>]>([
    [
      'a whole image',
      { image: 'main', width: 540, height: 420, title: 't', target: 'e' },
      { frame: { maxWidth: '540px', aspectRatio: '540 / 420' }, image: { width: '100%', maxWidth: 'none', left: '0%', top: '0%' }, highlight: null },
    ],
    [
      'a crop with a box',
      { image: 'main', width: 540, height: 420, title: 't', target: 'e', crop: [90, 60, 180, 120], box: [135, 90, 45, 30] },
      {
        frame: { maxWidth: '180px', aspectRatio: '180 / 120' },
        image: { width: '300%', maxWidth: 'none', left: '-50%', top: '-50%' },
        highlight: { left: '25%', top: '25%', width: '25%', height: '25%' },
      },
    ],
  ])('%s', (_, shown, geometry) => expect(shotGeometry(shown)).toEqual(geometry))
})

describe('the screenshots of a line', () => {
  const pick = (title: string, label: string, index: number) => screenshotsFor(item(title), line(label), index).map((r) => [r.image, r.crop ?? null, r.box ?? null, r.title])

  it.each([
    ['an unmatched line shows the panel top with its label', '没有规则的条目', '某一步', 0, [['main', [0, 0, 540, 330], null, '某一步']]],
    ['quick recording, line 1', '快速录音：随手记下一段声音', '开始录音', 1, [['recording-live', null, null, '开始录音']]],
    ['quick recording, other lines', '快速录音：随手记下一段声音', '开启录音', 0, [['privacy-recording', [85, 218, 365, 85], null, '开启录音']]],
    ['quick recording, by substring', '关于快速录音', '第三步', 2, [['privacy-recording', [85, 218, 365, 85], null, '第三步']]],
    ['the board pages by line', '今天、本周、本月、待安排与清单', '待安排', 3, [['unplanned', null, null, '待安排']]],
    ['search and export', '检索与导出', '打开结果', 2, [['export-result', null, null, '打开结果']]],
    ['updates, line 0', '检查更新与再次阅读说明', '检查更新', 0, [['about', null, null, '检查更新']]],
    ['updates, other lines', '检查更新与再次阅读说明', '再次阅读说明', 1, [['menu', null, null, '再次阅读说明']]],
    ['the privacy lock crop', '隐私锁与检索、导出', '检索与导出', 1, [['privacy-recording', [85, 45, 365, 170], null, '检索与导出']]],
  ])('%s', (_, title, label, index, expected) => expect(pick(title, label, index)).toEqual(expected))

  it('uses the hand-made list of the entries item, with its own captions and box', () => {
    expect(pick('先找到常用入口', '头像菜单', 0)).toEqual([
      ['entry-toolbar', [0, 0, 230, 52], [0, 0, 45, 52], '① 点击左上角头像'],
      ['entry-avatar-menu', null, null, '② 展开的头像菜单：设置、个人资料与关闭应用'],
    ])
  })

  it.each([
    ['保留页签', ['dock-setting', 'dock-rail-collapsed']],
    ['完全隐藏', ['dock-choices']],
  ])('shows the docking item\'s line "%s" as %j', (label, images) => {
    const shots = screenshotsFor(item('左右贴边：留页签，还是完全隐藏？'), line(label), 0)
    expect(shots.map((s) => s.image)).toEqual(images)
    if (images.length === 1) expect(shots[0]!.crop).toEqual([75, 95, 545, 250])
  })

  it('gives every line of the guide a named screenshot, with any crop and box inside the image', () => {
    for (const chapter of usageGuideContent({}))
      for (const i of chapter.items)
        [...(i.steps ?? []), ...(i.choices ?? [])].forEach((l, n) => {
          for (const shot of screenshotsFor(i, l, n)) {
            const { width, height } = SCREENSHOTS[shot.image]
            expect([shot.width, shot.height]).toEqual([width, height])
            for (const rect of [shot.crop, shot.box].filter(Boolean) as Rect[]) {
              expect(rect[0] >= 0 && rect[1] >= 0 && rect[2] > 0 && rect[3] > 0, `${i.title} ${n}`).toBe(true)
              expect(rect[0] + rect[2] <= width && rect[1] + rect[3] <= height, `${i.title} ${n} ${shot.image}`).toBe(true)
            }
          }
        })
  })

  it('names 74 screenshots', () => expect(Object.keys(SCREENSHOTS)).toHaveLength(74))

  it('has a PNG of its listed size for every name, and no other file', () => {
    const folder = join(__dirname, 'screenshots')
    expect(readdirSync(folder).sort()).toEqual(Object.keys(SCREENSHOTS).map((name) => `${name}.png`).sort())
    for (const [name, { width, height }] of Object.entries(SCREENSHOTS)) {
      const bytes = readFileSync(join(folder, `${name}.png`))
      expect(bytes.subarray(1, 4).toString('latin1'), name).toBe('PNG')
      expect([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], name).toEqual([width, height])
    }
  })
})

describe('the figure', () => {
  let wrapper: VueWrapper | null = null
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
  })

  it('reads the alternative text and the caption line, noting a box', () => {
    const shown: ShotRecord = { image: 'main', width: 540, height: 420, title: '拖住上方', target: '主面板', box: [1, 1, 2, 2] }
    expect(shotAlt(item('第一次贴边'), shown)).toBe('第一次贴边：拖住上方。当前产品界面截图，入口：主面板')
    expect(shotNote(shown)).toBe('实际界面截图 · 示例内容 · 框选处为操作入口')
    expect(shotNote({ ...shown, box: undefined })).toBe('实际界面截图 · 示例内容')
  })

  it('shows the caption text in the frame when the picture does not load', async () => {
    wrapper = mount(GuideStepImage, { props: { item: item('没有规则的条目', '主面板'), line: line('某一步'), index: 0 }, attachTo: document.body })
    const img = wrapper.find('img')
    if (img.exists()) {
      expect(img.attributes('alt')).toBe('没有规则的条目：某一步。当前产品界面截图，入口：主面板')
      expect([img.attributes('width'), img.attributes('height'), img.attributes('loading'), img.attributes('decoding')]).toEqual(['540', '420', 'lazy', 'async'])
      await img.trigger('error')
      await flushPromises()
    }
    const placeholder = wrapper.get('[data-testid="guide-shot-placeholder"]')
    expect(placeholder.text()).toBe('某一步')
    expect(placeholder.attributes('aria-label')).toBe('没有规则的条目：某一步。当前产品界面截图，入口：主面板')
    expect(wrapper.get('figcaption').text()).toContain('实际界面截图 · 示例内容')
  })
})
