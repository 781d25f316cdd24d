// Starts the real program under Xvfb with openbox, isolated HOME and XDG folders and the DevTools
// endpoint on a loopback port the program picks itself, and drives its pages over the DevTools
// protocol. Every step that waits has a limit (`limits.mjs`), so a hang fails with what it waited for.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import CDP from 'chrome-remote-interface';
import { limits } from './limits.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
export const buildDir = process.env.QUORVELLE_BUILD_DIR ?? join(repoRoot, 'build');
export const programPath = process.env.QUORVELLE_PROGRAM ?? join(buildDir, 'quorvelle');
export const artifactsDir = join(buildDir, 'artifacts');
const pageClientSource = readFileSync(join(here, 'page-client.js'), 'utf8');
// The first-run card covers the panel whenever its seen mark is missing, which a killed program loses
// (the page's storage is written lazily): unless a session keeps it (`keepOnboarding`), the attached
// page skips it as it shows.
const SKIP_ONBOARDING = `(() => {
  if (window.__e2eSkipOnboarding) return;
  window.__e2eSkipOnboarding = true;
  const skip = () => document.querySelector('[data-testid="onboarding-skip"]')?.click();
  new MutationObserver(skip).observe(document.documentElement, { childList: true, subtree: true });
  skip();
})()`;
const run = promisify(execFile);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `promise`, or a rejection naming `what` once `ms` have passed; the timer never outlives the wait.
export async function withLimit(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not answer within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, expired]);
  } finally {
    clearTimeout(timer);
  }
}

// The loopback TCP ports `pid` listens on, read from /proc: the port the engine names must be one the
// program itself listens on.
function listeningPorts(pid) {
  const sockets = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) sockets.add(match[1]);
    } catch {
      // closed while we looked
    }
  }
  const ports = [];
  for (const line of readFileSync(`/proc/${pid}/net/tcp`, 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    // local address 127.0.0.1 (0100007F), state LISTEN (0A), the socket's inode
    if (fields.length > 9 && fields[1].startsWith('0100007F:') && fields[3] === '0A' && sockets.has(fields[9])) {
      ports.push(parseInt(fields[1].split(':')[1], 16));
    }
  }
  return ports;
}

// Xvfb picks a free display itself and writes its number to the given descriptor.
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-noreset', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  xvfb.stderr.on('data', (d) => (stderr += d));
  const display = await new Promise((resolveDisplay, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${stderr}`)), limits.start);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolveDisplay(`:${text.trim()}`);
      }
    });
    xvfb.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}: ${stderr}`));
    });
  });
  return { xvfb, display };
}

async function waitFor(check, what, timeoutMs = 30000, intervalMs = 100) {
  const until = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < until) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

export class Session {
  constructor() {
    this.children = [];
    this.clients = [];
    this.output = '';
    this.keepOnboarding = false;
  }

  // Starts Xvfb, openbox and the program; `args` go to the program. With `root` the HOME and XDG folders
  // are those under it (a restart of the program keeps its data) and the caller removes it.
  // `cwd`: the program's working folder (by default the test's own).
  async start({ args = [], env = {}, program = programPath, root, cwd } = {}) {
    this.ownsRoot = !root;
    this.root = root ?? mkdtempSync(join(tmpdir(), 'quorvelle-e2e-'));
    const home = join(this.root, 'home');
    for (const dir of ['home', 'data', 'config', 'cache', 'state', 'runtime']) mkdirSync(join(this.root, dir), { recursive: true, mode: 0o700 });
    const { xvfb, display } = await startXvfb();
    this.children.push(xvfb);
    this.display = display;
    this.env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: home,
      XDG_DATA_HOME: join(this.root, 'data'),
      XDG_CONFIG_HOME: join(this.root, 'config'),
      XDG_CACHE_HOME: join(this.root, 'cache'),
      XDG_STATE_HOME: join(this.root, 'state'),
      XDG_RUNTIME_DIR: join(this.root, 'runtime'),
      DISPLAY: display,
    };
    const openbox = spawn('openbox', ['--sm-disable'], { env: this.env, stdio: 'ignore' });
    this.children.push(openbox);
    await waitFor(async () => (await this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).includes('window id'), 'openbox');

