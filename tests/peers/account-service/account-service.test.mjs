// The account service stand-in over real HTTPS on loopback, trusted through its own test authority.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createHash, generateKeyPairSync, randomUUID, verify } from 'node:crypto';
import { startAccountService } from './server.mjs';
import { serviceHostName } from './certificates.mjs';

const stateDir = mkdtempSync(join(tmpdir(), 'account-service-'));
const lines = [];
let service;

const start = (extra = {}) => startAccountService({ stateDir, quiet: true, onLog: (line) => lines.push(line), codeCooldownSeconds: 2, ...extra });

before(async () => {
  service = await start();
});

after(async () => {
  await service?.close();
  rmSync(stateDir, { recursive: true, force: true });
});

// One request to the service under its host name, pinned to its loopback address; resolves to
// {status, headers, body}.
function call(method, path, { body, token, key, ca = readFileSync(service.caFile), raw, extraHeaders = {} } = {}) {
  return new Promise((resolveCall, reject) => {
    const headers = { accept: 'application/json', ...extraHeaders };
    const payload = raw ?? (body === undefined ? undefined : JSON.stringify(body));
    if (payload !== undefined) headers['content-type'] = 'application/json';
    if (token) headers.authorization = `Bearer ${token}`;
    if (key) headers['idempotency-key'] = key;
    const req = httpsRequest({
      host: serviceHostName,
      port: service.port,
      method,
      path,
      headers,
      ca,
      lookup: (_host, options, done) => (options?.all ? done(null, [{ address: service.address, family: 4 }]) : done(null, service.address, 4)),
    }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        resolveCall({ status: response.statusCode, headers: response.headers, body: text === '' ? null : JSON.parse(text) });
      });
    });
    req.on('error', reject);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

// The last SMS code the service printed for `phone`.
function printedCode(phone) {
  const line = [...lines].reverse().find((l) => l.startsWith(`SMS code for ${phone} `));
  assert.ok(line, `no SMS code printed for ${phone}`);
  return /: (\d{6}) /.exec(line)[1];
}

async function smsSignIn(phone, deviceId = 'device-1') {
  const sent = await call('POST', '/v1/auth/sms/send', { body: { phone, deviceId } });
  assert.equal(sent.status, 200, JSON.stringify(sent.body));
  const verified = await call('POST', '/v1/auth/sms/verify', { body: { phone, code: printedCode(phone), deviceId } });
  assert.equal(verified.status, 200, JSON.stringify(verified.body));
  return verified.body.data;
}

test('HTTPS is trusted only through the test authority and answers in the JSON envelope', async () => {
  await assert.rejects(call('GET', '/healthz', { ca: [] }), /self[- ]signed|unable to (get|verify)/i);
  const health = await call('GET', '/healthz');
  assert.equal(health.status, 200);
  assert.match(health.headers['content-type'], /^application\/json/);
  assert.match(health.headers['x-request-id'], /^[A-Za-z0-9_-]{1,64}$/);
  assert.equal(health.body.data.status, 'ok');
  assert.ok(!Number.isNaN(Date.parse(health.body.data.serverTime)));
  assert.equal(statSync(join(stateDir, 'ca-key.pem')).mode & 0o077, 0);

  const cases = [
    ['an unknown path', 'GET', '/v1/auth/unknown', {}, 404, 'NOT_FOUND'],
    ['a wrong method', 'GET', '/v1/auth/sms/send', {}, 405, 'METHOD_NOT_ALLOWED'],
    ['a body that is not JSON', 'POST', '/v1/auth/sms/send', { raw: 'hello' }, 400, 'INVALID_INPUT'],
    ['a body that is no object', 'POST', '/v1/auth/sms/send', { raw: '[1]' }, 400, 'INVALID_INPUT'],
    ['a body over 16384 bytes', 'POST', '/v1/auth/diagnostics/feedback', { body: { x: 'a'.repeat(16385) } }, 413, 'PAYLOAD_TOO_LARGE'],
    ['a phone beginning with 12', 'POST', '/v1/auth/sms/send', { body: { phone: '12800000000', deviceId: 'd' } }, 400, 'INVALID_PHONE'],
    ['a missing device', 'POST', '/v1/auth/sms/send', { body: { phone: '13900000000' } }, 400, 'INVALID_INPUT'],
    ['a session without a token', 'GET', '/v1/account/session', {}, 401, 'UNAUTHORIZED'],
    ['a password sign-in of an unknown number', 'POST', '/v1/auth/password/login', { body: { phone: '13900000009', password: 'password1', deviceId: 'd' } }, 404, 'ACCOUNT_NOT_REGISTERED'],
    ['a reset code for an unknown number', 'POST', '/v1/auth/sms/send', { body: { phone: '13900000009', deviceId: 'd', purpose: 'forgot' } }, 404, 'ACCOUNT_NOT_REGISTERED'],
  ];
  for (const [what, method, path, options, status, code] of cases) {
    const answer = await call(method, path, options);
    assert.equal(answer.status, status, what);
    assert.equal(answer.body.error.code, code, what);
    assert.equal(typeof answer.body.error.message, 'string', what);
    assert.equal(answer.body.data, undefined, what);
  }
});

