// Local stand-in of the maker's account service: the "/v1/auth/…" and "/v1/account/…" paths with their
// JSON envelope ({data} or {error: {code, message, retryAfterSeconds?}}), over HTTPS on loopback with a
// test certificate authority. SMS codes are printed to its log instead of being sent. It also serves
// "/v1/calendar/holidays" from the editable file DIR/holidays.json (404 while there is none), with the
// ETag '"' + SHA-256 hex of the file + '"' and 304 when If-None-Match names it; each request is logged.
// An ICS subscription is served the same way at "/calendar/feed.ics" from DIR/feed.ics.
// The account's cloud calendars live under "/v1/calendar/connections" (list, content, add, refresh,
// remove, change; each change of the content raises the row's revision), kept per user in
// DIR/calendar-connections.json. These requests come from the page's own fetch, so the service answers
// the CORS preflight of the program's page origin (`pageOrigin`, "quorvelle://localhost") and no other.
// "GET /v1/app/releases?channel=stable&platform=…&arch=…" answers {data: {token}} for the release that
// the editable file DIR/release.json holds (404 while there is none, the default), signed with the
// build's development release key (`releaseKeyFile`, QUORVELLE_RELEASE_SIGNING_KEY, or
// DIR/release-signing-key.pem, where configuring the build makes it for `make run`); the page fetches it.
// "GET /download/NAME" serves the installer DIR/downloads/NAME with byte ranges (206, or 416 past its end).
//
//   node server.mjs [--state DIR] [--port N] [--host 127.0.0.1]
//
// It prints one line "ready {json}" with {origin, address, port, caFile} once it listens, and writes the
// same object to DIR/endpoint.json.
import { createHash, createPrivateKey, randomBytes, randomInt, randomUUID, sign } from 'node:crypto';
import { appendFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { AccountFile, hashPassword, passwordMatches } from './accounts.mjs';
import { ensureCertificates, serviceHostName } from './certificates.mjs';
import { createFeedbackService } from './feedback.mjs';

const phoneRule = /^1[3-9]\d{9}$/;
const codeRule = /^\d{4,8}$/;
const uuidRule = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const maxBodyBytes = 16384;
// A calendar text of 2 MiB, escaped as JSON, with room for the rest of the row.
const maxCalendarBodyBytes = 6 * 1024 * 1024;
const maxCalendarBytes = 2097152;
const maxCalendarRows = 12;
const calendarIdRule = /^[0-9a-f]{32}$/;
const colorRule = /^#[0-9a-fA-F]{6}$/;
const calendarProviders = ['wecom', 'feishu', 'dingtalk'];
const emptyCalendar = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'END:VCALENDAR'].join('\r\n');
const calendarPath = '/v1/calendar/connections';
const releasePath = '/v1/app/releases';
const corsHeaders = 'authorization, content-type, accept, idempotency-key, x-quorvelle-calendar-user, x-quorvelle-client-version';

const defaults = {
  accessTtlSeconds: 900,
  refreshTtlSeconds: 30 * 24 * 3600,
  codeTtlSeconds: 300,
  codeCooldownSeconds: 60,
  maxCodeAttempts: 5,
  replayWindowSeconds: 600,
};

class Refusal extends Error {
  constructor(status, code, message, retryAfterSeconds) {
    super(message);
    this.status = status;
    this.code = code;
    this.retryAfterSeconds = retryAfterSeconds;
  }
}

const refuse = (status, code, message, retryAfterSeconds) => {
  throw new Refusal(status, code, message, retryAfterSeconds);
};

const feedbackReaches = (url) => url === '/v1/feedback' || url.startsWith('/v1/feedback/') || url.startsWith('/v1/feedback?');
const masked = (phone) => `${phone.slice(0, 3)}****${phone.slice(-4)}`;
const codePoints = (text) => [...text].length;

function text(body, key, { optional = false } = {}) {
  const value = body[key];
  if (value === undefined || value === null) {
    if (optional) return undefined;
    refuse(400, 'INVALID_INPUT', `缺少参数 ${key}`);
  }
  if (typeof value !== 'string') refuse(400, 'INVALID_INPUT', `参数 ${key} 应为文本`);
  return value;
}

function phoneOf(body) {
  const phone = text(body, 'phone');
  if (!phoneRule.test(phone)) refuse(400, 'INVALID_PHONE', '手机号格式不正确');
  return phone;
}

function deviceOf(body) {
  const device = text(body, 'deviceId');
  if (device.length < 1 || device.length > 128) refuse(400, 'INVALID_INPUT', '设备标识无效');
  return device;
}

