// The page's own route to the account service on the real program: a request outside the native
// transport's paths goes from the page's request core (the account client's `authorizedRequest`, as the
// cloud calendar list sends it) to the stand-in's HTTPS origin. The engine resolves the API host to the
// stand-in's loopback address and accepts its certificate through the test authority only, and the
// stand-in answers the CORS check of the program's page origin.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { AccountFixture, startSignedIn } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-fetch-route-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// The cloud calendar list comes with the calendar work on the stand-in; until then there is nothing on
// this route to ask.
const standIn = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../peers/account-service/server.mjs'), 'utf8');
const servesCalendars = standIn.includes("'/v1/calendar/connections'");

const ACCOUNT_STATE = `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('accountState')`;

// The page's own account client, found among the modules the page has loaded (a module imported again
// by its address is the same instance): the one that builds the request core over `window.fetch`.
async function pageScripts(page) {
  const urls = new Set();
  const seen = (params) => {
    if (/\/assets\/[^/]+\.js$/.test(params.url)) urls.add(params.url);
  };
  page.client.on('Debugger.scriptParsed', seen);
  await page.client.Debugger.enable();
  await page.client.Debugger.disable();
  page.client.removeListener('Debugger.scriptParsed', seen);
  return [...urls];
}
const accountClientOf = (scripts) => `(async () => {
  for (const url of ${JSON.stringify(scripts)}) {
    const module = await import(url);
    const found = Object.values(module).find((value) => typeof value === 'function' && String(value).includes('window.fetch(') && String(value).includes('navigator.userAgent'));
    if (found) return found();
  }
  throw new Error('the page holds no account client');
})()`;

test('the page request core reaches the stand-in for the cloud calendar list', { timeout: 240000, skip: !servesCalendars && 'the stand-in has no cloud calendars' }, async () => {
  const { page, service } = await startSignedIn(accounts, root, '13700002222');
  const scripts = await pageScripts(page);
  const answer = await page.evaluate(`(async () => {
    const { session } = await ${accountClientOf(scripts)};
    const user = ${ACCOUNT_STATE}.signedInUserId;
    try {
      const data = await session.authorizedRequest('/v1/calendar/connections', { headers: { 'X-Quorvelle-Calendar-User': user } }, user);
      return { ok: true, data, location: location.origin };
    } catch (error) {
      return { ok: false, code: error.code, message: error.message, status: error.status, location: location.origin };
    }
  })()`);
  assert.equal(answer.location, 'quorvelle://localhost', 'the page runs on its own origin, not the service');
  assert.ok(answer.ok, `${JSON.stringify(answer)}\n${service.log()}`);
  assert.deepEqual(answer.data.sources, []);
  assert.equal(typeof answer.data.serverTime, 'string');
});