test('an SMS sign-in with the printed code signs a new number up; codes are single-use and rate-limited', async () => {
  const phone = '13800000001';
  const sent = await call('POST', '/v1/auth/sms/send', { body: { phone, deviceId: 'device-1' } });
  assert.equal(sent.body.data.sent, true);
  assert.equal(sent.body.data.retryAfterSeconds, 2);
  const again = await call('POST', '/v1/auth/sms/send', { body: { phone, deviceId: 'device-1' } });
  assert.equal(again.status, 429);
  assert.equal(again.body.error.code, 'RATE_LIMITED');
  assert.ok(again.body.error.retryAfterSeconds >= 1 && again.body.error.retryAfterSeconds <= 2);

  const code = printedCode(phone);
  const wrong = String((Number(code) + 1) % 1_000_000).padStart(6, '0');
  assert.equal((await call('POST', '/v1/auth/sms/verify', { body: { phone, code: wrong, deviceId: 'd' } })).body.error.code, 'INVALID_CODE');
  assert.equal((await call('POST', '/v1/auth/sms/verify', { body: { phone, code: '12', deviceId: 'd' } })).body.error.code, 'INVALID_CODE_FORMAT');
  const signedIn = await call('POST', '/v1/auth/sms/verify', { body: { phone, code, deviceId: 'device-1' } });
  assert.equal(signedIn.status, 200);
  const session = signedIn.body.data;
  assert.equal(session.phone, phone);
  for (const key of ['userId', 'accessToken', 'refreshToken']) assert.ok(typeof session[key] === 'string' && session[key].length > 0, key);
  assert.ok(Buffer.byteLength(session.refreshToken) >= 32 && Buffer.byteLength(session.refreshToken) <= 256);
  assert.equal((await call('POST', '/v1/auth/sms/verify', { body: { phone, code, deviceId: 'd' } })).body.error.code, 'CODE_EXPIRED');

  const current = await call('GET', '/v1/account/session', { token: session.accessToken });
  assert.deepEqual({ userId: current.body.data.userId, phone: current.body.data.phone }, { userId: session.userId, phone: '138****0001' });

  // The accounts file holds neither the tokens nor the code.
  const stored = readFileSync(join(stateDir, 'accounts.json'), 'utf8');
  for (const secret of [session.accessToken, session.refreshToken, code]) assert.ok(!stored.includes(secret));
});

test('a renewal sent twice with one Idempotency-Key gets one answer; a rotated token used again ends the sign-in', async () => {
  const session = await smsSignIn('13800000002');
  const key = randomUUID();
  const first = await call('POST', '/v1/auth/token/refresh', { body: { refreshToken: session.refreshToken }, key });
  assert.equal(first.status, 200, JSON.stringify(first.body));
  assert.notEqual(first.body.data.refreshToken, session.refreshToken);
  const retried = await call('POST', '/v1/auth/token/refresh', { body: { refreshToken: session.refreshToken }, key });
  assert.equal(retried.status, 200);
  assert.equal(retried.body.data.refreshToken, first.body.data.refreshToken);
  assert.equal(retried.body.data.accessToken, first.body.data.accessToken);

  const badKeys = [key.toUpperCase(), key.replaceAll('-', ''), 'not-a-key'];
  for (const bad of badKeys) {
    assert.equal((await call('POST', '/v1/auth/token/refresh', { body: { refreshToken: first.body.data.refreshToken }, key: bad })).status, 400, bad);
  }
  // The key belongs to the first token.
  const otherToken = await call('POST', '/v1/auth/token/refresh', { body: { refreshToken: first.body.data.refreshToken }, key });
  assert.equal(otherToken.status, 409);

  const reused = await call('POST', '/v1/auth/token/refresh', { body: { refreshToken: session.refreshToken }, key: randomUUID() });
  assert.equal(reused.status, 401);
  assert.equal(reused.body.error.code, 'REFRESH_REJECTED');
  // The whole sign-in is revoked: the newer token and its access token too.
  assert.equal((await call('POST', '/v1/auth/token/refresh', { body: { refreshToken: first.body.data.refreshToken }, key: randomUUID() })).status, 401);
  assert.equal((await call('GET', '/v1/account/session', { token: first.body.data.accessToken })).status, 401);
});

