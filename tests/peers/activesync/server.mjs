// Local stand-in of an Exchange ActiveSync calendar server (Debian ships none): FolderSync and Sync over
// HTTPS on loopback with the account service's kind of test authority. Requests are decoded with the
// libwbxml2 tools (wbxml2xml), never with the program's own codec; answers are XML turned into WBXML
// by xml2wbxml (public id 0, a string table, STR_T). It checks the Basic credentials, the headers and the
// query, and plays the scenario in DIR/scenario.json, read again at every request so a test can change it:
//
//   { "folders": [{"id": "2", "type": "8"}], "pages": {"2": [{"key": "1"}, {"key": "2", "more": false,
//     "commands": [{"kind": "Add", "id": "1", "data": {"Subject": "周会", ...}}]}]},
//     "bulk": {"2": 120}, "bulkPage": 100, "status": {"FolderSync": "1", "Sync": "1"}, "http": 449, "delayMs": 0 }
//
// Page i answers the Sync that sends the key of page i-1 ("0" for page 0); "bulk" adds that many items
// to a folder, "bulkPage" (100 unless given, as a server may send more than the window) to a page. Each request is appended to DIR/requests.jsonl with its decoded body,
// and with "aborted": true when the client hung up before the answer.
//
//   node server.mjs --state DIR [--port N]
//
// It prints one line "ready {json}" with {origin, port, caFile} once it listens, then "arrived {Cmd}" as
// each request's body has come in, before the answer (and its delay).
import { execFileSync } from 'node:child_process';
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureCertificates } from '../account-service/certificates.mjs';

export const account = { user: 'alice@corp.example', password: 'app-pass-1' };
const queryOrder = ['Cmd', 'User', 'DeviceId', 'DeviceType'];
const doctype = '<?xml version="1.0"?>\n<!DOCTYPE ActiveSync PUBLIC "-//MICROSOFT//DTD ActiveSync//EN" "http://www.microsoft.com/">\n';

const escapeXml = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

export function toWbxml(xml) {
  return execFileSync('xml2wbxml', ['-v', '1.3', '-o', '-', '-'], { input: xml, stdio: ['pipe', 'pipe', 'ignore'] });
}

export function fromWbxml(bytes) {
  return execFileSync('wbxml2xml', ['-l', 'ACTIVESYNC', '-o', '-', '-'], { input: bytes, stdio: ['pipe', 'pipe', 'ignore'] })
    .toString('utf8');
}

// The libwbxml2 tools know these Calendar tags by names of their own; any name they do not know they
// write as a LITERAL, which no ActiveSync server sends.
const toolNames = {
  Deleted: 'Exception_Deleted', ExceptionStartTime: 'Exception_StartTime',
  ...Object.fromEntries(['Type', 'Until', 'Occurrences', 'Interval', 'DayOfWeek', 'DayOfMonth', 'WeekOfMonth', 'MonthOfYear']
    .map((name) => [name, `Recurrence_${name}`])),
};

// Calendar fields as "calendar:Name" elements; nested objects become containers, arrays repeat.
function fields(data) {
  let out = '';
  for (const [field, value] of Object.entries(data)) {
    const name = toolNames[field] ?? field;
    const values = Array.isArray(value) ? value : [value];
    for (const one of values) {
      const body = typeof one === 'object' && one !== null ? fields(one) : escapeXml(one);
      out += `<calendar:${name}>${body}</calendar:${name}>`;
    }
  }
  return out;
}

function folderSyncXml(scenario) {
  const adds = (scenario.folders ?? []).map((f) =>
    `<Add><ServerId>${escapeXml(f.id)}</ServerId><ParentId>0</ParentId><DisplayName>日历 ${escapeXml(f.id)}</DisplayName><Type>${escapeXml(f.type ?? '8')}</Type></Add>`);
  return `${doctype}<FolderSync xmlns="FolderHierarchy:"><Status>${escapeXml(scenario.status?.FolderSync ?? '1')}</Status><SyncKey>1</SyncKey><Changes><Count>${adds.length}</Count>${adds.join('')}</Changes></FolderSync>`;
}

function pagesOf(scenario, folder) {
  const pages = [...(scenario.pages?.[folder] ?? [])];
  const bulk = scenario.bulk?.[folder];
  if (bulk && pages.length === 0) {
    pages.push({ key: 'b0' });
    const size = scenario.bulkPage ?? 100;
    for (let start = 0, n = 1; start < bulk; start += size, n += 1) {
      const commands = [];
      for (let i = start; i < Math.min(bulk, start + size); i += 1)
        commands.push({ kind: 'Add', id: `${i}`, data: { Subject: `日程 ${i}`, StartTime: '20240131T013000Z', EndTime: '20240131T023000Z' } });
      pages.push({ key: `b${n}`, commands, more: start + size < bulk });
    }
  }
  if (pages.length === 0) pages.push({ key: '1' });
  return pages;
}

