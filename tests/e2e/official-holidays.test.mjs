// Official holidays on the real program against the stand-in: after its start delay the main panel
// downloads the holiday document once, without any account header; the date panel then marks the 2028
// days off and make-up working days; a restart within three days downloads nothing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, addTodo, js, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-holidays-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// The 2028 National Day week off, with the Saturday before worked.
const days = { '2028-09-30': 'work', '2028-10-08': 'work' };
for (let d = 1; d <= 7; d += 1) days[`2028-10-0${d}`] = 'off';
days['2027-12-31'] = 'off';
const DOCUMENT = {
  kind: 'cn-official-holidays-v1',
  years: [{ year: 2028, revision: 1, publishedAt: '2027-11-10', sourceUrl: 'https://www.gov.cn/zhengce/content/2027-11/10/content_1.htm', noticeNumber: '国办发明电〔2027〕7号', days }],
};

const rowSelector = (title) => `[...document.querySelectorAll('.todo-item')].find((row) => row.querySelector('[data-testid="todo-item"]')?.textContent === ${js(title)})`;
const holidayRequests = (service) => service.log().split('\n').filter((line) => line.includes('[account-service] holidays GET'));

test('the panel downloads the holidays once after its start delay, shows them, and a restart within three days asks nothing', { timeout: 300000 }, async () => {
  const state = join(root, 'account-service');
  mkdirSync(state, { recursive: true });
  writeFileSync(join(state, 'holidays.json'), JSON.stringify(DOCUMENT));
  let { session, page, service } = await startSignedIn(accounts, root, '13700001111');

  // The start delay is 15 to 60 seconds.
  await waitFor(() => holidayRequests(service).length > 0, 'the holiday download', 70000);
  await sleep(1000);
  const requests = holidayRequests(service);
  assert.equal(requests.length, 1, requests.join('\n'));
  assert.match(requests[0], /holidays GET 200 if-none-match=- authorization=no$/);

  // The date panel of a to-do, turned to October 2028 with its month button.
  await addTodo(page, '国庆出游');
  const box = await page.evaluate(`(() => { const r = ${rowSelector('国庆出游')}.querySelector('.todo-item__main').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', x: box.x, y: box.y, button: 'right', clickCount: 1 });
  await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x: box.x, y: box.y, button: 'right', clickCount: 1 });
  await waitFor(() => visible(page, 'todo-menu'), 'the row menu');
  await page.evaluate(`document.querySelector('[data-menu-item="date"]').click()`);
  await waitFor(() => page.evaluate(`!!document.querySelector('.date-time-picker__day')`), 'the date panel');
  // Towards October 2028 from whichever month the panel opens on.
  for (let i = 0; i < 400; i += 1) {
    if (await page.evaluate(`!!document.querySelector('.calendar-day-cell[data-day="2028-10-04"]')`)) break;
    const lastShown = await page.evaluate(`[...document.querySelectorAll('.date-time-picker__day[data-day]')].map((e) => e.dataset.day).sort().at(-1)`);
    const towards = lastShown < '2028-10-04' ? '下个月' : '上个月';
    await page.evaluate(`document.querySelector('.date-time-picker button[aria-label="${towards}"]').click()`);
    await sleep(50);
  }
  const cellText = (day) => page.evaluate(`document.querySelector('.calendar-day-cell[data-day=${js(day)}]')?.textContent.replace(/\\s/g, '')`);
  assert.match(await cellText('2028-10-04'), /休$/);
  assert.match(await cellText('2028-10-08'), /班$/);
  assert.doesNotMatch(await cellText('2028-10-10'), /[休班]$/);
  await page.screenshot('official-holidays-date-panel.png');

  // Within three days of the download a restart asks the service nothing, even past the start delay.
  const before = holidayRequests(service).length;
  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the restart', 30000);
  await sleep(62000);
  assert.equal(holidayRequests(service).length, before);
});