test('registration with a password, sign-out, and a restart of the service that knows the same user', async () => {
  const phone = '13800000003';
  await call('POST', '/v1/auth/sms/send', { body: { phone, deviceId: 'd', purpose: 'register' } });
  const weak = await call('POST', '/v1/auth/password/set', { body: { phone, code: printedCode(phone), password: 'short', deviceId: 'd', purpose: 'register' } });
  assert.equal(weak.body.error.code, 'INVALID_PASSWORD_FORMAT');
  const registered = await call('POST', '/v1/auth/password/set', { body: { phone, code: printedCode(phone), password: '密码密码密码密码', deviceId: 'd', purpose: 'register' } });
  assert.equal(registered.status, 200, JSON.stringify(registered.body));
  const exists = await call('POST', '/v1/auth/sms/send', { body: { phone, deviceId: 'd', purpose: 'register' } });
  assert.equal(exists.body.error.code, 'ACCOUNT_EXISTS');

  const loggedOut = await call('POST', '/v1/auth/logout', { body: { refreshToken: registered.body.data.refreshToken } });
  assert.equal(loggedOut.body.data.loggedOut, true);
  assert.equal((await call('GET', '/v1/account/session', { token: registered.body.data.accessToken })).status, 401);

  const other = await smsSignIn('13800000004');
  await service.close();
  service = await start();
  const wrong = await call('POST', '/v1/auth/password/login', { body: { phone, password: 'wrong-password', deviceId: 'd' } });
  assert.equal(wrong.body.error.code, 'INVALID_CREDENTIALS');
  const again = await call('POST', '/v1/auth/password/login', { body: { phone, password: '密码密码密码密码', deviceId: 'd' } });
  assert.equal(again.status, 200);
  assert.equal(again.body.data.userId, registered.body.data.userId);
  // Access tokens lived in memory; the refresh token was kept and renews.
  assert.equal((await call('GET', '/v1/account/session', { token: other.accessToken })).status, 401);
  const renewed = await call('POST', '/v1/auth/token/refresh', { body: { refreshToken: other.refreshToken }, key: randomUUID() });
  assert.equal(renewed.status, 200);
  assert.equal(renewed.body.data.userId, other.userId);
});

