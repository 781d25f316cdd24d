// The stand-in's accounts and refresh tokens, kept in one JSON file so that a later start knows the same
// users. Passwords are scrypt hashes and tokens SHA-256 digests: the file holds nothing a client sends.
import { createHash, randomBytes, randomUUID, scryptSync, timingSafeEqual } from 'node:crypto';
import { closeSync, existsSync, fsyncSync, openSync, readFileSync, renameSync, writeSync } from 'node:fs';

export const digest = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

export function hashPassword(password) {
  const salt = randomBytes(16);
  return `scrypt:${salt.toString('hex')}:${scryptSync(password, salt, 32).toString('hex')}`;
}

export function passwordMatches(stored, password) {
  if (typeof stored !== 'string') return false;
  const [kind, salt, hash] = stored.split(':');
  if (kind !== 'scrypt' || !salt || !hash) return false;
  const expected = Buffer.from(hash, 'hex');
  return timingSafeEqual(expected, scryptSync(password, Buffer.from(salt, 'hex'), expected.length));
}

export class AccountFile {
  constructor(path) {
    this.path = path;
    const empty = { version: 1, accounts: [], refreshTokens: [] };
    this.data = existsSync(path) ? { ...empty, ...JSON.parse(readFileSync(path, 'utf8')) } : empty;
  }

  // Written to a temporary name, flushed and moved over the file.
  save() {
    const temporary = `${this.path}.tmp`;
    const fd = openSync(temporary, 'w', 0o600);
    try {
      writeSync(fd, `${JSON.stringify(this.data, null, 2)}\n`);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(temporary, this.path);
  }

  byPhone(phone) {
    return this.data.accounts.find((a) => a.phone === phone) ?? null;
  }

  byId(userId) {
    return this.data.accounts.find((a) => a.userId === userId) ?? null;
  }

  create(phone, password) {
    const account = { userId: randomUUID(), phone, nickname: '', passwordHash: password ? hashPassword(password) : null, createdAt: new Date().toISOString() };
    this.data.accounts.push(account);
    this.save();
    return account;
  }

  remove(userId) {
    this.data.accounts = this.data.accounts.filter((a) => a.userId !== userId);
    this.data.refreshTokens = this.data.refreshTokens.filter((t) => t.userId !== userId);
    this.save();
  }

  // A new refresh token of `family` (one sign-in on one device); returns its text.
  issueRefreshToken(userId, family, ttlMs) {
    const token = randomBytes(48).toString('base64url');
    const now = Date.now();
    this.data.refreshTokens.push({ hash: digest(token), userId, family, state: 'active', createdAt: now, expiresAt: now + ttlMs });
    this.save();
    return token;
  }

  refreshRecord(token) {
    return this.data.refreshTokens.find((t) => t.hash === digest(token)) ?? null;
  }

  revokeFamilies(predicate) {
    for (const record of this.data.refreshTokens) if (predicate(record)) record.state = 'revoked';
    this.save();
  }
}
