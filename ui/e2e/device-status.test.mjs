// The device's health in the window, from the back end: live after the first frame, reconnecting
// while the cable is out, green again when it is back.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, openWindow, resources, simAvailable, startBridge, startSim } from './harness.mjs';
import { BusClient, waitFor } from './support/displays.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const statusOf = async (page) => ({
  key: await page.getByTestId('device-status').getAttribute('data-key'),
  badge: await page.getByTestId('serial-badge').getAttribute('data-level'),
});

describe('device status', { skip: !simAvailable && 'tbox-sim is not built', timeout: 120_000 }, () => {
  it('is live after the first frame, reconnecting while unplugged, live again after replug', async (t) => {
    const use = resources(t);
    const dir = mkdtempSync(join(tmpdir(), 'parvolo-e2e-'));
    use(dir, async () => rmSync(dir, { recursive: true, force: true }));
    const sim = use(await startSim('fds', { link: join(dir, 'tbox') }));
    const bridge = use(await startBridge({ alsoList: [sim.port] }));
    const bus = use(await BusClient.open(bridge.wsUrl), async () => bus.close());
    const { page, context } = use(await openWindow(browser, bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    assert.deepEqual(await statusOf(page), { key: 'off', badge: 'off' });

    await page.locator('#port-select').selectOption(sim.port);
    await page.locator('#tick-select').selectOption('0.1s');
    await page.getByTestId('connection-card').getByRole('button', { name: 'Connect', exact: true }).click();
    // The simulator sends its ticks once the set-up asked for them.
    await waitFor(() => bus.messages.some((m) => m.type === 'serial' && m.payload.ascii.startsWith('[FRAME RX]')), {
      what: 'the first frame from the device',
    });
    await waitFor(async () => (await statusOf(page)).key === 'live', { timeout: 1000, what: 'live within 1 s' });
    assert.equal((await statusOf(page)).badge, 'ok');
    assert.match(await page.getByTestId('device-status').innerText(), /Device alive .* frames · \d+ pulses/);

    sim.send('unplug');
    await waitFor(async () => (await statusOf(page)).key === 'reconnecting', {
      timeout: 2000,
      what: 'reconnecting within 2 s',
    });
    assert.equal((await statusOf(page)).badge, 'warn');
    assert.match(await page.getByTestId('device-status').innerText(), /Device lost \(.+\) — reconnecting/);

    sim.send('replug');
    await waitFor(async () => (await statusOf(page)).badge === 'ok', { timeout: 5000, what: 'green after replug' });
  });
});