test('profile, phone change, password change and closure of a signed-in account', async () => {
  const session = await smsSignIn('13800000005');
  const token = session.accessToken;
  assert.equal((await call('POST', '/v1/account/profile', { token, body: { nickname: '小明', expectedUserId: 'someone-else' } })).body.error.code, 'ACCOUNT_CHANGED');
  assert.equal((await call('POST', '/v1/account/profile', { token, body: { nickname: '一二三四五六七八九十一', expectedUserId: session.userId } })).body.error.code, 'INVALID_NICKNAME');
  assert.equal((await call('POST', '/v1/account/profile', { token, body: { nickname: '小明', expectedUserId: session.userId } })).body.data.nickname, '小明');
  assert.equal((await call('GET', '/v1/account/profile', { token })).body.data.nickname, '小明');

  const newPhone = '13800000006';
  const sent = await call('POST', '/v1/account/phone/send', { token, body: { phone: newPhone, deviceId: 'd' } });
  assert.equal(sent.status, 200);
  const changed = await call('POST', '/v1/account/phone/change', { token, body: { phone: newPhone, code: printedCode(newPhone), deviceId: 'd' } });
  assert.deepEqual([changed.body.data.changed, changed.body.data.phone], [true, newPhone]);
  assert.equal((await call('GET', '/v1/account/session', { token })).body.data.phone, '138****0006');

  // Setting a first password by reset, then changing it, signs the other devices out.
  await call('POST', '/v1/auth/sms/send', { body: { phone: newPhone, deviceId: 'd', purpose: 'forgot' } });
  const reset = await call('POST', '/v1/auth/password/set', { body: { phone: newPhone, code: printedCode(newPhone), password: 'first-pass', deviceId: 'd', purpose: 'forgot' } });
  assert.equal(reset.status, 200);
  assert.equal((await call('GET', '/v1/account/session', { token })).status, 401);
  const here = reset.body.data;
  const elsewhere = (await call('POST', '/v1/auth/password/login', { body: { phone: newPhone, password: 'first-pass', deviceId: 'other' } })).body.data;
  assert.equal((await call('POST', '/v1/account/password/change', { token: here.accessToken, body: { currentPassword: 'nope-nope', newPassword: 'second-pass' } })).body.error.code, 'INVALID_CURRENT_PASSWORD');
  assert.equal((await call('POST', '/v1/account/password/change', { token: here.accessToken, body: { currentPassword: 'first-pass', newPassword: 'second-pass' } })).body.data.changed, true);
  assert.equal((await call('GET', '/v1/account/session', { token: elsewhere.accessToken })).status, 401);
  assert.equal((await call('GET', '/v1/account/session', { token: here.accessToken })).status, 200);

  const closure = await call('POST', '/v1/account/closure/send', { token: here.accessToken, body: { deviceId: 'd' } });
  assert.match(closure.body.data.challenge, /^[0-9a-f]{32}$/);
  assert.ok(closure.body.data.retryAfterSeconds >= 1);
  const confirm = (challenge, code) => call('POST', '/v1/account/closure/confirm', { token: here.accessToken, body: { deviceId: 'd', challenge, code } });
  assert.equal((await confirm('0'.repeat(32), printedCode(newPhone))).body.error.code, 'CODE_EXPIRED');
  const closed = await confirm(closure.body.data.challenge, printedCode(newPhone));
  assert.deepEqual([closed.body.data.closed, closed.body.data.userId], [true, session.userId]);
  assert.equal((await call('POST', '/v1/auth/password/login', { body: { phone: newPhone, password: 'second-pass', deviceId: 'd' } })).body.error.code, 'ACCOUNT_NOT_REGISTERED');
});

test('the holiday document comes from its file with a content ETag, 304 on a match, each request logged', async () => {
  const file = join(stateDir, 'holidays.json');
  rmSync(file, { force: true });
  const missing = await call('GET', '/v1/calendar/holidays');
  assert.equal(missing.status, 404);

  const document = { kind: 'cn-official-holidays-v1', years: [{ year: 2028 }] };
  writeFileSync(file, JSON.stringify(document));
  const first = await call('GET', '/v1/calendar/holidays');
  assert.equal(first.status, 200);
  assert.deepEqual(first.body, document, 'the file as it is, without the envelope');
  const digest = createHash('sha256').update(readFileSync(file)).digest('hex');
  assert.equal(first.headers.etag, `"${digest}"`);

  const again = await call('GET', '/v1/calendar/holidays', { extraHeaders: { 'if-none-match': first.headers.etag } });
  assert.equal(again.status, 304);
  assert.equal(again.body, null);

  // An edit while the service runs is served at once, under a new tag.
  writeFileSync(file, JSON.stringify({ ...document, years: [{ year: 2029 }] }));
  const edited = await call('GET', '/v1/calendar/holidays', { extraHeaders: { 'if-none-match': first.headers.etag } });
  assert.equal(edited.status, 200);
  assert.equal(edited.body.years[0].year, 2029);
  assert.notEqual(edited.headers.etag, first.headers.etag);

  const logged = lines.filter((line) => line.startsWith('holidays GET '));
  assert.deepEqual(logged.map((line) => line.split(' ')[2]), ['404', '200', '304', '200']);
  assert.ok(logged.every((line) => line.endsWith('authorization=no')));
});

