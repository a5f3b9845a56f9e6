// What the display tests add to the browser-flow harness: the static server, a recording bus
// client, a pseudo-terminal panel and a deadline wait.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { startBridge } from '../harness.mjs';

export { launchBrowser } from '../harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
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

/** parvolo-bridge with its static page server started, as the output panel would start it. */
export async function startDisplayBridge(options = {}) {
  const bridge = await startBridge(options);
  bridge.httpPort = Number(await bridge.invoke('serve_start'));
  /** A crash: no orderly stop. */
  bridge.kill = async () => {
    if (bridge.child.exitCode !== null || bridge.child.signalCode !== null) return;
    const exited = new Promise((r) => bridge.child.once('exit', r));
    bridge.child.kill('SIGKILL');
    await exited;
  };
  return bridge;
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
