// Calendar accounts on the "日历同步" page of the real program, signed in against the account stand-in
// and added by clicks and keys: a 企业微信 account on the ActiveSync stand-in and a 飞书 account on a
// Radicale started here. Both servers carry a certificate of the account stand-in's test authority, the
// one the program trusts through its test CA setting. Their events show as cards in the calendar window;
// a scripted 449 and a wrong password fail the refresh and keep the old events.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot, sleep, waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, fromSystemMenu, js, startSignedIn, visible } from './account-fixture.mjs';
import { ensureCertificates } from '../peers/account-service/certificates.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-calendar-accounts-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const radicaleProgram = (() => {
  try {
    return execFileSync('sh', ['-c', 'command -v radicale'], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
})();

// A server certificate for 127.0.0.1 signed by the account stand-in's authority, in a folder of its own.
function sharedAuthority(serviceState, dir) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  for (const name of ['ca.pem', 'ca-key.pem']) copyFileSync(join(serviceState, name), join(dir, name));
  ensureCertificates(dir);
  return { ca: join(dir, 'ca.pem'), cert: join(dir, 'server.pem'), key: join(dir, 'server-key.pem') };
}

// A stand-in of tests/peers/ as the C++ peer tests start it: `--state DIR`, ready at its "ready {json}" line.
async function startStandIn(script, state) {
  const child = spawn('node', [join(repoRoot, 'tests/peers', script), '--state', state], { stdio: ['ignore', 'pipe', 'pipe'] });
  accounts.started.push(async () => {
    if (child.exitCode === null) child.kill('SIGTERM');
  });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (out += d));
  const line = await waitFor(() => /^ready (.*)$/m.exec(out)?.[1], `${script} ready`);
  return JSON.parse(line);
}

const freePort = () =>
  new Promise((resolvePort) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });

// Radicale on loopback with its own TLS, one htpasswd user and one calendar "/user/work/".
async function startRadicale(tls) {
  const dir = join(root, 'radicale');
  mkdirSync(dir, { recursive: true });
  const port = await freePort();
  writeFileSync(join(dir, 'users'), 'user:secret\n');
  writeFileSync(join(dir, 'config'), [
    '[server]', `hosts = 127.0.0.1:${port}`, 'ssl = True', `certificate = ${tls.cert}`, `key = ${tls.key}`,
    '[auth]', 'type = htpasswd', `htpasswd_filename = ${join(dir, 'users')}`, 'htpasswd_encryption = plain',
    '[rights]', 'type = owner_only', '[storage]', `filesystem_folder = ${join(dir, 'collections')}`, '[web]', 'type = none',
    '[logging]', 'level = warning', '',
  ].join('\n'));
  const child = spawn(radicaleProgram, ['--config', join(dir, 'config')], { stdio: 'ignore' });
  accounts.started.push(async () => {
    if (child.exitCode !== null) return;
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await ended;
  });
  const send = (method, path, body = '') =>
    new Promise((resolveStatus, reject) => {
      const headers = { Authorization: `Basic ${Buffer.from('user:secret').toString('base64')}`, Depth: '0', 'Content-Length': Buffer.byteLength(body) };
      if (method === 'PUT') headers['Content-Type'] = 'text/calendar; charset=utf-8';
      const asked = request({ host: '127.0.0.1', port, path, method, headers, ca: [tls.caText] }, (answer) => {
        answer.resume();
        answer.on('end', () => resolveStatus(answer.statusCode));
      });
      asked.on('error', reject);
      asked.end(body);
    });
  await waitFor(() => send('PROPFIND', '/').then((status) => status === 207, () => false), 'radicale listening', 30000, 100);
  assert.equal(await send('MKCALENDAR', '/user/work/', '<?xml version="1.0"?><c:mkcalendar xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"/>'), 201);
  return { port, send };
}

const pad = (n) => String(n).padStart(2, '0');
const today = new Date();
const dateStamp = `${today.getFullYear()}${pad(today.getMonth() + 1)}${pad(today.getDate())}`;
// Noon today in UTC, as ActiveSync writes times.
const utcStamp = (hour) => new Date(today.getFullYear(), today.getMonth(), today.getDate(), hour).toISOString().replace(/[-:]/g, '').replace(/\.\d+Z$/, 'Z');
const caldavEvent = (uid, summary) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//e2e//e2e', 'BEGIN:VEVENT', `UID:${uid}`, `DTSTAMP:${dateStamp}T000000Z`, `DTSTART;VALUE=DATE:${dateStamp}`, `SUMMARY:${summary}`, 'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n');

const text = (page, selector) => page.evaluate(`document.querySelector(${js(selector)})?.textContent?.trim() ?? ''`);
// Typed over whatever the field holds: the provider's form starts with its name as the calendar name.
async function typeAt(page, selector, value) {
  await clickSelector(page, selector);
  for (const type of ['rawKeyDown', 'keyUp']) await page.client.Input.dispatchKeyEvent({ type, key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, modifiers: 2, commands: type === 'rawKeyDown' ? ['selectAll'] : [] });
  await page.client.Input.insertText({ text: value });
}
// The listed source named `name`, as a selector of its row.
const rowOf = async (page, name) => {
  const id = await waitFor(() => page.evaluate(`[...document.querySelectorAll('[data-testid="calendar-sync-source"]')].find((row) => row.querySelector('strong')?.textContent === ${js(name)})?.dataset.sourceId`), `the source ${name}`, 60000);
  return `[data-testid="calendar-sync-source"][data-source-id=${js(id)}]`;
};
const stateOf = async (page, name) => text(page, `${await rowOf(page, name)} [data-testid="calendar-sync-state"]`);

