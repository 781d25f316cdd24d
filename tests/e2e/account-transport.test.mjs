// The native account transport of the real program against the real stand-in of the account service,
// started the way `make run` starts it: an SMS sign-in, the session, a token refresh with an
// Idempotency-Key (and its replay), the sign-out; then the diagnostics log holds the trace of every
// request and none of its secrets. Also the diagnostics commands of the main page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, repoRoot, waitFor } from './harness.mjs';

const session = new Session();
const serviceState = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-service-'));
let service;
let serviceOutput = '';
let endpoint;
let page;

before(async () => {
  service = spawn(process.execPath, [join(repoRoot, 'tests/peers/account-service/server.mjs'), '--state', serviceState, '--port', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  service.stdout.on('data', (d) => (serviceOutput += d));
  service.stderr.on('data', (d) => (serviceOutput += d));
  const endpointFile = join(serviceState, 'endpoint.json');
  endpoint = await waitFor(() => existsSync(endpointFile) && JSON.parse(readFileSync(endpointFile, 'utf8')), 'the account service stand-in');
  await session.start({
    env: { QUORVELLE_API_ORIGIN: endpoint.origin, QUORVELLE_API_ADDRESS: endpoint.address, QUORVELLE_API_CA_FILE: endpoint.caFile },
  });
  page = await session.attach();
});

after(async () => {
  await session.stop();
  if (service && service.exitCode === null) {
    const ended = new Promise((r) => service.once('exit', r));
    service.kill('SIGTERM');
    await ended;
  }
  rmSync(serviceState, { recursive: true, force: true });
});

// One request through the native command; resolves to {status, data|error, traceId}.
async function request(path, method, { body, authorization, idempotencyKey } = {}) {
  const args = { path, method };
  if (body !== undefined) args.body = JSON.stringify(body);
  if (authorization !== undefined) args.authorization = authorization;
  if (idempotencyKey !== undefined) args.idempotencyKey = idempotencyKey;
  const answer = await page.invoke('auth_http_request', args);
  assert.equal(answer.ok, true, `${method} ${path}: ${JSON.stringify(answer.value)}`);
  assert.deepEqual(Object.keys(answer.value), ['status', 'body', 'traceId']);
  assert.match(answer.value.traceId, /^[0-9a-f]{32}$/);
  return { ...JSON.parse(answer.value.body), status: answer.value.status, traceId: answer.value.traceId };
}

// The code the stand-in printed for `phone` (it prints codes instead of sending them).
const printedCode = (phone) =>
  waitFor(() => /: (\d{6}) /.exec([...serviceOutput.matchAll(new RegExp(`SMS code for ${phone} [^\\n]*`, 'g'))].pop()?.[0] ?? '')?.[1], 'the printed SMS code');

const dataHome = () => readFileSync(join(session.env.XDG_DATA_HOME, 'cn.tivelark.desktop', 'data-home.txt'), 'utf8').trim();
const logText = () => readFileSync(join(dataHome(), 'logs', 'tivelark.log'), 'utf8');

const phone = '13800000042';
const deviceId = 'e2e-device-7f3c';
const secrets = [phone, deviceId];

// The sign-in sequence runs once, for whichever test needs its traces first; resolves to the traces.
let sequence;
const signInSequence = () => (sequence ??= runSignInSequence());

test('an SMS sign-in, the session, a refresh with its replay and the sign-out go through the native transport', async () => {
  assert.equal((await signInSequence()).length, 8);
});

async function runSignInSequence() {
  const sent = await request('/v1/auth/sms/send', 'POST', { body: { phone, deviceId } });
  assert.equal(sent.status, 200, JSON.stringify(sent));
  assert.equal(sent.data.sent, true);
  const code = await printedCode(phone);
  secrets.push(code);

  const wrong = await request('/v1/auth/sms/verify', 'POST', { body: { phone, code: code === '000000' ? '000001' : '000000', deviceId } });
  assert.equal(wrong.status, 400);
  assert.equal(wrong.error.code, 'INVALID_CODE');

  const signedIn = await request('/v1/auth/sms/verify', 'POST', { body: { phone, code, deviceId } });
  assert.equal(signedIn.status, 200, JSON.stringify(signedIn));
  const { accessToken, refreshToken, userId } = signedIn.data;
  assert.ok(accessToken && refreshToken && userId);
  secrets.push(accessToken, refreshToken);

  const current = await request('/v1/account/session', 'GET', { authorization: `Bearer ${accessToken}` });
  assert.equal(current.status, 200);
  assert.equal(current.data.userId, userId);
  const anonymous = await request('/v1/account/session', 'GET');
  assert.equal(anonymous.status, 401);

  const key = randomUUID();
  secrets.push(key);
  const refreshed = await request('/v1/auth/token/refresh', 'POST', { body: { refreshToken }, idempotencyKey: key });
  assert.equal(refreshed.status, 200, JSON.stringify(refreshed));
  assert.notEqual(refreshed.data.refreshToken, refreshToken);
  secrets.push(refreshed.data.accessToken, refreshed.data.refreshToken);
  const replayed = await request('/v1/auth/token/refresh', 'POST', { body: { refreshToken }, idempotencyKey: key });
  assert.equal(replayed.status, 200);
  assert.equal(replayed.data.refreshToken, refreshed.data.refreshToken, 'the same key gets the first answer again');

  const refused = await page.invoke('auth_http_request', { path: '/v1/auth/logout', method: 'POST', body: '{}', idempotencyKey: key });
  assert.equal(refused.ok, false);
  assert.equal(refused.value.code, 'INVALID_REQUEST');
  assert.equal(refused.value.safeToFallback, false);

  const out = await request('/v1/auth/logout', 'POST', { body: { refreshToken: refreshed.data.refreshToken }, authorization: `Bearer ${refreshed.data.accessToken}` });
  assert.equal(out.status, 200);
  assert.equal(out.data.loggedOut, true);
  return [sent.traceId, wrong.traceId, signedIn.traceId, current.traceId, anonymous.traceId, refreshed.traceId, replayed.traceId, out.traceId];
}

test('the diagnostics log holds every trace and no secret, no authorization and no request body', async () => {
  const traces = await signInSequence();
  const text = logText();
  const events = text.trim().split('\n').map((line) => JSON.parse(line)).filter((line) => line.event.startsWith('auth.'));
  for (const trace of traces) {
    const own = events.filter((e) => e.context.traceId === trace).map((e) => e.event);
    // The page may have recorded its own result of a trace since (auth.response_processed).
    assert.deepEqual(own.slice(0, 2), ['auth.request_started', 'auth.response_received'], trace);
    assert.ok(own.slice(2).every((e) => e === 'auth.response_processed'), `${trace}: ${own}`);
  }
  assert.ok(events.every((e) => e.context.transport === undefined || e.context.transport === 'native'), 'the primary route answered');
  for (const secret of secrets) assert.ok(!text.includes(secret), `the log holds ${secret}`);
  for (const word of ['Bearer', 'authorization', 'Authorization', 'refreshToken', 'Idempotency']) assert.ok(!text.includes(word), `the log holds ${word}`);
  for (const secret of secrets) assert.ok(!session.output.includes(secret), `the program printed ${secret}`);
});

test('the verification report of one trace and the results the page records', async () => {
  const trace = (await signInSequence())[2];
  assert.deepEqual(await page.invoke('record_auth_result', { traceId: trace, outcome: 'success', status: 200 }), { ok: true, value: null });
  const report = await page.invoke('get_account_verification_diagnostics', { tracePrefix: trace.slice(0, 8) });
  assert.equal(report.ok, true, JSON.stringify(report.value));
  assert.deepEqual(Object.keys(report.value), ['appVersion', 'os', 'arch', 'exportedAt', 'events']);
  assert.equal(report.value.os, 'linux');
  assert.deepEqual(report.value.events.map((e) => e.event), ['auth.request_started', 'auth.response_received', 'auth.response_processed']);
  assert.equal(report.value.events[1].context.status, 200);
  assert.deepEqual(await page.invoke('get_account_verification_diagnostics', { tracePrefix: 'abc' }), { ok: false, value: '诊断编号无效' });
  const connectivity = await page.invoke('get_auth_diagnostics', {});
  assert.equal(connectivity.ok, true);
  assert.deepEqual(connectivity.value.connectivityChecks.map((c) => [c.path, c.status]), [['/healthz', 200], ['/readyz', 200]]);
});

test('the collapse diagnostics of the main panel are read and always refused', async () => {
  const state = {
    mode: 'rail', state: 'docked-collapsed', autoCollapse: true, pinned: false, collapsed: true, sideDocked: true, visible: true,
    documentFocused: false, shouldStayExpanded: false, interaction: false, resizeEdge: false, editing: false, ui: false,
    activation: false, geometry: true, revealGuard: false, sources: 3, surfaces: ['rail'],
  };
  const cases = [
    ['a whole record', { state }, { ok: false, value: 'COLLAPSE_DIAGNOSTICS_DISABLED' }],
    ['a record without surfaces', { state: { ...state, surfaces: undefined } }, { ok: false, value: 'COLLAPSE_DIAGNOSTICS_DISABLED' }],
    ['a record without sources', { state: { ...state, sources: undefined } },
      { ok: false, value: 'invalid args `state` for command `record_frontend_collapse_diagnostic`: missing field `sources`' }],
    ['sources past 16 bits', { state: { ...state, sources: 65536 } },
      { ok: false, value: 'invalid args `state` for command `record_frontend_collapse_diagnostic`: invalid value: integer `65536`, expected u16' }],
  ];
  const before = logText();
  for (const [what, args, expected] of cases) assert.deepEqual(await page.invoke('record_frontend_collapse_diagnostic', args), expected, what);
  assert.equal(logText(), before, 'nothing is logged');
});
