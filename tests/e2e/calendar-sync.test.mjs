// The "日历同步" page on the real program, signed in against the stand-in: an ICS subscription served by
// the stand-in is added through the page with clicks and keys and shows in the calendar window; an
// account whose sync is not available yet shows its error as text.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, fromSystemMenu, js, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-calendar-sync-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// The event lies today, so the calendar window shows it without moving.
const todayStamp = (() => { const d = new Date(); return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`; })();
const feed = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//e2e//e2e', 'BEGIN:VEVENT', 'UID:e2e-sync-1', `DTSTART;VALUE=DATE:${todayStamp}`, 'SUMMARY:元旦联欢', 'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n');
const text = (page, selector) => page.evaluate(`document.querySelector(${js(selector)})?.textContent?.trim() ?? ''`);

async function typeAt(page, selector, value) {
  await clickSelector(page, selector);
  await page.client.Input.insertText({ text: value });
}

test('a subscription added on the sync page shows in the calendar window; an account error shows as text', { timeout: 300000 }, async () => {
  const state = join(root, 'account-service');
  const { session, page } = await startSignedIn(accounts, root, '13700005555');
  const endpoint = JSON.parse(readFileSync(join(state, 'endpoint.json'), 'utf8'));
  writeFileSync(join(state, 'feed.ics'), feed);

  await fromSystemMenu(page, 'calendar-sync');
  await waitFor(() => visible(page, 'calendar-sync'), 'the sync page');
  await waitFor(async () => (await text(page, '.calendar-sync__pick h3')) === '选择要连接的日历', 'the provider choice');
  await waitFor(async () => !(await page.evaluate(`document.querySelector('.calendar-sync__pick').textContent.includes('正在读取')`)), 'the sources read', 90000);
  await page.screenshot('calendar-sync-choice.png');

  await clickSelector(page, '.calendar-sync__other summary');
  await clickSelector(page, '[data-testid="calendar-sync-subscribe"]');
  await typeAt(page, '[data-testid="calendar-sync-name"]', '节日订阅');
  await typeAt(page, '[data-testid="calendar-sync-address"]', `webcal://127.0.0.1:${endpoint.port}/calendar/feed.ics`);
  await clickSelector(page, '[data-testid="calendar-sync-submit"]');
  await waitFor(async () => (await text(page, '[data-testid="calendar-sync-state"]')) === '同步完成 · 1 项日程', 'the subscription listed', 30000);
  assert.equal(await text(page, '[data-testid="calendar-sync-status"]'), '日历同步完成。');
  assert.ok(readFileSync(join(state, 'service.log'), 'utf8').includes('feed GET 200'));
  await page.screenshot('calendar-sync-listed.png');

  // An account on a server that does not resolve: the page says what failed.
  await clickSelector(page, '[data-testid="calendar-sync-add"]');
  await clickSelector(page, '[aria-label="添加飞书日历"]');
  await typeAt(page, '[data-testid="calendar-sync-username"]', 'me@example');
  await typeAt(page, '[data-testid="calendar-sync-password"]', 'app-pass-123');
  await typeAt(page, '[data-testid="calendar-sync-address"]', 'caldav.example.test/dav/');
  await clickSelector(page, '[data-testid="calendar-sync-submit"]');
  await waitFor(async () => (await text(page, '[data-testid="calendar-sync-pending"]')).includes('同步失败'), 'the failed account', 30000);
  assert.match(await text(page, '[data-testid="calendar-sync-pending"] .calendar-sync__error'), /无法解析日历服务器地址/);
  await page.screenshot('calendar-sync-account-error.png');
  await clickSelector(page, '[data-testid="calendar-sync-drop-pending"]');
  await waitFor(async () => !(await visible(page, 'calendar-sync-pending')), 'the pending account dropped');

  // The calendar window opens from the page and reads the subscription.
  await clickSelector(page, '.calendar-sync__heading button');
  const calendar = await session.attach((url) => url.includes('calendar=1'), `!!document.querySelector('.calendar-window')`);
  // What the window reads natively, and what the grid draws of it: a read-only card on today.
  const scope = (await calendar.invoke('account_data_scope')).value;
  const read = await calendar.invoke('external_calendar_action', { scope, action: { kind: 'read' } });
  assert.ok(read.ok, JSON.stringify(read));
  assert.deepEqual(read.value.map((f) => [f.source.name, f.source.eventCount, /SUMMARY:元旦联欢/.test(f.content)]), [['节日订阅', 1, true]]);
  const card = `[...document.querySelectorAll('.calendar-day.today .calendar-card.external')].find((e) => e.textContent.includes('元旦联欢'))`;
  await waitFor(() => calendar.evaluate(`!!${card}`), 'the subscribed event as a card today', 15000);
  assert.equal(await calendar.evaluate(`${card}.getAttribute('aria-label')`), '查看外部日程：元旦联欢，节日订阅，内容只读，可标记完成');
  await sleep(300);
  await calendar.screenshot('calendar-sync-calendar-window.png');
  await session.stop();
});
