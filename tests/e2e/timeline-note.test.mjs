// The timeline note and the find bar in the program's page, signed in against the account service
// stand-in: records typed with real input events (one bold, one with a reminder), a record's time
// edited, one archived and restored, an archive rule saved; find in a rich note whose headings are
// folded; after a restart everything is as it was left. Screenshots of each layout and of the find bar.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, js, mouseClicks, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-timeline-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const COMPOSER = `document.querySelector('.timeline-composer .ProseMirror')`;
const insertText = (page, text) => page.client.Input.insertText({ text });
async function press(page, key, { code = key, keyCode = 0, modifiers = 0 } = {}) {
  for (const type of ['rawKeyDown', 'keyUp']) await page.client.Input.dispatchKeyEvent({ type, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers });
}
const enter = (page, modifiers = 0) => press(page, 'Enter', { keyCode: 13, modifiers });

// The mounted component of a name, found in the page's component tree.
const component = (name) => `(() => {
  const seen = new Set();
  const visit = (vnode) => {
    if (!vnode || typeof vnode !== 'object' || seen.has(vnode)) return null;
    seen.add(vnode);
    if (vnode.component) return vnode.component.type.__name === ${js(name)} ? vnode.component : visit(vnode.component.subTree);
    if (Array.isArray(vnode.children)) for (const child of vnode.children) { const found = visit(child); if (found) return found; }
    return null;
  };
  return visit(document.querySelector('#app')._vnode);
})()`;

async function clickElement(page, selector) {
  const box = await waitFor(
    () => page.evaluate(`(() => { const e = document.querySelector(${js(selector)}); if (!e) return null; e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect(); return r.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null; })()`),
    selector,
  );
  await mouseClicks(page, box);
}
// Buttons are found by their text: the data attribute marks the one to press.
async function clickButton(page, within, text) {
  await waitFor(
    () => page.evaluate(`(() => { const b = [...document.querySelectorAll(${js(`${within} button`)})].find((e) => e.textContent.trim() === ${js(text)}); if (!b) return false; document.querySelectorAll('[data-e2e-target]').forEach((e) => e.removeAttribute('data-e2e-target')); b.setAttribute('data-e2e-target', ''); return true; })()`),
    `the button ${text}`,
  );
  await clickElement(page, '[data-e2e-target]');
}
const entries = (page, noteId) =>
  page.evaluate(`(() => { const c = ${STORE}.snapshot.categories.find((n) => n.id === ${js(noteId)}).content; return JSON.parse(c.slice(c.indexOf(':') + 1)).entries; })()`);
const stored = (page, noteId) => page.evaluate(`${STORE}.snapshot.categories.find((n) => n.id === ${js(noteId)}).content`);
const saved = async (page) => assert.equal(await page.evaluate(`(async () => { await ${STORE}.saveNow(true); return ${STORE}.lastError; })()`), '');

async function addRecord(page, text, { bold = false, remind = false } = {}) {
  await clickElement(page, '.timeline-composer .ProseMirror');
  await waitFor(() => page.evaluate(`${COMPOSER}.editor.isFocused`), 'the composer focused');
  if (bold) await press(page, 'b', { code: 'KeyB', keyCode: 66, modifiers: 2 });
  await insertText(page, text);
  if (remind) {
    await clickElement(page, 'input[aria-label="是否提醒"]');
    await clickButton(page, '.timeline-composer', '保存记录');
  } else await enter(page);
}

