import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'

const startWindowResize = vi.fn(async (_direction: string) => true)
vi.mock('../../shell/native-commands', () => ({ startWindowResize: (direction: string) => startWindowResize(direction) }))
const { default: PanelResizeEdges } = await import('./PanelResizeEdges.vue')

afterEach(() => startWindowResize.mockReset())

describe('the panel resize edges', () => {
  it.each([
    ['rail', ['west', 'south', 'southwest']],
    ['right-hidden', ['west', 'south', 'southwest']],
    ['left-rail', ['east', 'south', 'southeast']],
    ['top-rail', ['south', 'west', 'east']],
  ])('a %s panel is resized from the edges facing the screen', (dockMode, edges) => {
    const w = mount(PanelResizeEdges, { props: { dockMode } })
    expect(w.findAll('.panel-resize-edge').map((e) => e.attributes('data-testid')!.replace('panel-resize-', ''))).toEqual(edges)
  })

  it('starts the native resize from the pressed edge with the left button only, and reports a failure', async () => {
    const w = mount(PanelResizeEdges, { props: { dockMode: 'rail' } })
    await w.get('[data-testid="panel-resize-west"]').trigger('pointerdown', { button: 2 })
    expect(startWindowResize).not.toHaveBeenCalled()
    await w.get('[data-testid="panel-resize-southwest"]').trigger('pointerdown', { button: 0 })
    expect(startWindowResize).toHaveBeenCalledWith('SouthWest')
    startWindowResize.mockRejectedValueOnce(new Error('正在调整主面板大小'))
    await w.get('[data-testid="panel-resize-south"]').trigger('pointerdown', { button: 0 })
    await flushPromises()
    expect(w.emitted('failed')).toEqual([['正在调整主面板大小']])
  })
})
