// The quick-add and to-do editor windows used as a person would, signed in against the account service
// stand-in: a sentence typed into quick add becomes a timed to-do in the panel; a double click opens the
// editor beside the panel, a title edited there shows in the panel at once, survives a restart, and the
// editor's close button gives the focus back to the panel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, clickEditorClose, js, openEditorWindow, pressEnter, startSignedIn, todoTitles, visible, appStore as store } from './account-fixture.mjs';
import { shownMainWindow, windowByTitle, windowGeometry, workArea } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-todo-windows-'));
const accounts = new AccountFixture(root);
let session;
let page;
let mainId;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000071'));
  mainId = await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const findWindow = (name) => windowByTitle(session, name);

const mapState = async (id) => (await windowGeometry(session, id)).mapState;
const activeWindow = async () => Number(/0x[0-9a-f]+/.exec(await session.x('xprop', ['-root', '_NET_ACTIVE_WINDOW']))[0]);


const tomorrowDay = () =>
  page.evaluate(`(() => { const d = new Date(); d.setDate(d.getDate() + 1); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); })()`);

test('a sentence typed into quick add becomes a timed to-do in the panel and the window hides', { timeout: 120000 }, async () => {
  await session.x('xdotool', ['key', 'ctrl+shift+Return']);
  const id = await waitFor(() => findWindow('快速添加待办'), 'the quick-add window');
  await waitFor(async () => (await mapState(id)) === 'IsViewable', 'the quick-add window mapped');
  const quick = await session.attach((url) => url.includes('quick-add=1'), `!!document.querySelector('[data-testid="quick-add-input"]')`);
  // The text goes wherever the focus is: the window must have put it into its field.
  await waitFor(() => quick.evaluate(`document.hasFocus() && !!document.activeElement?.closest('[data-testid="quick-add-input"]')`), 'the field focused');
  await quick.client.Input.insertText({ text: '明天9点开会' });
  await waitFor(() => quick.evaluate(`document.querySelector('[data-testid="quick-add-preview"]')?.textContent === '将创建开会明天 09:00'`), 'the recognised preview');
  await sleep(500);
  await session.screenshotRoot('todo-windows-quick-add.png');

  await pressEnter(quick);
  const tomorrow = await tomorrowDay();
  const added = await waitFor(
    () => page.evaluate(store(`app.snapshot.todos.filter((t) => t.title === '开会' && !t.deletedAt).map((t) => ({ dueDate: t.dueDate, timed: t.scheduleHasTime }))`)).then((found) => (found.length ? found : null)),
    'the to-do 开会 in the panel',
  );
  assert.deepEqual(added, [{ dueDate: `${tomorrow}T09:00:00`, timed: true }]);
  await waitFor(async () => (await mapState(id)) !== 'IsViewable', 'the quick-add window hidden');
  assert.equal(await findWindow('快速添加待办'), id, 'hidden, not destroyed');
  // Saved, not only shown: the stored snapshot has it too.
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (r.value.todos ?? []).some((t) => t.title === '开会' && t.dueDate === ${js(`${tomorrow}T09:00:00`)}))`), 'the to-do saved');
});

test('a double click opens the editor beside the panel; a title edited there stays after a restart', { timeout: 180000 }, async () => {
  await addTodo(page, '整理发票');
  // The panel near the left edge: the editor does not fit on its left, so it opens on its right. (From the
  // panel's first place, in the middle, neither side has room and the editor is only kept on the screen.)
  await session.x('xdotool', ['windowmove', mainId, '20', '60']);
  await waitFor(async () => (await windowGeometry(session, mainId)).left === 20, 'the panel near the left edge');
  const editor = await openEditorWindow(session, page, '整理发票');
  assert.equal(await visible(page, 'editor-fallback'), false, 'no editor inside the panel as well');

  const id = await waitFor(() => findWindow('编辑待办'), 'the editor window');
  const shown = await waitFor(async () => {
    const g = await windowGeometry(session, id);
    return g.mapState === 'IsViewable' ? g : null;
  }, 'the editor mapped');
  const panel = await windowGeometry(session, mainId);
  const area = await workArea(session);
  const where = JSON.stringify({ shown, panel, area });
  assert.equal(shown.left, panel.left + panel.width, `on the panel's right edge: ${where}`);
  const clampedTop = Math.min(Math.max(panel.top, area.top), area.bottom - shown.height);
  assert.equal(shown.top, clampedTop, `tops equal, or kept inside the work area: ${where}`);
  assert.ok(shown.left >= area.left && shown.left + shown.width <= area.right, `inside the work area: ${where}`);

  // The set date reads like the other values of the field chips, not fainter or smaller than them.
  const dateLook = await editor.evaluate(`(() => {
    const look = (e) => { const s = getComputedStyle(e); return { color: s.color, size: s.fontSize }; };
    const chip = document.querySelector('[data-property="schedule"] .todo-detail-fields__chip');
    return { text: chip.textContent.trim(), chip: look(chip), label: look(chip.querySelector('.task-schedule-label')) };
  })()`);
  assert.equal(dateLook.text, '今天');
  assert.deepEqual(dateLook.label, dateLook.chip, JSON.stringify(dateLook));

  // Select all in the title and type over it: the panel's row follows.
  await editor.evaluate(`(() => {
    const field = document.querySelector('[data-testid="editor-title"] [contenteditable="true"]');
    field.focus();
    document.execCommand('selectAll');
    return true;
  })()`);
  await editor.client.Input.insertText({ text: '整理发票并报销' });
  await waitFor(() => editor.evaluate(`document.querySelector('[data-testid="editor-title"]').textContent === '整理发票并报销'`), 'the new title in the editor');
  await waitFor(async () => (await todoTitles(page)).includes('整理发票并报销'), 'the new title in the panel');
  assert.equal((await todoTitles(page)).includes('整理发票'), false, 'the old title gone from the panel');
  await sleep(500);
  await session.screenshotRoot('todo-windows-editor.png');

  await clickEditorClose(editor);
  await waitFor(async () => (await mapState(id)) !== 'IsViewable', 'the editor hidden');
  await waitFor(async () => (await activeWindow()) === Number(mainId), 'the panel active after the close');

  // Moved to the right and low: the next open is beside it again, on its left, the top kept on the screen.
  await session.x('xdotool', ['windowmove', mainId, '780', '180']);
  await waitFor(async () => (await windowGeometry(session, mainId)).top === 180, 'the panel at the right, low');
  const again = await openEditorWindow(session, page, '整理发票并报销');
  const moved = await waitFor(async () => {
    const g = await windowGeometry(session, id);
    return g.mapState === 'IsViewable' ? g : null;
  }, 'the editor mapped again');
  const low = await windowGeometry(session, mainId);
  assert.deepEqual([moved.left + moved.width, moved.top], [low.left, Math.min(low.top, area.bottom - moved.height)], JSON.stringify({ moved, low, area }));
  assert.ok(moved.top < low.top, `clamped, not level with the panel: ${JSON.stringify({ moved, low })}`);
  await clickEditorClose(again);
  await waitFor(async () => (await mapState(id)) !== 'IsViewable', 'the editor hidden again');

  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', 30000);
  await waitFor(async () => (await todoTitles(page)).includes('整理发票并报销'), 'the new title after the restart', 30000);
  const titles = await todoTitles(page);
  assert.equal(titles.includes('整理发票'), false, `the old title not back: ${titles}`);
  assert.equal(await page.evaluate(store(`app.snapshot.todos.filter((t) => t.title === '开会').length`)), 1, 'the quick-add to-do kept');
});