function checkPassword(password) {
  const length = codePoints(password);
  if (length < 8 || length > 16 || /\s/u.test(password)) refuse(400, 'INVALID_PASSWORD_FORMAT', '密码需为 8–16 个字符，且不能包含空格');
}

export async function startAccountService(options = {}) {
  const settings = { ...defaults, ...options };
  const stateDir = resolve(settings.stateDir ?? 'build/account-service');
  mkdirSync(stateDir, { recursive: true, mode: 0o700 });
  const logFile = join(stateDir, 'service.log');
  const log = (line) => {
    const stamped = `[account-service] ${line}`;
    if (!settings.quiet) console.log(stamped);
    appendFileSync(logFile, `${new Date().toISOString()} ${stamped}\n`);
    settings.onLog?.(line);
  };
  const { caFile, key, cert } = ensureCertificates(stateDir);
  const accounts = new AccountFile(join(stateDir, 'accounts.json'));
  const now = settings.clock ?? (() => Date.now());

  // In memory only: access tokens, pending codes, closure challenges and refresh replays.
  const accessTokens = new Map(); // token -> {userId, family, expiresAt}
  const codes = new Map(); // scope -> {code, expiresAt, attempts, sentAt, purpose}
  const challenges = new Map(); // userId -> {challenge, code, expiresAt, attempts, sentAt}
  const replays = new Map(); // idempotency key -> {tokenHash, data, until}

  const issueAccess = (userId, family) => {
    const token = randomBytes(32).toString('base64url');
    accessTokens.set(token, { userId, family, expiresAt: now() + settings.accessTtlSeconds * 1000 });
    return token;
  };

  const signIn = (account, deviceId) => {
    const family = randomUUID();
    const refreshToken = accounts.issueRefreshToken(account.userId, family, settings.refreshTtlSeconds * 1000);
    log(`signed in ${masked(account.phone)} as ${account.userId} on device ${deviceId.slice(0, 16)}`);
    return { userId: account.userId, phone: account.phone, accessToken: issueAccess(account.userId, family), refreshToken, expiresIn: settings.accessTtlSeconds };
  };

  const sendCode = (scope, phone, purpose, what) => {
    const pending = codes.get(scope);
    const wait = pending ? Math.ceil((pending.sentAt + settings.codeCooldownSeconds * 1000 - now()) / 1000) : 0;
    if (wait > 0) refuse(429, 'RATE_LIMITED', `请求过于频繁，请 ${wait} 秒后再试`, wait);
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    codes.set(scope, { code, purpose, attempts: 0, sentAt: now(), expiresAt: now() + settings.codeTtlSeconds * 1000 });
    log(`SMS code for ${phone} (${what}): ${code} — valid ${Math.round(settings.codeTtlSeconds / 60)} minutes`);
    return { sent: true, retryAfterSeconds: settings.codeCooldownSeconds };
  };

  const useCode = (scope, given) => {
    if (!codeRule.test(given)) refuse(400, 'INVALID_CODE_FORMAT', '请输入正确的短信验证码');
    const pending = codes.get(scope);
    if (!pending || pending.expiresAt <= now() || pending.attempts >= settings.maxCodeAttempts) {
      codes.delete(scope);
      refuse(400, 'CODE_EXPIRED', '验证码已失效，请重新获取');
    }
    if (pending.code !== given) {
      pending.attempts += 1;
      refuse(400, 'INVALID_CODE', '验证码不正确');
    }
    codes.delete(scope);
    return pending;
  };

  const bearer = (request) => {
    const header = request.headers.authorization ?? '';
    const token = header.startsWith('Bearer ') ? header.slice(7) : '';
    const session = accessTokens.get(token);
    if (!session || session.expiresAt <= now()) {
      accessTokens.delete(token);
      refuse(401, 'UNAUTHORIZED', '登录状态已失效，请重新登录');
    }
    const account = accounts.byId(session.userId);
    if (!account) refuse(401, 'UNAUTHORIZED', '账号不存在或已注销');
    return { ...session, account };
  };

  const revokeAccess = (predicate) => {
    for (const [token, session] of accessTokens) if (predicate(session)) accessTokens.delete(token);
  };

  const routes = {
    'GET /healthz': () => ({ status: 'ok' }),
    'GET /readyz': () => ({ status: 'ready' }),

    'POST /v1/auth/sms/send': ({ body }) => {
      const phone = phoneOf(body);
      deviceOf(body);
      const purpose = text(body, 'purpose', { optional: true });
      if (purpose !== undefined && purpose !== 'register' && purpose !== 'forgot') refuse(400, 'INVALID_INPUT', '验证码用途无效');
      const account = accounts.byPhone(phone);
      if (purpose === 'register' && account) refuse(409, 'ACCOUNT_EXISTS', '该手机号已注册');
      if (purpose === 'forgot' && !account) refuse(404, 'ACCOUNT_NOT_REGISTERED', '该手机号尚未注册');
      return sendCode(`phone:${phone}`, phone, purpose ?? 'login', purpose === 'register' ? 'registration' : purpose === 'forgot' ? 'password reset' : 'sign-in');
    },

    // An unknown number signs up by its first SMS sign-in.
    'POST /v1/auth/sms/verify': ({ body }) => {
      const phone = phoneOf(body);
      const code = text(body, 'code');
      const deviceId = deviceOf(body);
      useCode(`phone:${phone}`, code);
      const account = accounts.byPhone(phone) ?? accounts.create(phone, null);
      return signIn(account, deviceId);
    },

    'POST /v1/auth/password/login': ({ body }) => {
      const phone = phoneOf(body);
      const password = text(body, 'password');
      const deviceId = deviceOf(body);
      const account = accounts.byPhone(phone);
      if (!account) refuse(404, 'ACCOUNT_NOT_REGISTERED', '该手机号尚未注册');
      if (!passwordMatches(account.passwordHash, password)) refuse(401, 'INVALID_CREDENTIALS', '手机号或密码不正确');
      return signIn(account, deviceId);
    },

    'POST /v1/auth/password/set': ({ body }) => {
      const phone = phoneOf(body);
      const code = text(body, 'code');
      const password = text(body, 'password');
      const deviceId = deviceOf(body);
      const purpose = text(body, 'purpose');
      if (purpose !== 'register' && purpose !== 'forgot') refuse(400, 'INVALID_INPUT', '设置密码的用途无效');
      checkPassword(password);
      let account = accounts.byPhone(phone);
      if (purpose === 'register' && account) refuse(409, 'ACCOUNT_EXISTS', '该手机号已注册');
      if (purpose === 'forgot' && !account) refuse(404, 'ACCOUNT_NOT_REGISTERED', '该手机号尚未注册');
      useCode(`phone:${phone}`, code);
      if (account) {
        account.passwordHash = hashPassword(password);
        // A reset password signs every device out.
        accounts.revokeFamilies((t) => t.userId === account.userId);
        revokeAccess((s) => s.userId === account.userId);
      } else {
        account = accounts.create(phone, password);
      }
      accounts.save();
      return signIn(account, deviceId);
    },

    // Rotates the refresh token. The same Idempotency-Key with the same token within the replay window
    // gets the first answer again; a rotated token used with any other key revokes its whole family.
    // While the file "hold-renewals" is in the state folder a renewal's answer, first or replayed, waits
    // after the token has rotated, so a test can end the program before the answer reaches it.
    'POST /v1/auth/token/refresh': async ({ body, request }) => {
      const held = async (data) => {
        const hold = join(stateDir, 'hold-renewals');
        if (existsSync(hold)) {
          log(`the answer of a renewal for ${data.userId} is held`);
          while (existsSync(hold)) await new Promise((wake) => setTimeout(wake, 50));
        }
        return data;
      };
      const token = text(body, 'refreshToken');
      const key = request.headers['idempotency-key'];
      if (key !== undefined && !uuidRule.test(key)) refuse(400, 'INVALID_INPUT', 'Idempotency-Key 无效');
      const record = accounts.refreshRecord(token);
      if (key !== undefined) {
        const replay = replays.get(key);
        if (replay && replay.until > now()) {
          if (replay.tokenHash !== record?.hash) refuse(409, 'IDEMPOTENCY_KEY_REUSED', '续期请求标识已用于其他凭据');
          log(`refresh replayed for ${replay.data.userId} (same Idempotency-Key)`);
          return held(replay.data);
        }
      }
      if (!record || record.state !== 'active' || record.expiresAt <= now() || !accounts.byId(record.userId)) {
        if (record?.state === 'rotated') {
          accounts.revokeFamilies((t) => t.family === record.family);
          revokeAccess((s) => s.family === record.family);
          log(`a rotated refresh token of ${record.userId} was used again (Idempotency-Key ${key ?? 'none'}); its sign-in is revoked`);
        }
        refuse(401, 'REFRESH_REJECTED', '登录凭据已失效，请重新登录');
      }
      record.state = 'rotated';
      const refreshToken = accounts.issueRefreshToken(record.userId, record.family, settings.refreshTtlSeconds * 1000);
      const data = { userId: record.userId, accessToken: issueAccess(record.userId, record.family), refreshToken, expiresIn: settings.accessTtlSeconds };
      if (key !== undefined) replays.set(key, { tokenHash: record.hash, data, until: now() + settings.replayWindowSeconds * 1000 });
      log(`refresh for ${record.userId} (Idempotency-Key ${key ?? 'none'})`);
      return held(data);
    },

    'POST /v1/auth/logout': ({ body }) => {
      const record = accounts.refreshRecord(text(body, 'refreshToken'));
      if (record) {
        accounts.revokeFamilies((t) => t.family === record.family);
        revokeAccess((s) => s.family === record.family);
        log(`signed out ${record.userId}`);
      }
      return { loggedOut: true };
    },

    'GET /v1/account/session': ({ request }) => {
      const { account } = bearer(request);
      return { userId: account.userId, phone: masked(account.phone) };
    },

    'GET /v1/account/profile': ({ request }) => {
      const { account } = bearer(request);
      return { userId: account.userId, nickname: account.nickname ?? '' };
    },

    'POST /v1/account/profile': ({ body, request }) => {
      const { account } = bearer(request);
      const nickname = text(body, 'nickname').trim();
      const expected = text(body, 'expectedUserId', { optional: true });
      if (expected !== undefined && expected !== account.userId) refuse(409, 'ACCOUNT_CHANGED', '登录账号已变化');
      // eslint-disable-next-line no-control-regex
      if (codePoints(nickname) < 1 || codePoints(nickname) > 10 || /[\u0000-\u001f\u007f-\u009f]/u.test(nickname)) refuse(400, 'INVALID_NICKNAME', '昵称需为 1–10 个字符，不能包含换行');
      account.nickname = nickname;
      accounts.save();
      return { userId: account.userId, nickname };
    },

    'POST /v1/account/phone/send': ({ body, request }) => {
      const { account } = bearer(request);
      const phone = phoneOf(body);
      deviceOf(body);
      if (phone === account.phone) refuse(400, 'INVALID_PHONE', '新手机号与当前手机号相同');
      if (accounts.byPhone(phone)) refuse(409, 'ACCOUNT_EXISTS', '该手机号已注册');
      return sendCode(`change:${account.userId}:${phone}`, phone, 'phone-change', 'phone change');
    },

    'POST /v1/account/phone/change': ({ body, request }) => {
      const { account } = bearer(request);
      const phone = phoneOf(body);
      const code = text(body, 'code');
      deviceOf(body);
      if (accounts.byPhone(phone)) refuse(409, 'ACCOUNT_EXISTS', '该手机号已注册');
      useCode(`change:${account.userId}:${phone}`, code);
      log(`phone of ${account.userId} changed to ${masked(phone)}`);
      account.phone = phone;
      accounts.save();
      return { changed: true, phone };
    },

    // Signs every other device out; the calling sign-in stays.
    'POST /v1/account/password/change': ({ body, request }) => {
      const { account, family } = bearer(request);
      const current = text(body, 'currentPassword');
      const next = text(body, 'newPassword');
      if (!passwordMatches(account.passwordHash, current)) refuse(400, 'INVALID_CURRENT_PASSWORD', '当前密码不正确');
      checkPassword(next);
      account.passwordHash = hashPassword(next);
      accounts.revokeFamilies((t) => t.userId === account.userId && t.family !== family);
      revokeAccess((s) => s.userId === account.userId && s.family !== family);
      accounts.save();
      return { changed: true };
    },

    'POST /v1/account/closure/send': ({ body, request }) => {
      const { account } = bearer(request);
      deviceOf(body);
      const pending = challenges.get(account.userId);
      const wait = pending ? Math.ceil((pending.sentAt + settings.codeCooldownSeconds * 1000 - now()) / 1000) : 0;
      if (wait > 0) refuse(429, 'RATE_LIMITED', `请求过于频繁，请 ${wait} 秒后再试`, wait);
      const challenge = randomBytes(16).toString('hex');
      const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
      challenges.set(account.userId, { challenge, code, attempts: 0, sentAt: now(), expiresAt: now() + settings.codeTtlSeconds * 1000 });
      log(`SMS code for ${account.phone} (account closure): ${code} — valid ${Math.round(settings.codeTtlSeconds / 60)} minutes`);
      return { sent: true, challenge, retryAfterSeconds: settings.codeCooldownSeconds };
    },

    'POST /v1/account/closure/confirm': ({ body, request }) => {
      const { account } = bearer(request);
      deviceOf(body);
      const challenge = text(body, 'challenge');
      const code = text(body, 'code');
      const pending = challenges.get(account.userId);
      if (!pending || pending.challenge !== challenge || pending.expiresAt <= now() || pending.attempts >= settings.maxCodeAttempts) {
        refuse(400, 'CODE_EXPIRED', '注销验证已失效，请重新获取验证码');
      }
      if (pending.code !== code) {
        pending.attempts += 1;
        refuse(400, 'INVALID_CODE', '验证码不正确');
      }
      challenges.delete(account.userId);
      accounts.remove(account.userId);
      revokeAccess((s) => s.userId === account.userId);
      log(`account ${account.userId} closed`);
      return { closed: true, userId: account.userId };
    },

    'POST /v1/auth/diagnostics/feedback': ({ raw }) => {
      const feedbackId = randomUUID();
      log(`diagnostics feedback ${feedbackId} received (${raw.length} bytes)`);
      return { accepted: true, feedbackId };
    },
  };
  const knownPaths = new Set(Object.keys(routes).map((r) => r.split(' ')[1]));

  // Cloud calendars, per user; a connection's password is kept but never answered nor logged.
  const calendarFile = join(stateDir, 'calendar-connections.json');
  const readCalendars = () => {
    try {
      return JSON.parse(readFileSync(calendarFile, 'utf8'));
    } catch {
      return {};
    }
  };
  const writeCalendars = (all) => writeFileSync(calendarFile, `${JSON.stringify(all, null, 2)}\n`, { mode: 0o600 });
  const calendarUser = (request) => {
    const { account } = bearer(request);
    if (request.headers['x-quorvelle-calendar-user'] !== account.userId) refuse(403, 'CALENDAR_USER_MISMATCH', '日历账号与登录账号不一致');
    return account.userId;
  };
  const listedRow = (row) => ({
    id: row.id,
    name: row.name,
    color: row.color,
    provider: row.provider,
    revision: row.revision,
    visible: row.visible,
    updatedAt: row.updatedAt,
    lastError: row.lastError,
  });
  const nameOf = (body) => {
    const name = text(body, 'name').trim();
    if (codePoints(name) < 1 || codePoints(name) > 40) refuse(400, 'INVALID_INPUT', '请输入 1–40 字的日历名称');
    return name;
  };
  const colorOf = (body) => {
    const color = text(body, 'color');
    if (!colorRule.test(color)) refuse(400, 'INVALID_INPUT', '请选择有效的日历颜色');
    return color;
  };
  const contentOf = (body) => {
    const content = text(body, 'content');
    if (Buffer.byteLength(content) > maxCalendarBytes) refuse(413, 'PAYLOAD_TOO_LARGE', '日历文件超过 2 MB，请缩小导出范围');
    if (!/^\uFEFF?\s*BEGIN:VCALENDAR/i.test(content)) refuse(400, 'INVALID_CALENDAR', '日历文件格式无效');
    return content;
  };
  const connectionOf = (body) => {
    const connection = body.connection;
    if (connection === null || typeof connection !== 'object' || Array.isArray(connection)) refuse(400, 'INVALID_INPUT', '参数 connection 应为对象');
    const fields = Object.fromEntries(['provider', 'server', 'username', 'password'].map((key) => [key, text(connection, key)]));
    if (!calendarProviders.includes(fields.provider) || !fields.username.trim() || !fields.password) refuse(400, 'INVALID_INPUT', '请填写有效的日历同步账号和专用密码');
    return fields;
  };
  // The stand-in does not reach calendar servers: an account row waits with its error.
  const accountPending = '演示服务暂不同步日历账号';

  const calendarRoute = (method, path, body, request) => {
    const userId = calendarUser(request);
    const all = readCalendars();
    const rows = all[userId] ?? [];
    const save = () => {
      all[userId] = rows;
      writeCalendars(all);
    };
    const rest = path.slice(calendarPath.length);
    if (rest === '') {
      if (method === 'GET') return { sources: rows.map(listedRow) };
      if (method !== 'POST') refuse(405, 'METHOD_NOT_ALLOWED', '请求方法不受支持');
      const id = text(body, 'id');
      if (!calendarIdRule.test(id)) refuse(400, 'INVALID_INPUT', '日历标识无效');
      if (rows.some((row) => row.id === id)) refuse(409, 'CALENDAR_EXISTS', '该日历来源已经添加');
      if (rows.length >= maxCalendarRows) refuse(400, 'CALENDAR_LIMIT', '最多可添加 12 个云端日历');
      const row = { id, name: nameOf(body), color: colorOf(body), visible: true, revision: 1, updatedAt: new Date(now()).toISOString() };
      if (body.connection !== undefined && body.connection !== null) {
        row.connection = connectionOf(body);
        Object.assign(row, { provider: row.connection.provider, content: emptyCalendar, lastError: accountPending });
      } else Object.assign(row, { provider: 'file', content: contentOf(body), lastError: null });
      rows.push(row);
      save();
      log(`calendar ${userId} added ${id} (${row.provider}, ${Buffer.byteLength(row.content)} bytes)`);
      return {};
    }
    const match = /^\/([^/]+)(\/content|\/refresh)?$/.exec(rest);
    const id = match ? decodeURIComponent(match[1]) : '';
    const row = rows.find((r) => r.id === id);
    if (!row) refuse(404, 'CALENDAR_NOT_FOUND', '日历不存在或已移除');
    const tail = match[2] ?? '';
    if (tail === '/content' && method === 'GET') return { revision: row.revision, content: row.content };
    if (tail === '/refresh' && method === 'POST') {
      row.updatedAt = new Date(now()).toISOString();
      save();
      log(`calendar ${userId} refreshed ${id}`);
      return {};
    }
    if (tail !== '') refuse(405, 'METHOD_NOT_ALLOWED', '请求方法不受支持');
    if (method === 'DELETE') {
      rows.splice(rows.indexOf(row), 1);
      save();
      log(`calendar ${userId} removed ${id}`);
      return {};
    }
    if (method !== 'PUT') refuse(405, 'METHOD_NOT_ALLOWED', '请求方法不受支持');
    if (body.revision !== row.revision) refuse(409, 'REVISION_CONFLICT', '日历已在其他设备更新，请刷新后重试');
    const name = nameOf(body);
    const color = colorOf(body);
    if (body.visible !== undefined && typeof body.visible !== 'boolean') refuse(400, 'INVALID_INPUT', '参数 visible 应为布尔值');
    const content = body.content === undefined ? undefined : contentOf(body);
    const connection = body.connection === undefined ? undefined : connectionOf(body);
    if (connection && row.provider === 'file') refuse(400, 'INVALID_INPUT', '文件日历不能改为账号同步');
    if (content !== undefined && row.provider !== 'file') refuse(400, 'INVALID_INPUT', '账号日历不能替换为文件');
    Object.assign(row, { name, color });
    if (body.visible !== undefined) row.visible = body.visible;
    if (connection) row.connection = { ...connection, password: connection.password || row.connection.password };
    if (content !== undefined && content !== row.content) {
      row.content = content;
      row.revision += 1;
      row.updatedAt = new Date(now()).toISOString();
    }
    save();
    log(`calendar ${userId} changed ${id} (revision ${row.revision})`);
    return {};
  };

  const pageOrigin = settings.pageOrigin ?? 'quorvelle://localhost';
  // The page's own origin is allowed on the calendar connections and the release query, nothing else is.
  const pageReaches = (url) => url.startsWith(calendarPath) || url.split('?')[0] === releasePath || feedbackReaches(url);
  const corsFor = (request) => (pageReaches(request.url) && request.headers.origin === pageOrigin ? { 'access-control-allow-origin': pageOrigin, vary: 'Origin' } : {});
  const preflight = (request, response) => {
    request.resume();
    const asked = (request.headers['access-control-request-method'] ?? '').toUpperCase();
    const methods = request.url.startsWith(calendarPath) ? ['GET', 'POST', 'PUT', 'DELETE'] : feedbackReaches(request.url) ? ['GET', 'POST'] : ['GET'];
    const allowed = pageReaches(request.url) && request.headers.origin === pageOrigin && methods.includes(asked);
    log(`preflight ${request.url} origin=${request.headers.origin ?? '-'} ${allowed ? 'allowed' : 'refused'}`);
    if (!allowed) {
      response.writeHead(403, { 'content-length': 0 });
      response.end();
      return;
    }
    response.writeHead(204, {
      ...corsFor(request),
      'access-control-allow-methods': 'GET, POST, PUT, DELETE',
      'access-control-allow-headers': corsHeaders,
      'access-control-max-age': '600',
      'content-length': 0,
    });
    response.end();
  };

  const reply = (response, status, envelope, request) => {
    const body = JSON.stringify(envelope);
    response.writeHead(status, {
      ...(request ? corsFor(request) : {}),
      'content-type': 'application/json; charset=utf-8',
      'cache-control': 'no-store',
      'x-request-id': `req_${randomBytes(8).toString('hex')}`,
      'content-length': Buffer.byteLength(body),
    });
    response.end(body);
  };

  // The holiday document is read on every request, so a test or a developer can edit it while the
  // service runs.
  const holidaysFile = join(stateDir, 'holidays.json');
  const serveHolidays = (request, response) => {
    let status = 200;
    let bytes = null;
    try {
      bytes = readFileSync(holidaysFile);
    } catch {
      status = 404;
    }
    const asked = request.headers['if-none-match'];
    const etag = bytes ? `"${createHash('sha256').update(bytes).digest('hex')}"` : null;
    if (etag && asked === etag) status = 304;
    log(`holidays ${request.method} ${status} if-none-match=${asked ?? '-'} authorization=${request.headers.authorization ? 'yes' : 'no'}`);
    request.resume();
    if (status === 404) {
      reply(response, 404, { error: { code: 'NOT_FOUND', message: '节假日数据不存在' } });
      return;
    }
    if (status === 304) {
      response.writeHead(304, { etag, 'cache-control': 'no-cache' });
      response.end();
      return;
    }
    response.writeHead(200, {
      'content-type': 'application/json; charset=utf-8',
      'cache-control': 'no-cache',
      etag,
      'content-length': bytes.length,
    });
    response.end(bytes);
  };

  // The release and the key are read on every request, so a test can offer a release while the service
  // runs. The payload is the file's JSON written compactly, in its own key order.
  const releaseFile = join(stateDir, 'release.json');
  const releaseKeyFile = settings.releaseKeyFile ?? process.env.QUORVELLE_RELEASE_SIGNING_KEY ?? join(stateDir, 'release-signing-key.pem');
  const serveRelease = (request, response) => {
    request.resume();
    const query = new URL(request.url, 'https://stand-in').searchParams;
    let token = null;
    if (query.get('channel') === 'stable' && query.get('platform') && query.get('arch')) {
      try {
        const payload = Buffer.from(JSON.stringify(JSON.parse(readFileSync(releaseFile, 'utf8')))).toString('base64url');
        const key = createPrivateKey(readFileSync(releaseKeyFile));
        token = `${payload}.${sign(null, Buffer.from(payload), key).toString('base64url')}`;
      } catch {
        token = null;
      }
    }
    log(`release GET ${request.url.slice(releasePath.length)} ${token ? 200 : 404}`);
    if (!token) {
      reply(response, 404, { error: { code: 'NOT_FOUND', message: '暂无可用版本' } }, request);
      return;
    }
    reply(response, 200, { data: { token } }, request);
  };

  // An installer a test offers; the name is one plain file name in the downloads folder.
  const downloadPath = '/download/';
  const serveDownload = (request, response) => {
    request.resume();
    const name = decodeURIComponent(request.url.slice(downloadPath.length).split('?')[0]);
    let bytes = null;
    try {
      if (/^[\w.-]+$/.test(name)) bytes = readFileSync(join(stateDir, 'downloads', name));
    } catch {
      bytes = null;
    }
    const asked = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? '');
    log(`download GET ${name} range=${request.headers.range ?? '-'} ${bytes ? bytes.length : 'missing'}`);
    if (!bytes) {
      response.writeHead(404, { 'content-length': 0 });
      response.end();
      return;
    }
    if (!asked) {
      response.writeHead(200, { 'content-type': 'application/vnd.debian.binary-package', 'content-length': bytes.length, 'accept-ranges': 'bytes' });
      response.end(bytes);
      return;
    }
    const start = Number(asked[1]);
    const end = Math.min(asked[2] ? Number(asked[2]) : bytes.length - 1, bytes.length - 1);
    if (start >= bytes.length || end < start) {
      response.writeHead(416, { 'content-range': `bytes */${bytes.length}`, 'content-length': 0 });
      response.end();
      return;
    }
    const part = bytes.subarray(start, end + 1);
    response.writeHead(206, { 'content-type': 'application/vnd.debian.binary-package', 'content-range': `bytes ${start}-${end}/${bytes.length}`, 'content-length': part.length });
    response.end(part);
  };

  const feedFile = join(stateDir, 'feed.ics');
  const serveFeed = (request, response) => {
    let bytes = null;
    try {
      bytes = readFileSync(feedFile);
    } catch {
      bytes = null;
    }
    const asked = request.headers['if-none-match'];
    const etag = bytes ? `"${createHash('sha256').update(bytes).digest('hex')}"` : null;
    const status = !bytes ? 404 : etag === asked ? 304 : 200;
    log(`feed GET ${status} if-none-match=${asked ?? '-'} authorization=${request.headers.authorization ? 'yes' : 'no'}`);
    request.resume();
    if (status !== 200) {
      response.writeHead(status, etag ? { etag } : {});
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/calendar; charset=utf-8', etag, 'content-length': bytes.length });
    response.end(bytes);
  };

  const handle = async (request, response) => {
    try {
      const path = request.url;
      if (request.method === 'OPTIONS') {
        preflight(request, response);
        return;
      }
      if (request.method === 'GET' && path === '/calendar/feed.ics') {
        serveFeed(request, response);
        return;
      }
      if (request.method === 'GET' && path.startsWith(downloadPath)) {
        serveDownload(request, response);
        return;
      }
      if (request.method === 'GET' && path.split('?')[0] === releasePath) {
        serveRelease(request, response);
        return;
      }
      if (request.method === 'GET' && path === '/v1/calendar/holidays') {
        serveHolidays(request, response);
        return;
      }
      if (await serveFeedback(request, response)) return;
      const calendar = path === calendarPath || path.startsWith(`${calendarPath}/`);
      const route = calendar ? ({ body, request: asked }) => calendarRoute(asked.method, path, body, asked) : routes[`${request.method} ${path}`];
      if (!route) {
        if (knownPaths.has(path)) refuse(405, 'METHOD_NOT_ALLOWED', '请求方法不受支持');
        refuse(404, 'NOT_FOUND', '接口不存在');
      }
      const chunks = [];
      let size = 0;
      for await (const chunk of request) {
        size += chunk.length;
        if (size > (calendar ? maxCalendarBodyBytes : maxBodyBytes)) refuse(413, 'PAYLOAD_TOO_LARGE', '请求内容过大');
        chunks.push(chunk);
      }
      const raw = Buffer.concat(chunks).toString('utf8');
      let body = {};
      if (request.method === 'POST' || (calendar && request.method === 'PUT')) {
        try {
          body = JSON.parse(raw);
        } catch {
          refuse(400, 'INVALID_INPUT', '请求内容不是 JSON');
        }
        if (body === null || typeof body !== 'object' || Array.isArray(body)) refuse(400, 'INVALID_INPUT', '请求内容应为 JSON 对象');
      }
      const data = await route({ body, raw, request });
      reply(response, 200, { data: { ...data, serverTime: new Date(now()).toISOString() } }, request);
    } catch (error) {
      if (!(error instanceof Refusal)) {
        log(`internal error: ${error.stack ?? error}`);
        error = new Refusal(500, 'SERVER_ERROR', '服务暂时异常');
      }
      const failure = { code: error.code, message: error.message };
      if (error.retryAfterSeconds !== undefined) failure.retryAfterSeconds = error.retryAfterSeconds;
      // Drain what is left of the body so the connection stays usable.
      request.resume();
      reply(response, error.status, { error: failure }, request);
    }
  };

  // The feedback paths (see feedback.mjs) read their own bodies: uploads are multipart.
  const serveFeedback = createFeedbackService({ stateDir, now, log, bearer, refuse, reply });

  const server = createServer({ key, cert }, (request, response) => void handle(request, response));
  const address = settings.host ?? '127.0.0.1';
  await new Promise((resolveListen, reject) => {
    server.once('error', reject);
    server.listen(settings.port ?? 0, address, resolveListen);
  });
  const { port } = server.address();
  const endpoint = { origin: `https://${serviceHostName}:${port}`, address, port, caFile };
  writeFileSync(join(stateDir, 'endpoint.json'), `${JSON.stringify(endpoint, null, 2)}\n`);
  log(`listening on ${endpoint.origin} at ${address} (trust ${caFile})`);
  return {
    ...endpoint,
    stateDir,
    close: () => new Promise((resolveClose) => {
      server.closeAllConnections?.();
      server.close(() => resolveClose());
    }),
  };
}

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const service = await startAccountService({
    stateDir: argument('--state', process.env.ACCOUNT_SERVICE_STATE ?? 'build/account-service'),
    port: Number(argument('--port', process.env.ACCOUNT_SERVICE_PORT ?? '8443')),
    host: argument('--host', '127.0.0.1'),
  });
  console.log(`ready ${JSON.stringify({ origin: service.origin, address: service.address, port: service.port, caFile: service.caFile })}`);
  const stop = () => service.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
