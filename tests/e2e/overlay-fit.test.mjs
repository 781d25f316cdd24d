// The overlay fitting in the real main window, which has the layout: dialogs and popovers placed on the
// page are fitted into the visible panel by the page's own pass, one per frame.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, startSignedIn } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-fit-'));
const accounts = new AccountFixture(root);
let page;
before(async () => {
  ({ page } = await startSignedIn(accounts, root, '13800000082'));
});
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// Runs `body` in the page after the pass of the next frames has settled.
const frames = `() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r))))`;
const settled = (body) => page.evaluate(`(async () => { const frames = ${frames}; await frames(); ${body} })()`);
const passes = () => page.evaluate(`performance.getEntriesByName('overlay-fit-pass', 'mark').at(-1)?.detail?.passes ?? 0`);
// Places the fixture's markup at the end of the body (or into `parent`), sizes the panel, answers nothing.
const arrange = (html, panelStyle = '', parent = 'document.body', inert = false) =>
  page.evaluate(`(() => {
    document.querySelectorAll('[data-e2e-fit]').forEach((e) => e.remove());
    const panel = document.querySelector('.window-root .main-panel');
    panel.toggleAttribute('inert', ${inert});
    panel.style.cssText = ${JSON.stringify(panelStyle)};
    const holder = document.createElement('div');
    holder.setAttribute('data-e2e-fit', '');
    holder.innerHTML = ${JSON.stringify(html)};
    (${parent}).appendChild(holder);
  })()`);
const rectOf = (selector) => `(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; })()`;

const card = (own) => `<div class="dialog-backdrop" style="position: fixed; inset: 0"><section class="card" style="width: 900px; max-width: ${own}px; height: 100px">x</section></div>`;
const CARD = card(480);

test('a card of 480 px gets the width of a narrower panel; one of its own width keeps it in a wider one', { timeout: 240000 }, async () => {
  const viewport = await page.evaluate(`({ w: window.innerWidth, h: window.innerHeight })`);
  assert.ok(viewport.w >= 420, `the window is ${viewport.w} px wide`);
  await arrange(CARD, 'flex: none; width: 300px');
  const narrow = await settled(`const panel = document.querySelector('.main-panel').getBoundingClientRect(); const card = ${rectOf('[data-e2e-fit] .card')};
    const backdrop = ${rectOf('[data-e2e-fit] .dialog-backdrop')};
    return { panel: panel.width, card, backdrop, marked: document.querySelector('[data-e2e-fit] .card').hasAttribute('data-adaptive-dialog') };`);
  assert.equal(narrow.panel, 300);
  assert.equal(narrow.card.width, 300);
  assert.equal(narrow.backdrop.width, 300);
  assert.ok(narrow.marked);
  await page.screenshot('overlay-fit-narrow.png');
  // The window is narrower than 480 px: a card whose own limit is 360 px stands for it.
  await arrange(card(360), 'flex: none; width: 400px');
  assert.deepEqual(await settled(`return [${rectOf('[data-e2e-fit] .card')}.width, document.querySelector('[data-e2e-fit] .card').style.maxWidth];`), [360, 'min(400px, 360px)']);
});

test('a hidden or zero-size panel leaves the viewport as the bounds', { timeout: 60000 }, async () => {
  for (const style of ['visibility: hidden', 'flex: none; width: 0px; min-width: 0px; border: 0; padding: 0']) {
    await arrange(CARD, style);
    const fitted = await settled(`return { w: window.visualViewport ? visualViewport.width : innerWidth, backdrop: ${rectOf('[data-e2e-fit] .dialog-backdrop')} };`);
    assert.equal(fitted.backdrop.left, 0, style);
    assert.equal(fitted.backdrop.width, fitted.w, style);
  }
});

