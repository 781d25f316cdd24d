// What the lifecycle tests share: the diagnostics log of the data home, a second copy of the program
// on the same session, and the events the native side delivers to a page with their payloads.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { programPath, withLimit } from './harness.mjs';

// A system tray at the top right of the screen, as the session's child (its stop ends it).
export function startTrayer(session) {
  const trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '120', '--heighttype', 'pixel', '--height', '32', '--SetDockType', 'true'], { env: session.env, stdio: 'ignore' });
  session.children.push(trayer);
  return trayer;
}

// Our icon as trayer holds it: the program's window inside trayer's "panel", with its place on screen.
export async function trayIcon(session) {
  const lines = (await session.x('xwininfo', ['-root', '-tree'])).split('\n');
  const panel = lines.findIndex((l) => l.includes('("panel" "trayer")'));
  if (panel < 0) return null;
  const depth = (l) => l.length - l.trimStart().length;
  for (const line of lines.slice(panel + 1)) {
    if (depth(line) <= depth(lines[panel]) && /0x[0-9a-f]+/.test(line)) break;
    const match = /^\s*(0x[0-9a-f]+) "cn\.tivelark\.desktop": \("quorvelle".*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(line);
    if (match) {
      const [, id, w, h, x, y] = match;
      return { id, width: +w, height: +h, x: +x, y: +y, center: [+x + Math.floor(+w / 2), +y + Math.floor(+h / 2)] };
    }
  }
  return null;
}

export const dataHome = (session) => join(session.env.XDG_DATA_HOME, 'Quorvelle');

// The events of the data home's log, in order.
export function loggedEvents(session) {
  const file = join(dataHome(session), 'logs', 'tivelark.log');
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line).event);
}

// Starts another copy with the session's environment; resolves with its {code, signal, output}.
export function secondCopy(session, args = [], ms = 15000) {
  const child = spawn(programPath, args, { env: session.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, output })));
  return withLimit(ended, ms, 'the second copy').catch((error) => {
    child.kill('SIGKILL');
    throw error;
  });
}

// Subscribes the page to the channel's `delivered` signal; `window.__lifecycleEvents` then collects
// [event, payload] pairs.
export const RECORD_EVENTS = `new Promise((resolve) => {
  const transport = window.qt.webChannelTransport;
  window.__lifecycleEvents = [];
  const ask = 2100000;
  let delivered = null;
  const before = transport.onmessage;
  transport.onmessage = (message) => {
    if (before) before.call(transport, message);
    const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
    if (data.type === 10 && data.id === ask) {
      delivered = data.data.quorvelle.signals.find(([name]) => name === 'delivered')[1];
      transport.send(JSON.stringify({ type: 7, object: 'quorvelle', signal: delivered }));
      resolve(true);
    } else if (data.type === 1 && data.object === 'quorvelle' && data.signal === delivered) {
      let payload = data.args[1];
      try { payload = JSON.parse(payload); } catch {}
      window.__lifecycleEvents.push([data.args[0], payload]);
    }
  };
  transport.send(JSON.stringify({ type: 3, id: ask }));
})`;

export const eventsNamed = (page, name) =>
  page.evaluate(`window.__lifecycleEvents.filter(([e]) => e === ${JSON.stringify(name)}).map(([, p]) => p)`);
