// The display pages from another computer: in a private network namespace, this computer has a
// network address; the output panel shows the page there, and the page opened by it uses that host's bus.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const canUnshare =
  process.getuid?.() === 0 && spawnSync('unshare', ['--net', 'true'], { stdio: 'ignore' }).status === 0;

describe('pages from the network', { skip: !canUnshare && 'no private network namespace here' }, () => {
  it('the output panel shows the address and QR code; the page opened by it uses that host’s bus', async () => {
    const child = spawn('unshare', ['--net', '--', process.execPath, resolve(here, 'support/lan_pages.mjs')], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const code = await new Promise((r) => child.once('exit', r));
    assert.equal(code, 0, output);
  });
});
