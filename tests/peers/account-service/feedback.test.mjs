// The stand-in's feedback paths over real HTTPS, signed in through an SMS code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startAccountService } from './server.mjs';
import { serviceHostName } from './certificates.mjs';
import { parseMultipart } from './feedback.mjs';

const stateDir = mkdtempSync(join(tmpdir(), 'feedback-service-'));
const lines = [];
let service;
let token;

function call(method, path, { json, form, key, timeout } = {}) {
  return new Promise((resolveCall, reject) => {
    const headers = { accept: 'application/json' };
    let payload;
    if (json !== undefined) {
      payload = Buffer.from(JSON.stringify(json));
      headers['content-type'] = 'application/json';
    }
    if (form) {
      const boundary = 'xBOUNDARYx';
      const chunks = [];
      for (const part of form) {
        const file = part.filename === undefined ? '' : `; filename="${part.filename}"`;
        const type = part.type ? `\r\nContent-Type: ${part.type}` : '';
        chunks.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${part.name}"${file}${type}\r\n\r\n`), Buffer.from(part.data), Buffer.from('\r\n'));
      }
      chunks.push(Buffer.from(`--${boundary}--\r\n`));
      payload = Buffer.concat(chunks);
      headers['content-type'] = `multipart/form-data; boundary=${boundary}`;
    }
    if (token) headers.authorization = `Bearer ${token}`;
    if (key) headers['idempotency-key'] = key;
    const req = httpsRequest(
      {
        host: serviceHostName,
        port: service.port,
        method,
        path,
        headers,
        ca: readFileSync(service.caFile),
        timeout,
        lookup: (_host, options, done) => (options?.all ? done(null, [{ address: service.address, family: 4 }]) : done(null, service.address, 4)),
      },
      (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () => resolveCall({ status: response.statusCode, body: JSON.parse(Buffer.concat(chunks).toString('utf8')) }));
      },
    );
    req.on('timeout', () => req.destroy(new Error('stalled')));
    req.on('error', reject);
    if (payload) req.write(payload);
    req.end();
  });
}

const png = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');
const metadata = (title) => ({ name: 'metadata', data: JSON.stringify({ kind: 'problem', title, description: '描述', diagnostics: { appVersion: '0.1.0' } }) });

before(async () => {
  service = await startAccountService({ stateDir, quiet: true, onLog: (line) => lines.push(line) });
  const phone = '13800009999';
  await call('POST', '/v1/auth/sms/send', { json: { phone, deviceId: 'd1' } });
  const code = /: (\d{6}) /.exec([...lines].reverse().find((l) => l.startsWith(`SMS code for ${phone} `)))[1];
  token = (await call('POST', '/v1/auth/sms/verify', { json: { phone, code, deviceId: 'd1' } })).body.data.accessToken;
});

after(async () => {
  await service?.close();
  rmSync(stateDir, { recursive: true, force: true });
});

test('an upload keeps its metadata and image bytes; the same Idempotency-Key gives the same report', async () => {
  const form = [metadata('闪退'), { name: 'attachment', filename: 'shot.png', type: 'image/png', data: png }];
  const first = await call('POST', '/v1/feedback', { form, key: 'LOCAL-20260105013012-AAAA' });
  assert.equal(first.status, 200, JSON.stringify(first.body));
  const again = await call('POST', '/v1/feedback', { form, key: 'LOCAL-20260105013012-AAAA' });
  assert.equal(again.body.data.feedbackId, first.body.data.feedbackId);
  const stored = JSON.parse(readFileSync(join(stateDir, 'feedback.json'), 'utf8'));
  const item = stored.items.find((each) => each.feedbackId === first.body.data.feedbackId);
  assert.deepEqual(item.metadata.diagnostics, { appVersion: '0.1.0' });
  assert.deepEqual(readFileSync(join(stateDir, 'feedback', item.feedbackId, item.attachments[0].id)), png);
  const listed = await call('GET', '/v1/feedback');
  assert.deepEqual(listed.body.data.items.map((each) => each.title), ['闪退']);
  assert.equal(listed.body.data.items[0].metadata, undefined);
  const read = await call('GET', `/v1/feedback/${item.feedbackId}/attachment/${item.attachments[0].id}`);
  assert.equal(read.body.data.src, `data:image/png;base64,${png.toString('base64')}`);
});

