// Real processes for the browser flows: parvolo-bridge, tbox-sim and Debian's chromium.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
export const binDir = resolve(repoRoot, process.env.PARVOLO_BIN_DIR ?? 'build/debug');
export const bridgePath = resolve(binDir, 'parvolo-bridge');
export const simPath = resolve(binDir, 'tbox-sim');
export const simAvailable = existsSync(simPath);

const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

/** The lines a child prints, with a way to wait for one. */
class LineLog {
  lines = [];
  waiters = new Set();

  push(line) {
    this.lines.push(line);
    for (const w of this.waiters) w();
  }

  /** Resolves with the first line (from `from` on) that matches, or rejects after the deadline. */
  waitFor(match, { from = 0, timeoutMs = 10_000, what = String(match) } = {}) {
    const test = typeof match === 'function' ? match : (l) => match.test(l);
    return new Promise((resolvePromise, reject) => {
      const check = () => {
        const line = this.lines.slice(from).find(test);
        if (line === undefined) return false;
        this.waiters.delete(check);
        clearTimeout(timer);
        resolvePromise(line);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters.delete(check);
        reject(new Error(`timed out waiting for ${what}; got:\n${this.lines.join('\n')}`));
      }, timeoutMs);
      if (!check()) this.waiters.add(check);
    });
  }
}

/** `runtimeDir` stands for $XDG_RUNTIME_DIR, where simulators announce their ports. */
function startChild(path, args, runtimeDir) {
  const env = runtimeDir ? { ...process.env, XDG_RUNTIME_DIR: runtimeDir } : process.env;
  const child = spawn(path, args, { stdio: ['pipe', 'pipe', 'pipe'], env });
  const out = new LineLog();
  const err = [];
  createInterface({ input: child.stdout }).on('line', (l) => out.push(l));
  createInterface({ input: child.stderr }).on('line', (l) => err.push(l));
  const exited = new Promise((r) => child.once('exit', r));
  return {
    child,
    out,
    err,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/**
 * parvolo-bridge on free ports; resolves once it printed its control address.
 * Its saved state (line mapping, allowed origins) goes to a folder of its own
 * unless `stateDir` is given, so no test inherits another's mapping.
 */
export async function startBridge({ alsoList = [], wsPort = 0, runtimeDir, stateDir } = {}) {
  const state = stateDir ?? mkdtempSync(join(tmpdir(), 'parvolo-state-'));
  const args = ['--control-port', '0', '--ws-port', String(wsPort), '--http-port', '0', '--state-dir', state];
  for (const p of alsoList) args.push('--also-list', p);
  const proc = startChild(bridgePath, args, runtimeDir);
  const line = await proc.out.waitFor(/^control: http:\/\/127\.0\.0\.1:\d+\/$/, { what: 'the control address' });
  const url = line.slice('control: '.length);
  const info = await (await fetch(new URL('api/bridge', url))).json();
  return {
    ...proc,
    url,
    wsPort: info.wsPort,
    wsUrl: `ws://127.0.0.1:${info.wsPort}/`,
    /** Calls a command as the page does. */
    async invoke(name, args = {}) {
      const res = await fetch(new URL(`invoke/${name}`, url), { method: 'POST', body: JSON.stringify(args) });
      const body = await res.json();
      if (!res.ok) throw new Error(body.error);
      return body;
    },
  };
}

/**
 * tbox-sim on a fresh pseudo-terminal; resolves with its port path, which is `link`
 * when given (a path that survives `unplug` and `replug`).
 */
export async function startSim(protocol, { args = [], runtimeDir, link } = {}) {
  const simArgs = [...(protocol ? ['--protocol', protocol] : []), ...args];
  if (link) simArgs.push('--link', link);
  const proc = startChild(simPath, simArgs, runtimeDir);
  const line = await proc.out.waitFor(/^port \S+/, { what: 'the simulator port' });
  if (link) await proc.out.waitFor(/^link /, { what: 'the simulator link' });
  return {
    ...proc,
    port: link ?? line.slice('port '.length).trim(),
    send(command) {
      proc.child.stdin.write(`${command}\n`);
    },
    /** Hex texts of the frames received so far. */
    received() {
      return proc.out.lines.filter((l) => l.startsWith('rx ')).map((l) => l.slice(3).trim().toUpperCase());
    },
    /**
     * The battery level (0-15), USB power, charging and signal that `channel`'s FDS impulses
     * report from now on; resolves once the simulator took them.
     */
    async setCell(channel, { level, usb = false, charging = false, rssi = -60 }) {
      const from = proc.out.lines.length;
      const words = ['cell', channel, 'level', level];
      if (usb) words.push('usb');
      if (charging) words.push('charging');
      words.push('rssi', rssi);
      proc.child.stdin.write(`${words.join(' ')}\n`);
      const line = await proc.out.waitFor(/^(cell |error usage: cell)/, {
        from,
        what: `the cell of channel ${channel}`,
      });
      if (line.startsWith('error')) throw new Error(line);
    },
    /** Pulls the cable: the port goes away as a device unplugged; the bridge sees the loss. */
    async unplug() {
      const from = proc.out.lines.length;
      proc.child.stdin.write('unplug\n');
      await proc.out.waitFor(/^unplugged$/, { from, what: 'the simulator unplugged' });
    },
    /** Plugs it back on a new pseudo-terminal, at `link` again when given; the bridge finds it again. */
    async replug() {
      const from = proc.out.lines.length;
      proc.child.stdin.write('replug\n');
      await proc.out.waitFor(/^port \S+/, { from, what: 'the simulator port after replug' });
      if (link) await proc.out.waitFor(/^link /, { from, what: 'the simulator link after replug' });
    },
  };
}

/** A WebSocket client of the bus, as Equipe would be. */
export async function busClient(wsUrl) {
  const socket = new WebSocket(wsUrl);
  await new Promise((r, j) => {
    socket.once('open', r);
    socket.once('error', j);
  });
  return {
    send: (msg) => socket.send(JSON.stringify(msg)),
    close: () => socket.close(),
  };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumArgs });
}

/** One browser for the tests of a file: launched before them, closed after them. Returns its getter. */
export function sharedBrowser() {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return () => browser;
}

/** A page of the bridge at the main window's size, with console errors collected. */
export async function openWindow(browser, url, { locale = 'fr-FR' } = {}) {
  const context = await browser.newContext({ viewport: { width: 475, height: 800 }, locale });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
  return { page, context, errors };
}

/** Starts what a test needs and stops all of it afterwards, whatever happened. */
export function resources(t) {
  const stops = [];
  t.after(async () => {
    for (const stop of stops.reverse()) await stop().catch(() => {});
  });
  return (thing, stop) => {
    stops.push(stop ?? (() => thing.stop()));
    return thing;
  };
}

/** Starts recording a lamp's lit state: it stays lit 600 ms only, too short to poll reliably. */
export async function recordLamp(page, testId) {
  await page.evaluate((id) => {
    const el = document.querySelector(`[data-testid="${id}"]`);
    window.lampStates = [];
    new MutationObserver(() => window.lampStates.push(el.dataset.lit)).observe(el, {
      attributes: true,
      attributeFilter: ['data-lit'],
    });
  }, testId);
}

/** Waits until the recorded lamp has lit once and gone dark again. */
export const lampFlashed = (page) =>
  page.waitForFunction(() => window.lampStates.join() === 'true,false', null, { timeout: 10_000 });

export const hex = (bytes) => bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