    await this.spawnProgram({ args, env, program, cwd });
    return this;
  }

  async spawnProgram({ args, env, program, cwd }) {
    this.launch = { args, env, program, cwd };
    this.spawnedAt = Date.now();
    // Port 0: the program reserves a free loopback port itself and the engine names it on stderr.
    const child = spawn(program, args, {
      cwd,
      env: { ...this.env, QTWEBENGINE_REMOTE_DEBUGGING: '127.0.0.1:0', ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.program = child;
    this.port = undefined;
    let named;
    const portNamed = new Promise((resolvePort) => (named = resolvePort));
    const outputBefore = this.output.length;
    let found = false;
    const record = (d) => {
      this.output += d;
      if (found) return;
      const match = /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//.exec(this.output.slice(outputBefore));
      if (match) {
        found = true;
        named(Number(match[1]));
      }
    };
    child.stdout.on('data', record);
    child.stderr.on('data', record);
    this.exited = new Promise((resolveExit) => child.on('exit', (code, signal) => resolveExit({ code, signal })));
    this.children.push(child);
    const endedEarly = this.exited.then((exit) => {
      throw new Error(`the program ended (${JSON.stringify(exit)}) before its DevTools endpoint was up:\n${this.output}`);
    });
    endedEarly.catch(() => {});
    const port = await withLimit(Promise.race([portNamed, endedEarly]), limits.start, "the program's DevTools endpoint");
    // The endpoint must be this program's own, not another process's on the same number.
    if (!listeningPorts(child.pid).includes(port)) throw new Error(`port ${port} is not the program's own DevTools endpoint`);
    this.port = port;
  }

  // The program's exit {code, signal}, or 'still running' after `ms`; no timer outlives the wait.
  async waitForExit(ms = limits.exit) {
    return withLimit(this.exited, ms, 'the program to end').catch(() => 'still running');
  }

  // Ends the program with SIGTERM (an orderly quit, in which the page saves what it holds) and does not
  // start it again. `signal` 'SIGKILL' ends it at once, so that data written behind the page's back is
  // what the next start finds.
  async end({ signal = 'SIGTERM' } = {}) {
    for (const client of this.clients) await client.close().catch(() => {});
    this.clients = [];
    this.program.kill(signal);
    const ended = await this.waitForExit();
    if (ended === 'still running') {
      this.program.kill('SIGKILL');
      throw new Error(`the program did not end within ${limits.exit} ms of SIGTERM:\n${this.output}`);
    }
    this.children = this.children.filter((child) => child !== this.program);
    return ended;
  }

  // Ends the program as `end` does and starts it again on the same folders and display.
  async restart({ signal = 'SIGTERM' } = {}) {
    const ended = await this.end({ signal });
    await this.spawnProgram(this.launch);
    return ended;
  }

  async x(command, args) {
    const { stdout } = await run(command, args, { env: this.env, timeout: limits.call });
    return stdout;
  }

  async targets() {
    const response = await fetch(`http://127.0.0.1:${this.port}/json/list`, { signal: AbortSignal.timeout(limits.call) });
    return response.json();
  }

  // Attaches to the page whose URL satisfies `match` and waits until its bridge client is ready.
  async attach(match = (url) => /^quorvelle:\/\/localhost\/index\.html/.test(url), ready = `!!document.querySelector('#app')`) {
    const target = await waitFor(async () => (await this.targets()).find((t) => t.type === 'page' && match(t.url)), 'the page target', 60000, 250);
    const client = await withLimit(CDP({ host: '127.0.0.1', port: this.port, target: target.webSocketDebuggerUrl }), limits.call, 'the DevTools connection to the page');
    this.clients.push(client);
    await withLimit(client.Runtime.enable(), limits.call, 'Runtime.enable');
    await withLimit(client.Page.enable(), limits.call, 'Page.enable');
    const page = new Page(client);
    await waitFor(() => page.evaluate(`document.readyState === 'complete' && (${ready})`), 'the page to load');
    await page.evaluate(pageClientSource);
    if (!this.keepOnboarding) await page.evaluate(SKIP_ONBOARDING);
    return page;
  }

  // The X window of the program whose WM_CLASS or title contains `name`.
  async windowId(name = 'Quorvelle') {
    return waitFor(async () => {
      const tree = await this.x('xwininfo', ['-root', '-tree']);
      const line = tree.split('\n').find((l) => l.includes(`"${name}"`) && /0x[0-9a-f]+/.test(l));
      return line ? line.trim().split(/\s+/)[0] : null;
    }, `an X window named ${name}`);
  }

  async screenshotRoot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, name);
    await run('import', ['-window', 'root', file], { env: this.env, timeout: limits.call });
    return file;
  }

  async stop() {
    for (const client of this.clients) await client.close().catch(() => {});
    const running = (child) => child.exitCode === null && child.signalCode === null;
    const ends = this.children.filter(running).map((child) => new Promise((r) => child.once('exit', r)));
    for (const child of this.children.reverse()) if (running(child)) child.kill('SIGTERM');
    await withLimit(Promise.all(ends), 2000, 'the processes to end').catch(() => {});
    for (const child of this.children) if (running(child)) child.kill('SIGKILL');
    this.children = [];
    if (this.root && this.ownsRoot) rmSync(this.root, { recursive: true, force: true });
  }
}

export class Page {
  constructor(client) {
    this.client = client;
  }

  // Evaluates an expression in the page and returns its value; a thrown error or rejected promise
  // becomes a rejection here, and so does no answer within `timeoutMs` (the rejection names `what`,
  // by default the expression's start).
  async evaluate(expression, { timeoutMs = limits.call, what } = {}) {
    const named = what ?? `the page call \`${expression.length > 80 ? `${expression.slice(0, 77)}...` : expression}\``;
    const { result, exceptionDetails } = await withLimit(this.client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true }), timeoutMs, named);
    if (exceptionDetails) {
      const text = exceptionDetails.exception?.value ?? exceptionDetails.exception?.description ?? exceptionDetails.text;
      throw new Error(typeof text === 'string' ? text : JSON.stringify(text));
    }
    return result.value;
  }

  // Calls a command through the test client; resolves to {ok, value}. No answer within `timeoutMs`
  // fails with the command's name.
  async invoke(command, args = {}, { timeoutMs = limits.call } = {}) {
    return this.evaluate(`window.__e2eBridge.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`, { timeoutMs, what: `the command ${command}` });
  }

  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const { data } = await withLimit(this.client.Page.captureScreenshot({ format: 'png' }), limits.call, `the screenshot ${name}`);
    const file = join(artifactsDir, name);
    writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }
}

export { waitFor, sleep, limits };
