// Real processes for the browser tests: vireon and quarnel from the build's
// bin/ folder, each with its own temporary home, configuration and runtime
// folders, and Debian's Chromium driven by playwright-core. Everything started
// here is stopped by its process id.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const BIN_DIR = path.resolve(process.env.VIREON_BIN_DIR || 'build/bin');
export const CHROMIUM = process.env.VIREON_CHROMIUM || '/usr/bin/chromium';
// Screenshots to look at, beside the build's other test output.
export const SHOTS = path.resolve(BIN_DIR, '..', 'tests', 'web');

const WAIT_MS = 60000;  // generous: the machine may be busy with other builds

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

export function writeFile(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function until(what, test, limit = WAIT_MS) {
  const end = Date.now() + limit;
  for (;;) {
    if (await test()) return;
    if (Date.now() > end) throw new Error('gave up waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z /s.test(stat);
  } catch {
    return false;
  }
}

// Process ids whose parent is pid (read from /proc, not by name).
export function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) found.push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return found;
}

async function stopPid(pid) {
  if (!alive(pid)) return;
  try { process.kill(pid, 'SIGTERM'); } catch { return; }
  try {
    await until(`process ${pid} to end`, () => !alive(pid), 10000);
  } catch {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
}

// Processes still running when this test process ends (a test that timed out
// or failed before its clean-up) are killed by their ids.
const running = new Set();
process.on('exit', () => {
  // A quarnel that a server started is that server's child.
  for (const pid of [...running]) for (const child of childrenOf(pid)) running.add(child);
  for (const pid of running) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
});
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(1));

// One user's world: a home folder, XDG folders, the server's configuration
// file and quarnel's, a tree of files to search, and the processes.
export class Stack {
  // serverSettings: more lines for the configuration file's [server] part.
  constructor({ tree, downloads = true, binDir = BIN_DIR, serverSettings = '' } = {}) {
    this.root = tempDir('vireon-web-');
    this.home = path.join(this.root, 'home');
    this.configHome = path.join(this.root, 'config');
    this.runtime = path.join(this.root, 'run');
    for (const dir of [this.home, this.configHome, this.runtime]) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    this.tree = tree;
    this.binDir = binDir;
    this.downloads = downloads;
    this.serverSettings = serverSettings;
    this.pids = [];
    this.logs = [];
    writeFile(path.join(this.configHome, 'quarnel', 'quarnel.conf'), `root = ${tree}\n`);
  }

  get env() {
    return {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      TZ: process.env.TZ || 'UTC',
      HOME: this.home,
      XDG_CONFIG_HOME: this.configHome,
      XDG_RUNTIME_DIR: this.runtime,
    };
  }

  get configFile() {
    return path.join(this.configHome, 'Vireon', 'config.ini');
  }

  // The server reads [settings] at every request, so this takes effect at once.
  // The tree is the shared folder: its files are the ones found and downloaded.
  writeServerConfig() {
    writeFile(this.configFile,
      `[server]\nport=${this.port}\n${this.serverSettings}\n[settings]\ndirs="${this.tree}"\n` +
      `enabledownload=${this.downloads ? 1 : 0}\ndefaultpagesize=25\n`);
  }

  setDownloads(on) {
    this.downloads = on;
    this.writeServerConfig();
  }

  start(program, args) {
    const log = path.join(this.root, `${path.basename(program)}-${this.pids.length}.log`);
    const out = fs.openSync(log, 'w');
    // Standard input is a pipe kept open, as the tray controller starts the server.
    const child = spawn(path.join(this.binDir, program), args, {
      cwd: this.binDir, env: this.env, stdio: ['pipe', out, out],
    });
    fs.closeSync(out);
    this.pids.push(child.pid);
    running.add(child.pid);
    child.on('exit', () => running.delete(child.pid));
    this.logs.push(log);
    child.on('error', () => {});
    return { child, log };
  }

  // quarnel indexing the tree; resolves once the index is complete.
  async startQuarnel() {
    const { child, log } = this.start('quarnel', ['--root', this.tree]);
    this.quarnel = child;
    await until('quarnel to index the tree', () => {
      if (child.exitCode !== null) throw new Error('quarnel ended: ' + fs.readFileSync(log, 'utf8'));
      return /indexed/.test(fs.readFileSync(log, 'utf8'));
    });
  }

  async startServer() {
    this.port = await freePort();
    this.writeServerConfig();
    const { child, log } = this.start('vireon', ['-config', this.configFile]);
    this.server = child;
    await until('vireon to listen', async () => {
      if (child.exitCode !== null) throw new Error('vireon ended: ' + fs.readFileSync(log, 'utf8'));
      return accepts(this.port);
    });
    this.url = `http://127.0.0.1:${this.port}/`;
  }

