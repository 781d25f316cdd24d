// The ActiveSync stand-in over real HTTPS: it refuses what a client must not send and answers WBXML.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { account, fromWbxml, startActiveSync, toWbxml } from './server.mjs';

const stateDir = mkdtempSync(join(tmpdir(), 'activesync-'));
let server;
before(async () => { server = await startActiveSync({ stateDir }); });
after(async () => { await server?.close(); rmSync(stateDir, { recursive: true, force: true }); });

const folderSync = toWbxml('<?xml version="1.0"?>\n<!DOCTYPE ActiveSync PUBLIC "-//MICROSOFT//DTD ActiveSync//EN" "http://www.microsoft.com/">\n<FolderSync xmlns="FolderHierarchy:"><SyncKey>0</SyncKey></FolderSync>');

function post({ password = account.password, extra = {}, query = `Cmd=FolderSync&User=${encodeURIComponent(account.user)}&DeviceId=${'a'.repeat(32)}&DeviceType=Quorvelle` } = {}) {
  return new Promise((done, fail) => {
    const req = request(`${server.origin}/Microsoft-Server-ActiveSync?${query}`, {
      method: 'POST', ca: readFileSync(server.caFile),
      headers: { Authorization: 'Basic ' + Buffer.from(`${account.user}:${password}`).toString('base64'), 'MS-ASProtocolVersion': '14.0', 'Content-Type': 'application/vnd.ms-sync.wbxml', ...extra },
    }, (res) => { const chunks = []; res.on('data', (c) => chunks.push(c)); res.on('end', () => done({ status: res.statusCode, body: Buffer.concat(chunks) })); });
    req.on('error', fail);
    req.end(folderSync);
  });
}

test('answers a well-formed FolderSync with the scenario folders in WBXML', async () => {
  writeFileSync(join(stateDir, 'scenario.json'), JSON.stringify({ folders: [{ id: '2', type: '8' }, { id: '9', type: '1' }] }));
  const { status, body } = await post();
  assert.equal(status, 200);
  const xml = fromWbxml(body);
  assert.match(xml, /<ServerId>2<\/ServerId>/);
  assert.match(xml, /<Type>1<\/Type>/);
});

test('refuses a wrong password, a user agent, a policy key and a query out of order', async () => {
  assert.equal((await post({ password: 'wrong' })).status, 401);
  assert.equal((await post({ extra: { 'User-Agent': 'x' } })).status, 400);
  assert.equal((await post({ extra: { 'X-MS-PolicyKey': '1' } })).status, 400);
  assert.equal((await post({ query: `User=${account.user}&Cmd=FolderSync&DeviceId=${'a'.repeat(32)}&DeviceType=Quorvelle` })).status, 400);
});

test('plays a scripted HTTP status', async () => {
  writeFileSync(join(stateDir, 'scenario.json'), JSON.stringify({ http: 449 }));
  assert.equal((await post()).status, 449);
});