test('uploads without a key, metadata or with other images are refused', async () => {
  for (const [form, key] of [
    [[metadata('t')], undefined],
    [[{ name: 'other', data: 'x' }], 'k1'],
    [[metadata('t'), { name: 'attachment', filename: 'a.gif', type: 'image/gif', data: 'GIF89a' }], 'k2'],
    [[metadata('  ')], 'k3'],
  ]) {
    const refused = await call('POST', '/v1/feedback', { form, key });
    assert.equal(refused.status, 400, JSON.stringify(refused.body));
  }
});

test('messages, status and the long poll that answers when the revision moves', async () => {
  const { feedbackId } = (await call('POST', '/v1/feedback', { form: [metadata('建议')], key: 'LOCAL-B' })).body.data;
  const { revision } = (await call('GET', '/v1/feedback/events?after=&wait=25')).body.data;
  const waiting = call('GET', `/v1/feedback/events?after=${revision}&wait=25`);
  const sent = await call('POST', `/v1/feedback/${feedbackId}/messages`, { json: { content: '补充说明' }, key: 'm-1' });
  await call('POST', `/v1/feedback/${feedbackId}/messages`, { json: { content: '补充说明' }, key: 'm-1' });
  assert.equal(sent.status, 200);
  assert.notEqual((await waiting).body.data.revision, revision);
  await call('POST', `/v1/feedback/${feedbackId}/messages`, { form: [{ name: 'content', data: '' }, { name: 'attachment', filename: 'b.png', type: 'image/png', data: png }], key: 'm-2' });
  assert.equal((await call('POST', `/v1/feedback/${feedbackId}/status`, { json: { status: 'resolved' } })).status, 200);
  assert.equal((await call('POST', `/v1/feedback/${feedbackId}/status`, { json: { status: 'gone' } })).status, 400);
  const item = (await call('GET', '/v1/feedback')).body.data.items.find((each) => each.feedbackId === feedbackId);
  assert.equal(item.messages.length, 2);
  assert.equal(item.messages[1].attachments.length, 1);
  assert.deepEqual([item.status, item.statusLabel], ['resolved', '已解决']);
  const now = (await call('GET', '/v1/feedback/events?after=&wait=0')).body.data.revision;
  assert.equal((await call('GET', `/v1/feedback/events?after=${now}&wait=1`)).body.data.revision, now);
});

test('the mode file makes feedback requests fail or stall', async () => {
  writeFileSync(join(stateDir, 'feedback-mode'), 'fail');
  assert.equal((await call('GET', '/v1/feedback')).status, 503);
  writeFileSync(join(stateDir, 'feedback-mode'), 'stall');
  await assert.rejects(call('GET', '/v1/feedback', { timeout: 500 }), /stalled/);
  writeFileSync(join(stateDir, 'feedback-mode'), '');
  assert.equal((await call('GET', '/v1/feedback')).status, 200);
});

test('a multipart body is read into its parts', () => {
  const body = Buffer.from('--b\r\nContent-Disposition: form-data; name="a"\r\n\r\none\r\n--b\r\nContent-Disposition: form-data; name="f"; filename="x.png"\r\nContent-Type: image/png\r\n\r\n\x01\x02\r\n--b--\r\n', 'latin1');
  const parts = parseMultipart(body, 'multipart/form-data; boundary=b');
  assert.deepEqual(parts.map((p) => [p.name, p.filename, p.type, p.data.toString('latin1')]), [['a', undefined, '', 'one'], ['f', 'x.png', 'image/png', '\x01\x02']]);
  assert.equal(parseMultipart(body, 'text/plain'), null);
});
