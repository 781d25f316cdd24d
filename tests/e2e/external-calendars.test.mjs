// External calendar subscriptions on the real program against the stand-in, which serves the feed: preview,
// add and list a subscription, change the feed, refresh and finish; after a restart the source and its
// new text are still there, the address is stored sealed and is nowhere in the database file in the clear.
// The sources' page comes later, so the commands are called as that page will call them.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-external-calendars-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const feed = (title) => `BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//e2e\r\nBEGIN:VEVENT\r\nUID:e2e-1\r\nDTSTART;VALUE=DATE:20280101\r\nSUMMARY:${title}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n`;

test('a subscription is previewed, added, refreshed and kept sealed across a restart', { timeout: 300000 }, async () => {
  const state = join(root, 'account-service');
  let { session, page } = await startSignedIn(accounts, root, '13700002222');
  const endpoint = JSON.parse(readFileSync(join(state, 'endpoint.json'), 'utf8'));
  // The test authority's certificate names 127.0.0.1; the subscription client resolves nothing itself.
  const url = `https://127.0.0.1:${endpoint.port}/calendar/feed.ics`;
  writeFileSync(join(state, 'feed.ics'), feed('元旦'));

  const call = async (command, args) => {
    const reply = await page.invoke(command, args);
    assert.ok(reply.ok, JSON.stringify(reply));
    return reply.value;
  };
  const scope = await call('account_data_scope');
  const act = (action) => call('external_calendar_action', { scope, action });
  const preview = await act({ kind: 'download', url: `  ${url}#preview ` });
  assert.equal(preview, feed('元旦'));
  assert.equal(await act({ kind: 'add', name: '节日订阅', color: '#aBc123', url, content: preview, warningCount: 0, eventCount: 1 }), null);
  const [source] = await act({ kind: 'list' });
  assert.deepEqual({ ...source, updatedAt: typeof source.updatedAt }, {
    id: source.id, name: '节日订阅', color: '#aBc123', kind: 'subscription', updatedAt: 'string', warningCount: 0,
    lastError: null, visible: true, provider: null, eventCount: 1, syncing: false,
  });

  writeFileSync(join(state, 'feed.ics'), feed('元旦假期'));
  const round = await act({ kind: 'refresh', id: source.id, automatic: false });
  assert.equal(round.content, feed('元旦假期'));
  assert.equal(await act({ kind: 'finish', id: source.id, ticket: round.ticket, content: round.content, warningCount: 0, eventCount: 1 }), true);

  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the restart', 30000);
  const after = await act({ kind: 'list' });
  assert.equal(after.length, 1);
  assert.equal(after[0].id, source.id);
  assert.deepEqual(await act({ kind: 'details', id: source.id }), { url });
  // Not modified now: the server's tag of the accepted text was kept.
  assert.equal(await act({ kind: 'refresh', id: source.id, automatic: false }), null);
  await session.stop();

  const home = join(root, 'data', 'Quorvelle');
  const [profile] = readdirSync(join(home, 'profiles')).filter((name) => /^[0-9a-f]{64}$/.test(name));
  const folder = join(home, 'profiles', profile);
  const bytes = readdirSync(folder).filter((name) => name.startsWith('tivelark.db')).map((name) => readFileSync(join(folder, name)).toString('latin1')).join('');
  assert.ok(bytes.includes('quorvelle-private-v1:'));
  assert.ok(!bytes.includes('calendar/feed.ics'), 'the address is in the database in the clear');
  assert.ok(bytes.includes('SUMMARY:'), 'the calendar text is stored');
});