function syncXml(scenario, folder, sentKey) {
  const pages = pagesOf(scenario, folder);
  const index = sentKey === '0' ? 0 : pages.findIndex((p, i) => i > 0 && pages[i - 1].key === sentKey);
  let inner;
  if (index < 0) {
    inner = `<SyncKey>${escapeXml(sentKey)}</SyncKey><CollectionId>${escapeXml(folder)}</CollectionId><Status>${escapeXml(scenario.status?.Sync ?? '1')}</Status>`;
  } else {
    const page = pages[index];
    const commands = (page.commands ?? []).map((c) => {
      const data = c.kind === 'Delete' || c.kind === 'SoftDelete' ? '' : `<ApplicationData>${fields(c.data ?? {})}</ApplicationData>`;
      return `<${c.kind}><ServerId>${escapeXml(c.id)}</ServerId>${data}</${c.kind}>`;
    });
    inner = `<SyncKey>${escapeXml(page.key)}</SyncKey><CollectionId>${escapeXml(folder)}</CollectionId><Status>${escapeXml(page.status ?? scenario.status?.Sync ?? '1')}</Status>`;
    if (commands.length) inner += `<Commands>${commands.join('')}</Commands>`;
    if (page.more) inner += '<MoreAvailable/>';
  }
  return `${doctype}<Sync xmlns="AirSync:" xmlns:calendar="Calendar:"><Collections><Collection>${inner}</Collection></Collections></Sync>`;
}

// What is wrong with the request's head, or null.
function headProblem(req, url) {
  const expected = 'Basic ' + Buffer.from(`${account.user}:${account.password}`).toString('base64');
  if (req.headers.authorization !== expected) return 401;
  const names = [];
  for (let i = 0; i < req.rawHeaders.length; i += 2) names.push(req.rawHeaders[i].toLowerCase());
  const ours = names.filter((n) => ['authorization', 'ms-asprotocolversion', 'content-type'].includes(n));
  if (ours.join(',') !== 'authorization,ms-asprotocolversion,content-type') return 'header order';
  if (req.headers['ms-asprotocolversion'] !== '14.0') return 'protocol version';
  if (req.headers['content-type'] !== 'application/vnd.ms-sync.wbxml') return 'content type';
  if ('x-ms-policykey' in req.headers || 'user-agent' in req.headers) return 'policy key or user agent';
  if ([...url.searchParams.keys()].join(',') !== queryOrder.join(',')) return 'query order';
  if (url.searchParams.get('User') !== account.user) return 'user';
  if (!/^[0-9a-f]{32}$/.test(url.searchParams.get('DeviceId') ?? '')) return 'device id';
  if (url.searchParams.get('DeviceType') !== 'Quorvelle') return 'device type';
  return null;
}

export async function startActiveSync({ stateDir, port = 0, host = '127.0.0.1', onArrival = () => {} }) {
  const { caFile, key, cert } = ensureCertificates(stateDir);
  const log = join(stateDir, 'requests.jsonl');
  const scenarioFile = join(stateDir, 'scenario.json');
  const server = createServer({ key, cert }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, `https://${host}`);
      onArrival(url.searchParams.get('Cmd') ?? '');
      const scenario = existsSync(scenarioFile) ? JSON.parse(readFileSync(scenarioFile, 'utf8')) : {};
      const entry = { path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.rawHeaders.filter((_, i) => i % 2 === 0) };
      let xml = '';
      try {
        xml = fromWbxml(Buffer.concat(chunks));
      } catch {
        entry.problem = 'body is not WBXML';
      }
      entry.xml = xml;
      const problem = entry.problem ?? headProblem(req, url);
      let status = 200;
      let body = Buffer.alloc(0);
      if (problem === 401) status = 401;
      else if (problem) { status = 400; entry.problem = problem; }
      else if (scenario.http) status = scenario.http;
      else if (url.searchParams.get('Cmd') === 'FolderSync') body = toWbxml(folderSyncXml(scenario));
      else {
        const folder = /<CollectionId>([^<]*)<\/CollectionId>/.exec(xml)?.[1] ?? '';
        const sent = /<SyncKey>([^<]*)<\/SyncKey>/.exec(xml)?.[1] ?? '';
        body = toWbxml(syncXml(scenario, folder, sent));
      }
      entry.status = status;
      let answered = false;
      res.on('finish', () => { answered = true; });
      res.on('close', () => {
        if (!answered) entry.aborted = true;
        try {
          appendFileSync(log, JSON.stringify(entry) + '\n');
        } catch {
          // The state folder is gone once its owner has shut the stand-in down.
        }
      });
      setTimeout(() => {
        if (res.destroyed) return;
        res.writeHead(status, { 'Content-Type': 'application/vnd.ms-sync.wbxml', 'Content-Length': body.length });
        res.end(body);
      }, scenario.delayMs ?? 0);
    });
  });
  await new Promise((done) => server.listen(port, host, done));
  const actual = server.address().port;
  return { origin: `https://${host}:${actual}`, port: actual, caFile, close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }) };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const value = (name) => { const at = args.indexOf(name); return at < 0 ? undefined : args[at + 1]; };
  const stateDir = resolve(value('--state') ?? '.activesync-state');
  const onArrival = (command) => process.stdout.write(`arrived ${command}\n`);
  const endpoint = await startActiveSync({ stateDir, port: Number(value('--port') ?? 0), onArrival });
  const { close, ...shown } = endpoint;
  process.stdout.write(`ready ${JSON.stringify(shown)}\n`);
}