test('a backdrop that is not fixed stays where it is while its card is limited to its content', { timeout: 60000 }, async () => {
  await arrange(`<div class="dialog-backdrop" style="position: absolute; left: 10px; top: 60px; width: 200px; height: 150px; padding: 10px; box-sizing: border-box"><section class="card" style="width: 480px; height: 40px">x</section></div>`);
  const fitted = await settled(`const b = document.querySelector('[data-e2e-fit] .dialog-backdrop'); return { left: b.style.left, width: b.style.width, card: ${rectOf('[data-e2e-fit] .card')} };`);
  assert.deepEqual([fitted.left, fitted.width], ['10px', '200px']);
  assert.equal(fitted.card.width, 180);
});

// A clipping box inside the panel with a popover 100 px wide placed `left` px into it; without the
// popups' opening animation, whose scaling the measured rectangle would include.
const clipped = (left, extra = '') =>
  `<div class="clip" style="position: fixed; left: 40px; top: 120px; width: 200px; height: 200px; overflow: hidden"><div class="popup" ${extra} style="position: absolute; left: ${left}px; top: 20px; width: 100px; height: 50px; animation: none; transition: none">menu</div></div>`;

test('a popover half outside a clipping box comes back 6 px inside it; one 0.4 px out is not moved', { timeout: 60000 }, async () => {
  await arrange(clipped(150));
  const moved = await settled(`return { clip: ${rectOf('[data-e2e-fit] .clip')}, popup: ${rectOf('[data-e2e-fit] .popup')}, style: document.querySelector('[data-e2e-fit] .popup').style.right };`);
  assert.equal(moved.popup.right, moved.clip.right - 6);
  assert.equal(moved.style, 'auto');
  // 200 − 6 − 100 = 94 fits; 94.4 is 0.4 px past the bound.
  await arrange(clipped(94.4));
  const kept = await settled(`return document.querySelector('[data-e2e-fit] .popup').style.left;`);
  assert.equal(kept, '94.4px');
});

test('an inert panel and a popover that places itself are left alone', { timeout: 60000 }, async () => {
  await arrange(clipped(150, 'data-overlay-layout-owned'));
  assert.deepEqual(await settled(`const p = document.querySelector('[data-e2e-fit] .popup'); return [p.style.left, p.hasAttribute('data-adaptive-overlay')];`), ['150px', false]);
  await arrange(clipped(150), '', `document.querySelector('.main-panel__body')`, true);
  const inert = await settled(`const p = document.querySelector('[data-e2e-fit] .popup'); return [p.style.left, p.hasAttribute('data-adaptive-overlay')];`);
  await page.evaluate(`document.querySelector('.window-root .main-panel').removeAttribute('inert')`);
  assert.deepEqual(inert, ['150px', false]);
});

test('a hundred changes in one frame make one pass, and a pass over fitted overlays writes nothing', { timeout: 60000 }, async () => {
  await arrange(CARD + clipped(150), 'flex: none; width: 300px');
  await settled('return null;');
  // Waits for a quiet page: two frames without a pass.
  await waitFor(async () => {
    const before = await passes();
    await settled('return null;');
    return (await passes()) === before;
  }, 'a quiet page');
  const result = await page.evaluate(`(async () => {
    const frames = ${frames};
    const start = performance.getEntriesByName('overlay-fit-pass', 'mark').at(-1).detail.passes;
    const styles = [];
    const watch = new MutationObserver((records) => styles.push(...records.filter((r) => r.attributeName === 'style' || r.attributeName?.startsWith('data-adaptive')).map((r) => r.target.className)));
    document.querySelectorAll('[data-adaptive-overlay]').forEach((e) => watch.observe(e, { attributes: true }));
    const box = document.querySelector('[data-e2e-fit]');
    for (let i = 0; i < 100; i += 1) box.appendChild(document.createElement('span'));
    const all = [];
    const spy = new MutationObserver((records) => all.push(...records.map((r) => r.type + ':' + (r.target.className || r.target.nodeName) + ':' + (r.attributeName || ''))));
    spy.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    await frames();
    watch.disconnect();
    spy.disconnect();
    return { all: all.slice(0, 20), passes: performance.getEntriesByName('overlay-fit-pass', 'mark').at(-1).detail.passes - start, styles };
  })()`);
  assert.equal(result.passes, 1, JSON.stringify(result.all));
  assert.deepEqual(result.styles, []);
  await arrange('', '');
});
