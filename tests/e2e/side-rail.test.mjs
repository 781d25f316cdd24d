// The main panel's tab strip in the real program, signed in against the account service stand-in:
// the side rail beside the panel with its note and list tabs, the system menu, the top rail above the
// panel, and the collapsed strip with its message badge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, click, startSignedIn, visible } from './account-fixture.mjs';
import { onDocking } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-side-rail-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000041'));
  await addTodo(page, '写周报');
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && r.value.todos.some((t) => t.title === '写周报'))`), 'the to-do saved');
}, { timeout: 180000 });

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const railKeys = () => page.evaluate(`[...document.querySelectorAll('[data-rail] [data-rail-tab]')].map((e) => e.dataset.railTab)`);
const labels = () => page.evaluate(`[...document.querySelectorAll('[data-rail-tabs] .rail-tab__label')].map((e) => e.textContent.trim())`);

// Changes the stored settings (and notes) and starts the program again on them.
async function restartWith(change) {
  const stored = await page.invoke('load_snapshot', {});
  assert.equal(stored.ok, true);
  change(stored.value);
  assert.equal((await page.invoke('save_snapshot', { snapshot: stored.value })).ok, true);
  // Ended at once: an orderly quit would save the page's own copy over this one.
  await session.restart({ signal: 'SIGKILL' });
  page = await session.attach();
  await waitFor(() => visible(page, 'side-rail'), 'the tab strip after the restart', 30000);
  await sleep(300);
}

const note = (template, id, title, sortOrder, extra = {}) => ({ ...template, id, kind: 0, title, sortOrder, content: '', railPinOrder: 0, ...extra });

test('the side rail stands beside the panel with its tabs, and the system menu opens from the title bar', { timeout: 120000 }, async () => {
  await restartWith((snapshot) => {
    const todo = snapshot.categories.find((c) => c.kind === 1);
    // The new account's own first note makes way for these.
    snapshot.categories = snapshot.categories.filter((c) => c.kind !== 0);
    snapshot.categories.push(note(todo, 'n-1', '会议纪要', 1, { railPinOrder: 1 }), note(todo, 'n-2', '读书笔记摘抄', 2), note(todo, 'n-3', '灵感', 3));
    snapshot.settings.todoLists = [{ id: 'L-1', name: '工作', membershipVersion: 2 }];
    snapshot.settings.todoListRailTabs = [{ listId: 'L-1', afterNoteId: 'n-1' }];
    snapshot.settings.dockMode = 'rail';
  });
  assert.deepEqual(await railKeys(), ['todo', 'note:n-1', 'list:L-1', 'note:n-2', 'note:n-3', 'library', 'add']);
  assert.deepEqual(await labels(), ['会议纪要', '工作', '读书笔记...', '灵感']);
  // The strip is left of the panel, and the panel keeps the rest of the window.
  const sides = await page.evaluate(`(() => { const r = document.querySelector('[data-rail]').getBoundingClientRect(); const m = document.querySelector('.main-panel').getBoundingClientRect(); return { rail: r.right, main: m.left, width: m.width }; })()`);
  assert.ok(sides.rail <= sides.main + 0.5, JSON.stringify(sides));
  await page.screenshot('side-rail-expanded.png');

  await page.evaluate(`document.querySelector('[data-rail-tab="note:n-2"]').click()`);
  await waitFor(() => page.evaluate(`document.querySelector('[data-rail-tab="note:n-2"]').classList.contains('is-active')`), 'the note tab active');
  await click(page, 'system-menu-trigger');
  await waitFor(() => visible(page, 'system-menu'), 'the system menu');
  assert.equal(await page.evaluate(`document.activeElement?.dataset.testid`), 'system-menu-search');
  await sleep(200);
  await page.screenshot('side-rail-system-menu.png');
  await click(page, 'system-menu-tags');
  await waitFor(() => page.evaluate(`!!document.querySelector('.tag-manager')`), 'the tag manager');
  assert.equal(await visible(page, 'system-menu'), false);

  const box = await page.evaluate(`(() => { const r = document.querySelector('[data-rail-tab="note:n-3"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  await page.evaluate(`document.querySelector('[data-rail-tab="note:n-3"]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: ${box.x}, clientY: ${box.y} }))`);
  await waitFor(() => visible(page, 'rail-menu'), 'the tab menu');
  assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('[data-testid="rail-menu"] [role="menuitem"]')].map((e) => e.textContent.trim())`), ['重命名', '加隐私锁', '置顶', '收起到便签库', '归档', '删除']);
  await sleep(200);
  await page.screenshot('side-rail-tab-menu.png');
  await page.evaluate(`document.querySelector('[data-testid="rail-menu"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
  await waitFor(async () => !(await visible(page, 'rail-menu')), 'the tab menu to close');
});

test('the top rail stands above the panel with whole titles', { timeout: 90000 }, async () => {
  await restartWith((snapshot) => {
    snapshot.settings.dockMode = 'top-rail';
  });
  assert.deepEqual(await labels(), ['会议纪要', '工作', '读书笔记摘抄', '灵感']);
  const placed = await page.evaluate(`(() => { const r = document.querySelector('[data-rail]').getBoundingClientRect(); const m = document.querySelector('.main-panel').getBoundingClientRect(); return r.bottom <= m.top + 0.5; })()`);
  assert.equal(placed, true);
  await page.screenshot('side-rail-top-rail.png');
});

test('the collapsed strip shows the pending reminders on the to-do tab', { timeout: 90000 }, async () => {
  await restartWith((snapshot) => {
    const todo = snapshot.todos[0];
    snapshot.settings.dockMode = 'rail';
    snapshot.settings.isCollapsed = false;
    snapshot.settings.isAutoSideCollapseEnabled = true;
    const at = '2026-01-01T09:00:00';
    snapshot.settings.reminderMessages = [{ id: `${todo.id}|base|${new Date(at).getTime()}`, todoId: todo.id, kind: 'base', scheduledAt: at, firedAt: at, status: 'pending', sourceReminderId: null, stepId: null }];
  });
  // Docked at the right edge, the panel collapses to its strip once the pointer leaves it.
  await waitFor(() => onDocking(page, 'docking !== null'), 'the docking controller');
  await session.x('xdotool', ['mousemove', '900', '300']);
  await onDocking(page, 'docking.resetLayout().then(() => true)');
  await session.x('xdotool', ['mousemove', '40', '300']);
  await waitFor(() => page.evaluate(`document.querySelector('.window-root').classList.contains('panel-collapsed')`), 'the collapsed strip', 10000);
  await sleep(600);
  const badge = await page.evaluate(`document.querySelector('[data-rail-tab="todo"] [data-testid="message-count-badge"]')?.textContent.trim() ?? null`);
  await page.screenshot('side-rail-collapsed.png');
  assert.equal(await page.evaluate(`document.querySelector('.window-root').classList.contains('panel-collapsed')`), true);
  assert.equal(badge, '1', 'the badge on the to-do tab');
  assert.equal(await page.evaluate(`document.querySelector('[data-rail]').dataset.tooltipDisabled`), 'true');
});

test('the strip takes the colours of the dark theme', { timeout: 90000 }, async () => {
  await restartWith((snapshot) => {
    snapshot.settings.isCollapsed = false;
    snapshot.settings.themeId = 'dark-heal';
  });
  await waitFor(() => page.evaluate(`document.documentElement.dataset.theme === 'dark-heal'`), 'the dark theme');
  const colours = await page.evaluate(`(() => { const s = getComputedStyle(document.querySelector('[data-rail-tab="note:n-3"]')); return [s.backgroundColor, s.color]; })()`);
  assert.notDeepEqual(colours, ['rgb(255, 255, 255)', 'rgb(0, 0, 0)']);
  await page.screenshot('side-rail-dark.png');
});
