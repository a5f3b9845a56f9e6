// Real parts for the display tests: parvolo-bridge, Debian's chromium, a bus client and a pty panel.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../../..');
export const binDir = resolve(repoRoot, process.env.PARVOLO_BIN_DIR ?? 'build/debug');
export const screenshotDir = resolve(here, '../../test-results/screenshots');

/** Polls until fn returns a truthy value; fails with the last value after the deadline. */
export async function waitFor(fn, { timeout = 10_000, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Reads lines of a child's output, with a deadline per wanted line. */
function lineReader(stream) {
  const lines = [];
  const waiters = new Set();
  createInterface({ input: stream }).on('line', (line) => {
    lines.push(line);
    for (const w of waiters) w();
  });
  return {
    lines,
    next(match, timeout = 10_000, from = 0) {
      return new Promise((resolvePromise, reject) => {
        const check = () => {
          for (let i = from; i < lines.length; i++) {
            const m = lines[i].match(match);
            if (m) {
              cleanup();
              resolvePromise(m);
              return;
            }
          }
        };
        const timer = setTimeout(() => {
          cleanup();
          reject(new Error(`no line matching ${match} within ${timeout} ms; got ${JSON.stringify(lines)}`));
        }, timeout);
        const cleanup = () => {
          clearTimeout(timer);
          waiters.delete(check);
        };
        waiters.add(check);
        check();
      });
    },
  };
}

export class Bridge {
  static async start({ wsPort = 0, alsoList = [] } = {}) {
    const args = ['--control-port', '0', '--ws-port', String(wsPort), '--http-port', '0'];
    for (const p of alsoList) args.push('--also-list', p);
    const proc = spawn(join(binDir, 'parvolo-bridge'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const out = lineReader(proc.stdout);
    let stderr = '';
    proc.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((r) => proc.once('exit', r));
    const m = await Promise.race([
      out.next(/^control: http:\/\/127\.0\.0\.1:(\d+)\/$/),
      exited.then(() => {
        throw new Error(`parvolo-bridge exited: ${stderr}`);
      }),
    ]);
    const bridge = new Bridge(proc, Number(m[1]), exited);
    const info = await (await fetch(`${bridge.controlUrl}api/bridge`)).json();
    bridge.wsPort = info.wsPort;
    return bridge;
  }

  constructor(proc, controlPort, exited) {
    this.proc = proc;
    this.controlPort = controlPort;
    this.exited = exited;
    this.wsPort = 0;
  }

  get controlUrl() {
    return `http://127.0.0.1:${this.controlPort}/`;
  }

  get wsUrl() {
    return `ws://127.0.0.1:${this.wsPort}/`;
  }

  async invoke(name, args = {}) {
    const res = await fetch(`${this.controlUrl}invoke/${name}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${name}: ${res.status} ${text}`);
    return text === '' ? null : JSON.parse(text);
  }

  /** The static page server's port. */
  async serveStart() {
    return Number(await this.invoke('serve_start'));
  }

  async kill(signal = 'SIGKILL') {
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill(signal);
    await this.exited;
  }

  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return;
    this.proc.kill('SIGTERM');
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 10_000);
    await this.exited;
    clearTimeout(timer);
  }
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-dev-shm-usage',
    ],
  });
}

/** A client of the bus that records every message it receives. */
export class BusClient {
  static async open(url) {
    const socket = new WebSocket(url);
    await new Promise((r, j) => {
      socket.once('open', r);
      socket.once('error', j);
    });
    return new BusClient(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.messages = [];
    socket.on('message', (data) => {
      try {
        this.messages.push(JSON.parse(data.toString()));
      } catch {
        // Not JSON: not ours to read.
      }
    });
  }

  send(type, payload) {
    this.socket.send(JSON.stringify({ type, payload }));
  }

  /** Sends an output message and waits until the bus has relayed it back. */
  async output(payload) {
    const marker = `m${Math.random().toString(36).slice(2)}`;
    this.send('output', { ...payload, testMarker: marker });
    await waitFor(() => this.messages.some((m) => m.type === 'output' && m.payload?.testMarker === marker), {
      what: 'output relayed',
    });
  }

  close() {
    this.socket.close();
  }
}

/** A pseudo-terminal panel: everything written to its port, as bytes. */
export class PtyPanel {
  static async open() {
    const proc = spawn('/usr/bin/python3', [join(here, 'pty_reader.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
    const out = lineReader(proc.stdout);
    const [, path] = await out.next(/^port (\S+)$/);
    return new PtyPanel(proc, out, path);
  }

  constructor(proc, out, path) {
    this.proc = proc;
    this.out = out;
    this.path = path;
    this.exited = new Promise((r) => proc.once('exit', r));
  }

  /** All bytes received so far, as text (the frames are ASCII with STX and LF). */
  received() {
    return this.out.lines
      .filter((l) => l.startsWith('rx '))
      .map((l) => Buffer.from(l.slice(3), 'hex').toString('latin1'))
      .join('');
  }

  async close() {
    this.proc.stdin.end();
    await this.exited;
  }
}

export function screenshotPath(name) {
  mkdirSync(screenshotDir, { recursive: true });
  return join(screenshotDir, name);
}