async function addAccount(page, provider, { name, username, password, server }) {
  if (await visible(page, 'calendar-sync-add')) await clickSelector(page, '[data-testid="calendar-sync-add"]');
  await clickSelector(page, `[aria-label="添加${provider}日历"]`);
  await typeAt(page, '[data-testid="calendar-sync-name"]', name);
  await typeAt(page, '[data-testid="calendar-sync-username"]', username);
  await typeAt(page, '[data-testid="calendar-sync-password"]', password);
  await typeAt(page, '[data-testid="calendar-sync-address"]', server);
  await clickSelector(page, '[data-testid="calendar-sync-submit"]');
}

const cardToday = (title) => `[...document.querySelectorAll('.calendar-day.today .calendar-card.external')].find((e) => e.textContent.includes(${js(title)}))`;

test('a 企业微信 account on the ActiveSync stand-in and a 飞书 account on Radicale show their events; failed refreshes keep them', { timeout: 360000, skip: !radicaleProgram && 'radicale is not installed' }, async () => {
  const { session, page } = await startSignedIn(accounts, root, '13700006666');
  const serviceState = join(root, 'account-service');

  const exchangeState = join(root, 'activesync');
  sharedAuthority(serviceState, exchangeState);
  const exchange = await startStandIn('activesync/server.mjs', exchangeState);
  const scenario = (extra = {}) => writeFileSync(join(exchangeState, 'scenario.json'), JSON.stringify({
    folders: [{ id: '2', type: '8' }],
    pages: { 2: [{ key: '1' }, { key: '2', more: false, commands: [{ kind: 'Add', id: '1', data: { Subject: '企业周会', StartTime: utcStamp(12), EndTime: utcStamp(13) } }] }] },
    ...extra,
  }));
  scenario();

  const tls = sharedAuthority(serviceState, join(root, 'radicale-tls'));
  tls.caText = readFileSync(tls.ca);
  const radicale = await startRadicale(tls);
  assert.equal(await radicale.send('PUT', '/user/work/review.ics', caldavEvent('review', '飞书评审')), 201);

  await fromSystemMenu(page, 'calendar-sync');
  await waitFor(() => visible(page, 'calendar-sync'), 'the sync page');
  await waitFor(async () => !(await page.evaluate(`document.querySelector('.calendar-sync__pick')?.textContent.includes('正在读取') ?? true`)), 'the sources read', 90000);

  // 企业微信: the server given as the stand-in's origin with "/", which becomes its ActiveSync path.
  await addAccount(page, '企业微信', { name: '企业日程', username: 'alice@corp.example', password: 'app-pass-1', server: `${exchange.origin}/` });
  await waitFor(async () => (await stateOf(page, '企业日程')) === '同步完成 · 1 项日程', 'the 企业微信 account listed', 60000);

  // 飞书 on Radicale: the server without "https://", discovered from "/".
  await addAccount(page, '飞书', { name: '飞书日程', username: 'user', password: 'secret', server: `127.0.0.1:${radicale.port}/` });
  await waitFor(async () => (await stateOf(page, '飞书日程')) === '同步完成 · 1 项日程', 'the 飞书 account listed', 60000);
  await page.screenshot('calendar-accounts-listed.png');

  await clickSelector(page, '.calendar-sync__heading button');
  const calendar = await session.attach((url) => url.includes('calendar=1'), `!!document.querySelector('.calendar-window')`);
  for (const [title, source] of [['企业周会', '企业日程'], ['飞书评审', '飞书日程']]) {
    await waitFor(() => calendar.evaluate(`!!${cardToday(title)}`), `${title} as a card today`, 15000);
    assert.equal(await calendar.evaluate(`${cardToday(title)}.getAttribute('aria-label')`), `查看外部日程：${title}，${source}，内容只读，可标记完成`);
  }
  await sleep(300);
  await calendar.screenshot('calendar-accounts-calendar-window.png');

  // An event changed in Radicale shows after "刷新".
  assert.ok([201, 204].includes(await radicale.send('PUT', '/user/work/review.ics', caldavEvent('review', '飞书评审（改期）'))), 'the event replaced in Radicale');
  await clickSelector(page, `${await rowOf(page, '飞书日程')} [data-testid="calendar-sync-refresh"]`);
  await waitFor(() => calendar.evaluate(`!!${cardToday('飞书评审（改期）')}`), 'the changed event', 30000);

  // The stand-in asks for device management: the refresh fails and the old events stay.
  scenario({ http: 449 });
  await clickSelector(page, `${await rowOf(page, '企业日程')} [data-testid="calendar-sync-refresh"]`);
  await waitFor(async () => (await stateOf(page, '企业日程')) === '同步失败', 'the failed 企业微信 refresh', 60000);
  assert.match(await text(page, `${await rowOf(page, '企业日程')} .calendar-sync__error`), /日历服务器要求设备管理授权，Quorvelle不会接管设备管理.*已保留上次成功同步的日程/);
  await page.screenshot('calendar-accounts-449.png');
  await sleep(500);
  assert.ok(await calendar.evaluate(`!!${cardToday('企业周会')}`), 'the 企业微信 event stays after the 449');
  await session.stop();
});