test('a timeline note: records typed, a time edited, one archived and restored, a rule saved, all kept across a restart', { timeout: 300000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000045');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  // Made through the rail's add button and its dialog, as a user does.
  await clickElement(page, '[data-testid="rail-add"]');
  await waitFor(() => visible(page, 'new-note-name'), 'the new-note dialog');
  await page.evaluate(`(() => { const field = document.querySelector('[data-testid="new-note-name"]'); field.focus(); field.select(); return true; })()`);
  await insertText(page, '工作日志');
  await clickElement(page, '[data-testid="new-note-kind-timeline"]');
  await page.screenshot('new-note-dialog.png');
  await clickElement(page, '[data-testid="library-dialog-accept"]');
  const noteId = await waitFor(() => page.evaluate(`${STORE}.snapshot.categories.find((c) => c.title === '工作日志')?.id ?? null`), 'the timeline note made');
  await waitFor(() => page.evaluate(`!!${COMPOSER}?.editor`), 'the composer');
  await addRecord(page, '早会记录');
  await waitFor(async () => (await entries(page, noteId)).length === 1, 'the first record');
  await addRecord(page, '加粗的记录', { bold: true });
  await waitFor(async () => (await entries(page, noteId)).length === 2, 'the formatted record');
  await addRecord(page, '下午提醒', { remind: true });
  await waitFor(async () => (await entries(page, noteId)).length === 3, 'the reminded record');
  let list = await entries(page, noteId);
  const byText = (text) => list.find((e) => e.text === text);
  assert.match(byText('加粗的记录').richContent, /"type":"bold"/);
  assert.ok(byText('下午提醒').remindAt, 'the reminder stored');
  assert.equal(byText('早会记录').richContent, undefined);
  await page.screenshot('timeline-grouped.png');

  // The first record's time, edited in its card (the picker's own field is tested in its suite).
  const first = byText('早会记录');
  await clickElement(page, `[data-entry-id="${first.id}"]`);
  await press(page, 'Enter', { keyCode: 13 });
  await waitFor(() => page.evaluate(`!!document.querySelector('.timeline-edit-card')`), 'the edit card');
  // Another minute than its own: a time left in the record's minute keeps the record's exact time.
  const earlier = first.createdAt.slice(0, 11) + (first.createdAt.slice(11, 16) === '06:30' ? '05:30' : '06:30');
  await page.evaluate(`(${component('TimelineNoteEditor')}).exposed.editing.value.time = ${js(earlier)}`);
  await page.screenshot('timeline-edit-card.png');
  await clickButton(page, '.timeline-edit-actions', '保存');
  await waitFor(async () => (await entries(page, noteId)).find((e) => e.id === first.id).createdAt === earlier, 'the edited time');

  // Archived from its card with the confirmation, then restored.
  const archived = byText('下午提醒');
  // A card shows its buttons while it holds the focus.
  await page.evaluate(`(() => { const card = document.querySelector('[data-entry-id="${archived.id}"]'); card.scrollIntoView({ block: 'center' }); card.focus(); })()`);
  await clickButton(page, `[data-entry-id="${archived.id}"] .timeline-record-actions`, '归档');
  await clickElement(page, '[data-confirm-accept]');
  await waitFor(async () => !!(await entries(page, noteId)).find((e) => e.id === archived.id).archivedAt, 'the record archived');
  assert.equal(await page.evaluate(`!!document.querySelector('[data-entry-id="${archived.id}"]')`), false);
  assert.equal(await page.evaluate(`${STORE}.restoreTimelineEntry(${js(noteId)}, ${js(archived.id)})`), true);
  await waitFor(() => page.evaluate(`!!document.querySelector('[data-entry-id="${archived.id}"]')`), 'the restored record shown');

  // The archive rule.
  await clickButton(page, '.timeline-toolbar', '自动归档规则配置');
  await clickElement(page, '[aria-label="时间轴自动归档"] input[aria-label="自动归档"]');
  await page.screenshot('timeline-archive-rule.png');
  await clickButton(page, '[aria-label="时间轴自动归档"]', '保存');
  await waitFor(() => page.evaluate(`${STORE}.settings.timelineArchiveById?.[${js(noteId)}]?.enabled === true`), 'the rule stored');

  // The other layouts.
  await clickButton(page, '.timeline-toolbar', '平铺');
  await waitFor(() => page.evaluate(`!!document.querySelector('.timeline-note-editor.is-flat')`), 'the flat list');
  await page.screenshot('timeline-flat.png');
  await clickButton(page, '.timeline-toolbar', '按日分组');
  await clickButton(page, '.timeline-toolbar', '从今天开始');
  await page.screenshot('timeline-starts-at-today.png');

  await saved(page);
  const before = await stored(page, noteId);
  const rule = JSON.parse(await page.evaluate(`JSON.stringify(${STORE}.settings.timelineArchiveById[${js(noteId)}])`));
  await session.restart();
  page = await session.attach();
  await waitFor(() => page.evaluate(`!!${COMPOSER}?.editor`), 'the composer after the restart', 60000);
  assert.equal(await stored(page, noteId), before);
  assert.deepEqual(JSON.parse(await page.evaluate(`JSON.stringify(${STORE}.settings.timelineArchiveById[${js(noteId)}])`)), rule);
  assert.equal(await page.evaluate(`${STORE}.settings.timelineViewById[${js(noteId)}].order`), 'asc');
  assert.equal(await page.evaluate(`document.querySelectorAll('.timeline-record').length`), 3);
  await page.screenshot('timeline-restarted.png');

  // Find in a rich note with its headings folded.
  const richId = await page.evaluate(`${STORE}.addNoteCategory('查找测试').id`);
  const SURFACE = `document.querySelector('.note-document-editor .ProseMirror')`;
  await waitFor(() => page.evaluate(`!!${SURFACE}?.editor`), 'the rich editor');
  await page.evaluate(`${SURFACE}.editor.commands.setContent({ type: 'doc', content: [
    { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: '第一节' }] },
    { type: 'paragraph', content: [{ type: 'text', text: '苹果 和 香蕉' }] },
    { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: '第二节' }] },
    { type: 'paragraph', content: [{ type: 'text', text: '更多的苹果' }] },
    { type: 'paragraph', content: [{ type: 'text', text: '苹' }] },
    { type: 'paragraph', content: [{ type: 'text', text: '果不算' }] },
  ] }, { emitUpdate: true })`);
  await saved(page);
  // Both sections folded with their own buttons.
  for (let i = 0; i < 2; i++) await clickElement(page, `.note-document-editor h2:nth-of-type(${i + 1}) .note-heading-fold`);
  await waitFor(() => page.evaluate(`document.querySelectorAll('.note-document-editor .note-heading-hidden').length >= 3`), 'the folded sections');
  const content = await stored(page, richId);
  await page.evaluate(`document.querySelector('.note-document').dispatchEvent(new CustomEvent('note-find')), true`);
  await waitFor(() => page.evaluate(`document.activeElement?.getAttribute('aria-label') === '查找当前便签'`), 'the find field focused');
  await insertText(page, '苹果');
  const count = () => page.evaluate(`document.querySelector('.note-find-count').textContent`);
  await waitFor(async () => (await count()) === '1/2', 'two matches, the split one not counted');
  await enter(page);
  await waitFor(async () => (await count()) === '2/2', 'the second match current');
  await waitFor(() => page.evaluate(`(() => { const p = [...document.querySelectorAll('.note-document-editor p')].find((e) => e.textContent === '更多的苹果'); return !!p && !p.closest('.note-heading-hidden') && p.getBoundingClientRect().height > 0; })()`), 'the folded section opened');
  await enter(page, 8);
  await waitFor(async () => (await count()) === '1/2', 'Shift+Enter back to the first');
  await page.screenshot('note-find.png');
  await press(page, 'Escape', { keyCode: 27 });
  await waitFor(() => page.evaluate(`!document.querySelector('.note-find') && !document.querySelector('.note-find-box') && !(globalThis.CSS?.highlights?.has?.('note-find'))`), 'the find bar and its highlights gone');
  await saved(page);
  assert.equal(await stored(page, richId), content);

  await session.restart();
  page = await session.attach();
  await waitFor(() => page.evaluate(`!!${SURFACE}?.editor`), 'the rich editor after the restart', 60000);
  assert.equal(await stored(page, richId), content);
  assert.equal(await stored(page, noteId), before);
});
