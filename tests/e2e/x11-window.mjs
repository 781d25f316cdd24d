// Helpers of the window-system tests: a window's XShape rectangles and a page command that must succeed.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { buildDir, waitFor } from './harness.mjs';

// The bounding rectangles as [x, y, width, height] lists, or null for an unshaped window.
export async function windowShape(session, windowId) {
  const out = await session.x(join(buildDir, 'tests', 'x11_shape_rectangles'), [windowId]);
  if (out.trim() === 'unshaped') return null;
  return out.split('\n').filter(Boolean).map((line) => line.split(',').map(Number));
}

// Where X has a window (the outer corner on screen, the client size) and whether it is mapped.
export async function windowGeometry(session, windowId) {
  const info = await session.x('xwininfo', ['-id', windowId]);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    left: field('Absolute upper-left X'),
    top: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
    mapState: /Map State:\s+(\w+)/.exec(info)[1],
  };
}

// The root window's _NET_WORKAREA as edges.
export async function workArea(session) {
  const text = await session.x('xprop', ['-root', '_NET_WORKAREA']);
  const [left, top, width, height] = text.split('=')[1].split(',').map((v) => Number(v.trim()));
  return { left, top, right: left + width, bottom: top + height };
}

export async function invokeOk(page, command, args) {
  const answer = await page.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// The docking controller the root provides, found in the page's component tree; `expression` sees it
// as `docking`.
const dockingHandle = `(() => {
  const visit = (instance) => {
    if (!instance) return null;
    for (const key of Object.getOwnPropertySymbols(instance.provides ?? {}))
      if (key.description === 'docking' && Object.hasOwn(instance.provides, key)) return instance.provides[key].value;
    return walk(instance.subTree);
  };
  const walk = (vnode) => {
    if (!vnode) return null;
    if (vnode.component) return visit(vnode.component);
    if (Array.isArray(vnode.children)) for (const child of vnode.children) { const found = walk(child); if (found) return found; }
    return null;
  };
  return visit(document.querySelector('#app')._vnode.component);
})()`;


export const onDocking = (page, expression) => page.evaluate(`(async () => { const docking = ${dockingHandle}; return ${expression}; })()`);

// Our client window whose title is exactly `name` (openbox puts a frame around it), or null.
export async function windowByTitle(session, name) {
  const tree = await session.x('xwininfo', ['-root', '-tree']);
  const line = tree.split('\n').find((l) => l.includes(`"${name}": (`) && /0x[0-9a-f]+/.test(l));
  return line ? line.trim().split(/\s+/)[0] : null;
}

// The panel's X window once it is mapped (the signed-in surface gets a window of its own).
export const shownMainWindow = (session) =>
  waitFor(async () => {
    const id = await session.windowId('Quorvelle');
    return (await windowGeometry(session, id).catch(() => ({}))).mapState === 'IsViewable' ? id : null;
  }, 'the panel to be shown');
