// Starts the real program under Xvfb with openbox, isolated HOME and XDG folders and the DevTools
// endpoint on a loopback port, and drives its pages over the DevTools protocol.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import CDP from 'chrome-remote-interface';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
export const buildDir = process.env.QUORVELLE_BUILD_DIR ?? join(repoRoot, 'build');
export const programPath = process.env.QUORVELLE_PROGRAM ?? join(buildDir, 'quorvelle');
export const artifactsDir = join(buildDir, 'artifacts');
const pageClientSource = readFileSync(join(here, 'page-client.js'), 'utf8');
const run = promisify(execFile);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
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
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${stderr}`)), 15000);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolveDisplay(`:${text.trim()}`);
      }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${stderr}`)));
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
  }

  // Starts Xvfb, openbox and the program; `args` go to the program. With `root` the HOME and XDG folders
  // are those under it (a restart of the program keeps its data) and the caller removes it.
  async start({ args = [], env = {}, program = programPath, root } = {}) {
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

    await this.spawnProgram({ args, env, program });
    return this;
  }

  async spawnProgram({ args, env, program }) {
    this.launch = { args, env, program };
    this.port = await freePort();
    this.spawnedAt = Date.now();
    this.program = spawn(program, args, {
      env: { ...this.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.port}`, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.program.stdout.on('data', (d) => (this.output += d));
    this.program.stderr.on('data', (d) => (this.output += d));
    this.exited = new Promise((resolveExit) => this.program.on('exit', (code, signal) => resolveExit({ code, signal })));
    this.children.push(this.program);
  }

  // Ends the program with SIGTERM (an orderly quit) and starts it again on the same folders and display.
  async restart() {
    for (const client of this.clients) await client.close().catch(() => {});
    this.clients = [];
    this.program.kill('SIGTERM');
    const ended = await this.exited;
    this.children = this.children.filter((child) => child !== this.program);
    await this.spawnProgram(this.launch);
    return ended;
  }

  async x(command, args) {
    const { stdout } = await run(command, args, { env: this.env });
    return stdout;
  }

  async targets() {
    const response = await fetch(`http://127.0.0.1:${this.port}/json/list`);
    return response.json();
  }

  // Attaches to the page whose URL satisfies `match` and waits until its bridge client is ready.
  async attach(match = (url) => /^quorvelle:\/\/localhost\/index\.html/.test(url), ready = `!!document.querySelector('#app')`) {
    const target = await waitFor(async () => (await this.targets()).find((t) => t.type === 'page' && match(t.url)), 'the page target', 60000, 250);
    const client = await CDP({ host: '127.0.0.1', port: this.port, target: target.webSocketDebuggerUrl });
    this.clients.push(client);
    await client.Runtime.enable();
    await client.Page.enable();
    const page = new Page(client);
    await waitFor(() => page.evaluate(`document.readyState === 'complete' && (${ready})`), 'the page to load');
    await page.evaluate(pageClientSource);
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
    await run('import', ['-window', 'root', file], { env: this.env });
    return file;
  }

  async stop() {
    for (const client of this.clients) await client.close().catch(() => {});
    for (const child of this.children.reverse()) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    }
    await sleep(200);
    for (const child of this.children) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    if (this.root && this.ownsRoot) rmSync(this.root, { recursive: true, force: true });
  }
}

export class Page {
  constructor(client) {
    this.client = client;
  }

  // Evaluates an expression in the page and returns its value; a thrown error or rejected promise
  // becomes a rejection here.
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) {
      const text = exceptionDetails.exception?.value ?? exceptionDetails.exception?.description ?? exceptionDetails.text;
      throw new Error(typeof text === 'string' ? text : JSON.stringify(text));
    }
    return result.value;
  }

  // Calls a command through the test client; resolves to {ok, value}.
  async invoke(command, args = {}) {
    return this.evaluate(`window.__e2eBridge.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  }

  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const { data } = await this.client.Page.captureScreenshot({ format: 'png' });
    const file = join(artifactsDir, name);
    writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }
}

export { waitFor, sleep };