  // The sign-in link the server printed for this computer's own browser
  // (the latest one, should it print several).
  async consoleSignInUrl() {
    let found = null;
    await until('the server to print its sign-in link', () => {
      const links = [...this.serverLog().matchAll(/On this computer: (http:\/\/\S+\/welcome\?code=\S+)/g)];
      found = links.length ? links[links.length - 1][1] : null;
      return found !== null;
    });
    return found;
  }

  // Lets a browser context in as this computer's own browser: the first one
  // through the printed link (which works once), later ones with the device
  // cookie it got. The cookie is given for both names of this computer.
  async signIn(context) {
    if (!this.deviceCookies) {
      const page = await context.newPage();
      await page.goto(await this.consoleSignInUrl());
      await page.close();
      this.deviceCookies = await context.cookies();
      if (this.deviceCookies.length === 0) throw new Error('the sign-in link set no cookie:\n' + this.serverLog());
    }
    await context.addCookies(this.deviceCookies.flatMap(({ name, value, expires }) => ['127.0.0.1', 'localhost']
      .map((domain) => ({ name, value, expires, domain, path: '/', httpOnly: true, sameSite: 'Lax' }))));
    return context;
  }

  async stop() {
    // A quarnel that the server started is the server's child.
    const started = this.server ? childrenOf(this.server.pid) : [];
    for (const pid of started) running.add(pid);
    for (const pid of [...this.pids].reverse()) await stopPid(pid);
    for (const pid of started) {
      await stopPid(pid);
      running.delete(pid);
    }
    this.pids = [];
    fs.rmSync(this.root, { recursive: true, force: true });
  }

  serverLog() {
    return this.logs.map((log) => { try { return fs.readFileSync(log, 'utf8'); } catch { return ''; } }).join('\n');
  }
}

// A stack sharing `tree`, once quarnel has indexed it and the server listens;
// the screenshot folder is there too.
export async function startStack(tree) {
  const stack = new Stack({ tree });
  await stack.startQuarnel();
  await stack.startServer();
  fs.mkdirSync(SHOTS, { recursive: true });
  return stack;
}

// Closes the context, stops the stack and removes the tree, each only where a
// start that failed part way got that far.
export async function stopStack({ context, stack, tree }) {
  if (context) await context.close();
  if (stack) await stack.stop();
  if (tree) fs.rmSync(tree, { recursive: true, force: true });
}

// Chromium with a fresh temporary profile (playwright gives it its own
// --user-data-dir and removes it when the browser closes).
export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run', '--disable-dev-shm-usage'],
  });
}

// The two screens every page behaviour is tried on.
export const SCREENS = [
  ['desktop', { viewport: { width: 1280, height: 800 } }],
  ['phone', { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true }],
];

// A browser context of its own: cookies, storage, clock and downloads.
export async function newContext(browser, options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 }, ...options });
  // Generous limits: the machine may be busy with builds and other tests.
  context.setDefaultTimeout(60000);
  return context;
}

// A PNG picture (320 x 200: sky, hills and a sun) drawn by the browser
// itself, so that previews and the image viewer show something real. Another
// variant moves the sun and changes the sky, for a gallery of several.
export async function drawnPng(browser, variant = 0) {
  const page = await browser.newPage();
  const data = await page.evaluate((v) => {
    const skies = [['#7cc4f2', '#f7b267'], ['#4a6fa5', '#f4a261'], ['#a8dadc', '#f1faee'], ['#22223b', '#c9ada7'],
      ['#90e0ef', '#ffd6a5']];
    const [top, bottom] = skies[v % skies.length];
    const c = document.createElement('canvas');
    c.width = 320;
    c.height = 200;
    const g = c.getContext('2d');
    const sky = g.createLinearGradient(0, 0, 0, 200);
    sky.addColorStop(0, top);
    sky.addColorStop(1, bottom);
    g.fillStyle = sky;
    g.fillRect(0, 0, 320, 200);
    g.fillStyle = '#ffe066';
    g.beginPath();
    g.arc(230 - 35 * (v % 5), 80 + 12 * (v % 3), 30, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = '#2f6f3e';
    g.beginPath();
    g.moveTo(0, 200);
    g.lineTo(110, 90);
    g.lineTo(200, 170);
    g.lineTo(260, 120);
    g.lineTo(320, 200);
    g.fill();
    return c.toDataURL('image/png').split(',')[1];
  }, variant);
  await page.close();
  return Buffer.from(data, 'base64');
}
