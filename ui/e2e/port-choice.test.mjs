// Choosing the port in the window: a running simulator offered without any
// option, and a path typed under "Other port…", remembered for the next time.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import {
  sharedBrowser,
  openWindow,
  resources,
  simAvailable,
  startBridge,
  startSim,
  lampFlashed,
  recordLamp,
} from './harness.mjs';

const browser = sharedBrowser();

/** A runtime folder of the test's own, shared by its simulator and bridge. */
function runtimeFolder(t) {
  const dir = mkdtempSync(join(tmpdir(), 'parvolo-run-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function connectAndSeeLamp(page, sim) {
  await page.locator('#protocol-select').selectOption('usb_fds_binary');
  await page.getByTestId('connection-card').getByRole('button', { name: 'Connecter', exact: true }).click();
  await page.getByTestId('serial-badge').and(page.locator('[data-up="true"]')).waitFor();
  // The lamp stays lit 600 ms only: record its changes before the impulse.
  await recordLamp(page, 'lamp-L3_E1');
  sim.send('impulse 3');
  await lampFlashed(page);
}

describe('choosing the port', { skip: !simAvailable && 'tbox-sim is not built', timeout: 300_000 }, () => {
  it('offers a running simulator without options; connecting to it lights a lamp', { timeout: 60_000 }, async (t) => {
    const use = resources(t);
    const runtimeDir = runtimeFolder(t);
    const sim = use(await startSim('fds', { runtimeDir }));
    await sim.out.waitFor(/^announced /, { what: 'the announcement' });
    const bridge = use(await startBridge({ runtimeDir }));
    const { page, context } = await openWindow(browser(), bridge.url);
    use(context, () => context.close());

    const option = page.locator('#port-select option', { hasText: sim.port });
    await option.waitFor({ state: 'attached' });
    assert.equal(await option.getAttribute('value'), sim.port);
    assert.match(await option.innerText(), /^\/dev\/pts\/\d+ · simulateur tbox-sim \(pid \d+\)$/);
    await page.locator('#port-select').selectOption(sim.port);
    await connectAndSeeLamp(page, sim);

    // Once it quits, a refresh no longer offers it.
    await page.getByTestId('connection-card').getByRole('button', { name: 'Déconnecter' }).click();
    await sim.stop();
    await page.getByRole('button', { name: 'Rafraîchir la liste des ports' }).click();
    await option.waitFor({ state: 'detached' });
  });

  it('"Other port…" connects to a typed path and remembers it', { timeout: 60_000 }, async (t) => {
    const use = resources(t);
    const runtimeDir = runtimeFolder(t);
    const sim = use(await startSim('fds', { args: ['--no-announce'], runtimeDir }));
    const bridge = use(await startBridge({ runtimeDir }));
    const { page, context } = await openWindow(browser(), bridge.url);
    use(context, () => context.close());

    const select = page.locator('#port-select');
    assert.equal(await select.locator('option', { hasText: sim.port }).count(), 0, 'not announced, not listed');
    await select.selectOption({ label: 'Autre port…' });
    await page.getByRole('textbox', { name: 'Chemin du port' }).fill(sim.port);
    await connectAndSeeLamp(page, sim);
    await page.getByTestId('connection-card').getByRole('button', { name: 'Déconnecter' }).click();

    await page.reload();
    await select.selectOption({ label: 'Autre port…' });
    assert.equal(await page.getByRole('textbox', { name: 'Chemin du port' }).inputValue(), sim.port);
  });
});