test('cloud calendars: the six requests with revisions, per user, and the page origin\'s preflight', async () => {
  const owner = await smsSignIn('13900000061');
  const other = await smsSignIn('13900000062');
  const as = (who, method, path, body) => call(method, `/v1/calendar/connections${path}`, { body, token: who.accessToken, extraHeaders: { 'x-quorvelle-calendar-user': who.userId, origin: 'quorvelle://localhost' } });
  const ics = (summary) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'BEGIN:VEVENT', 'UID:a', 'DTSTART;VALUE=DATE:20240105', `SUMMARY:${summary}`, 'END:VEVENT', 'END:VCALENDAR'].join('\r\n');
  const fileId = 'a'.repeat(32);
  const accountId = 'b'.repeat(32);

  const preflight = (origin, method = 'PUT') => call('OPTIONS', '/v1/calendar/connections/x', { extraHeaders: { origin, 'access-control-request-method': method, 'access-control-request-headers': 'authorization, content-type, x-quorvelle-calendar-user' } });
  const allowed = await preflight('quorvelle://localhost');
  assert.equal(allowed.status, 204);
  assert.equal(allowed.headers['access-control-allow-origin'], 'quorvelle://localhost');
  assert.match(allowed.headers['access-control-allow-methods'], /PUT/);
  assert.match(allowed.headers['access-control-allow-headers'], /x-quorvelle-calendar-user/);
  for (const [origin, method] of [['https://evil.example', 'PUT'], ['quorvelle://localhost', 'PATCH']]) {
    const refused = await preflight(origin, method);
    assert.equal(refused.status, 403, origin);
    assert.equal(refused.headers['access-control-allow-origin'], undefined);
  }

  assert.deepEqual((await as(owner, 'GET', '')).body.data.sources, []);
  assert.equal((await as(owner, 'POST', '', { id: fileId, name: '手机日历', color: '#112233', content: ics('one') })).status, 200);
  const connection = { provider: 'feishu', server: 'https://caldav.example/dav/', username: 'me', password: 'secret-pass' };
  assert.equal((await as(owner, 'POST', '', { id: accountId, name: '飞书', color: '#445566', connection })).status, 200);
  const listed = await as(owner, 'GET', '');
  assert.equal(listed.headers['access-control-allow-origin'], 'quorvelle://localhost');
  assert.deepEqual(listed.body.data.sources.map((row) => [row.id, row.provider, row.revision, row.visible, typeof row.updatedAt]), [
    [fileId, 'file', 1, true, 'string'],
    [accountId, 'feishu', 1, true, 'string'],
  ]);
  assert.ok(!JSON.stringify(listed.body).includes('secret-pass'));
  assert.ok(!lines.some((line) => line.includes('secret-pass')));
  const { revision, content } = (await as(owner, 'GET', `/${fileId}/content`)).body.data;
  assert.deepEqual({ revision, content }, { revision: 1, content: ics('one') });

  // A change of the content raises the revision; a change made against an old revision is refused.
  assert.equal((await as(owner, 'PUT', `/${fileId}`, { name: '手机日历', color: '#112233', revision: 1, content: ics('two') })).status, 200);
  assert.equal((await as(owner, 'GET', `/${fileId}/content`)).body.data.revision, 2);
  const stale = await as(owner, 'PUT', `/${fileId}`, { name: '改名', color: '#112233', revision: 1, visible: false });
  assert.deepEqual([stale.status, stale.body.error.code], [409, 'REVISION_CONFLICT']);
  assert.equal((await as(owner, 'PUT', `/${fileId}`, { name: '改名', color: '#112233', revision: 2, visible: false })).status, 200);
  assert.deepEqual((await as(owner, 'GET', '')).body.data.sources.map((row) => [row.name, row.revision, row.visible]), [['改名', 2, false], ['飞书', 1, true]]);
  assert.equal((await as(owner, 'POST', `/${accountId}/refresh`, {})).status, 200);

  // Another user sees none of them; a header naming someone else is refused.
  assert.deepEqual((await as(other, 'GET', '')).body.data.sources, []);
  assert.equal((await as(other, 'GET', `/${fileId}/content`)).status, 404);
  const mismatch = await call('GET', '/v1/calendar/connections', { token: owner.accessToken, extraHeaders: { 'x-quorvelle-calendar-user': other.userId } });
  assert.equal(mismatch.status, 403);
  assert.equal((await call('GET', '/v1/calendar/connections', { extraHeaders: { 'x-quorvelle-calendar-user': owner.userId } })).status, 401);

  // Bad input: an id that is not 32 hex digits, a repeated id, a text over 2 MiB.
  assert.equal((await as(owner, 'POST', '', { id: 'x', name: 'a', color: '#112233', content: ics('x') })).status, 400);
  assert.equal((await as(owner, 'POST', '', { id: fileId, name: 'a', color: '#112233', content: ics('x') })).status, 409);
  const big = `BEGIN:VCALENDAR\r\nX:${'a'.repeat(2097152)}\r\nEND:VCALENDAR`;
  assert.equal((await as(owner, 'POST', '', { id: 'c'.repeat(32), name: 'a', color: '#112233', content: big })).status, 413);

  assert.equal((await as(owner, 'DELETE', `/${fileId}`)).status, 200);
  assert.deepEqual((await as(owner, 'GET', '')).body.data.sources.map((row) => row.id), [accountId]);
  assert.equal((await as(owner, 'DELETE', `/${fileId}`)).status, 404);
});

