// A long timeline note in the program's page, signed in against the account service stand-in: 2,000
// records build only the cards near the view, yet scrolling anywhere shows built cards, find in note
// counts every record and goes to a far one, and revealing a far record brings its card into view.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, js, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-timeline-long-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const RECORDS = 2000;
const content = (() => {
  const pad = (n) => String(n).padStart(2, '0');
  const entries = [];
  for (let i = 0; i < RECORDS; i++) {
    const day = new Date(2021, 0, 1 + Math.floor(i / 10), 8 + (i % 10));
    const createdAt = `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}T${pad(day.getHours())}:00:00.000`;
    entries.push({ id: `r${i}`, text: `第 ${i} 条记录：客户反馈`, createdAt });
  }
  return 'zq-timeline-v1:' + JSON.stringify({ version: 1, entries: entries.reverse() });
})();

// Whether a card lies within the list's visible box, and how many cards the list built.
const cardInView = (id) => `(() => {
  const list = document.querySelector('.timeline-list').getBoundingClientRect();
  const card = document.querySelector('.timeline-record[data-entry-id=${js(id)}]');
  if (!card) return false;
  const box = card.getBoundingClientRect();
  return box.height > 0 && box.bottom > list.top && box.top < list.bottom;
})()`;
const cardsAtView = `(() => {
  const list = document.querySelector('.timeline-list').getBoundingClientRect();
  return [...document.querySelectorAll('.timeline-record')].filter((c) => { const b = c.getBoundingClientRect(); return b.bottom > list.top && b.top < list.bottom; }).length;
})()`;
const built = `document.querySelectorAll('.timeline-record').length`;
const frames = (page) => page.evaluate(`new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))`);

test('a timeline of 2,000 records: windowed cards, scrolling, find in note and revealing a far record', { timeout: 300000 }, async () => {
  const { page } = await startSignedIn(accounts, root, '13800000047');
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  // Made through the rail's add button and its dialog, as a user does; the records are then filled in.
  await clickSelector(page, '[data-testid="rail-add"]');
  await waitFor(() => visible(page, 'new-note-name'), 'the new-note dialog');
  await page.evaluate(`(() => { const field = document.querySelector('[data-testid="new-note-name"]'); field.focus(); field.select(); return true; })()`);
  await page.client.Input.insertText({ text: '长时间轴' });
  await clickSelector(page, '[data-testid="new-note-kind-timeline"]');
  await clickSelector(page, '[data-testid="library-dialog-accept"]');
  const noteId = await waitFor(() => page.evaluate(`${STORE}.snapshot.categories.find((c) => c.title === '长时间轴' && c.content?.startsWith('zq-timeline-v1:'))?.id ?? null`), 'the timeline note made');
  await waitFor(() => page.evaluate(`${STORE}.activeCategory?.id === ${js(noteId)} && !!document.querySelector('.timeline-list')`), 'the new note open');
  await page.evaluate(`${STORE}.updateNote(${js(content)}, ${js(noteId)}), true`);
  await waitFor(() => page.evaluate(`document.querySelectorAll('.timeline-day').length === ${RECORDS / 10 + 1}`), 'every day of the note');
  await frames(page);
  assert.ok((await page.evaluate(built)) < 200, 'only the cards near the view are built');
  assert.ok((await page.evaluate(cardsAtView)) > 0, 'the view shows cards');

  // Scrolled to the middle and to the end, the view shows built cards there.
  for (const at of [0.5, 1]) {
    await page.evaluate(`(() => { const l = document.querySelector('.timeline-list'); l.scrollTop = (l.scrollHeight - l.clientHeight) * ${at}; })()`);
    await waitFor(async () => (await frames(page)) && (await page.evaluate(cardsAtView)) > 0, `cards at ${at * 100}% of the list`);
  }
  assert.ok(await page.evaluate(cardInView('r0')), 'the oldest record is shown at the end');
  await page.screenshot('timeline-long-end.png');

  // Find in note counts every record and goes to one far from the view.
  await page.evaluate(`(async () => { const l = document.querySelector('.timeline-list'); l.scrollTop = 0; })()`);
  await frames(page);
  await page.evaluate(`document.querySelector('.note-document').dispatchEvent(new CustomEvent('note-find'))`);
  await waitFor(() => page.evaluate(`!!document.querySelector('.note-find input')`), 'the find bar');
  const search = (text) => page.evaluate(`(() => { const i = document.querySelector('.note-find input'); i.value = ${js(text)}; i.dispatchEvent(new Event('input')); })()`);
  await search('客户反馈');
  await waitFor(() => page.evaluate(`document.querySelector('.note-find-count').textContent === '1/${RECORDS}'`), 'every record found');
  await search('第 1000 条');
  await waitFor(() => page.evaluate(`document.querySelector('.note-find-count').textContent === '1/1'`), 'the far record found');
  await waitFor(async () => (await frames(page)) && page.evaluate(cardInView('r1000')), 'the found record in view');
  await page.screenshot('timeline-long-find.png');
  await page.evaluate(`document.querySelector('.note-find input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);

  // A reference to a far record reveals it.
  await page.evaluate(`${STORE}.focusTimelineRecord(${js(noteId)}, 'r1500')`);
  await waitFor(async () => (await frames(page)) && page.evaluate(cardInView('r1500')), 'the revealed record in view');
  assert.ok(await page.evaluate(`document.querySelector('.timeline-record[data-entry-id="r1500"]').classList.contains('is-reference-target')`));
  assert.ok((await page.evaluate(built)) < 300, 'still only a stretch of cards is built');
});