test('the release query answers the release of its file, signed with the release key over the payload text', async () => {
  const { privateKey, publicKey } = generateKeyPairSync('ed25519');
  writeFileSync(join(stateDir, 'release-signing-key.pem'), privateKey.export({ type: 'pkcs8', format: 'pem' }));
  const file = join(stateDir, 'release.json');
  const query = '/v1/app/releases?channel=stable&platform=linux&arch=amd64';
  rmSync(file, { force: true });
  assert.equal((await call('GET', query)).status, 404, 'no release offered by default');

  const release = { kind: 'quorvelle-release-v1', channel: 'stable', version: '1.2.0', notes: ['新版本'] };
  writeFileSync(file, JSON.stringify(release, null, 2));
  const offered = await call('GET', query, { extraHeaders: { origin: 'quorvelle://localhost' } });
  assert.equal(offered.status, 200);
  assert.deepEqual(Object.keys(offered.body.data), ['token']);
  const [payload, signature, ...rest] = offered.body.data.token.split('.');
  assert.equal(rest.length, 0);
  assert.ok(verify(null, Buffer.from(payload), publicKey, Buffer.from(signature, 'base64url')), 'signed over the payload text');
  assert.equal(Buffer.from(payload, 'base64url').toString('utf8'), JSON.stringify(release), 'compact, in the file\'s key order');
  assert.equal(offered.headers['access-control-allow-origin'], 'quorvelle://localhost');

  for (const other of ['/v1/app/releases?channel=beta&platform=linux&arch=amd64', '/v1/app/releases?channel=stable&platform=linux', '/v1/app/releases']) {
    assert.equal((await call('GET', other)).status, 404, other);
  }
  rmSync(join(stateDir, 'release-signing-key.pem'));
  assert.equal((await call('GET', query)).status, 404, 'nothing is offered unsigned');
  assert.deepEqual(lines.filter((line) => line.startsWith('release GET ')).map((line) => line.split(' ').at(-1)), ['404', '200', '404', '404', '404', '404']);
  rmSync(file);
});

// The bytes of a GET, for the installer downloads.
function download(path, range) {
  return new Promise((resolveCall, reject) => {
    const req = httpsRequest({
      host: serviceHostName,
      port: service.port,
      path,
      headers: range ? { range } : {},
      ca: readFileSync(service.caFile),
      lookup: (_host, options, done) => (options?.all ? done(null, [{ address: service.address, family: 4 }]) : done(null, service.address, 4)),
    }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolveCall({ status: response.statusCode, headers: response.headers, bytes: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('an installer in the downloads folder is served whole or by byte ranges', async () => {
  const bytes = Buffer.from('0123456789');
  mkdirSync(join(stateDir, 'downloads'), { recursive: true });
  writeFileSync(join(stateDir, 'downloads', 'quorvelle-1.2.0.deb'), bytes);
  const whole = await download('/download/quorvelle-1.2.0.deb');
  assert.deepEqual([whole.status, whole.bytes.toString()], [200, '0123456789']);
  const cases = [
    ['bytes=2-5', 206, '2345', 'bytes 2-5/10'],
    ['bytes=7-', 206, '789', 'bytes 7-9/10'],
    ['bytes=4-99', 206, '456789', 'bytes 4-9/10'],
    ['bytes=10-', 416, '', 'bytes */10'],
  ];
  for (const [range, status, body, contentRange] of cases) {
    const part = await download('/download/quorvelle-1.2.0.deb', range);
    assert.deepEqual([part.status, part.bytes.toString(), part.headers['content-range']], [status, body, contentRange], range);
  }
  for (const missing of ['/download/quorvelle-9.deb', '/download/..%2Frelease.json', '/download/']) {
    assert.equal((await download(missing)).status, 404, missing);
  }
});
