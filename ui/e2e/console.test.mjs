// The timekeeper's console against the real bridge and tbox-sim: the device's health from the back
// end, failures as alerts, the bus coming back after a restart, protocol choices kept over a reload.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer } from 'node:net';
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
import { BusClient, waitFor } from './support/displays.mjs';

const browser = sharedBrowser();

/** A TCP port free at the moment of asking, for a bridge that must come back on the same bus port. */
async function freePort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

const statusOf = async (page) => ({
  key: await page.getByTestId('device-health').getAttribute('data-key'),
  badge: await page.getByTestId('serial-badge').getAttribute('data-level'),
});

describe("the timekeeper's console", { skip: !simAvailable && 'tbox-sim is not built', timeout: 120_000 }, () => {
  it('is live after the first frame, reconnecting while unplugged, live again after replug', async (t) => {
    const use = resources(t);
    const dir = mkdtempSync(join(tmpdir(), 'parvolo-e2e-'));
    use(dir, async () => rmSync(dir, { recursive: true, force: true }));
    const sim = use(await startSim('fds', { link: join(dir, 'tbox') }));
    const bridge = use(await startBridge({ alsoList: [sim.port] }));
    const bus = use(await BusClient.open(bridge.wsUrl), async () => bus.close());
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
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
    assert.match(await page.getByTestId('device-health').innerText(), /Device alive .* frames \d+ · pulses \d+/);

    sim.send('unplug');
    await waitFor(async () => (await statusOf(page)).key === 'reconnecting', {
      timeout: 2000,
      what: 'reconnecting within 2 s',
    });
    assert.equal((await statusOf(page)).badge, 'warn');
    assert.match(await page.getByTestId('device-health').innerText(), /Device lost: ".+" — reconnecting/);

    sim.send('replug');
    await waitFor(async () => (await statusOf(page)).badge === 'ok', { timeout: 5000, what: 'green after replug' });
  });

  it('connecting to a missing port shows the open error once, in the red status line', async (t) => {
    const use = resources(t);
    const dir = mkdtempSync(join(tmpdir(), 'parvolo-e2e-'));
    use(dir, async () => rmSync(dir, { recursive: true, force: true }));
    const link = join(dir, 'tbox');
    const sim = await startSim('fds', { link });
    const bridge = use(await startBridge({ alsoList: [link] }));
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    await page.locator('#port-select').selectOption(link);
    // The device goes away between the listing and the connect.
    await sim.stop();
    await page.getByTestId('connection-card').getByRole('button', { name: 'Connect', exact: true }).click();
    await waitFor(async () => (await statusOf(page)).key === 'failed', { what: 'status failed' });
    assert.equal((await statusOf(page)).badge, 'error');
    // The back end's own English frame is replaced by ours; the system's words stay, quoted.
    assert.equal(
      await page.getByTestId('device-health').innerText(),
      `Cannot open ${link}: "No such file or directory"`,
    );
    assert.equal(await page.getByTestId('alerts').count(), 0, 'no alert repeats the status line');
  });

  it('the window comes back to a restarted bridge without a reload', async (t) => {
    const use = resources(t);
    const wsPort = await freePort();
    let bridge = await startBridge({ wsPort });
    use(bridge, async () => bridge.stop());
    const { page, context } = use(await openWindow(browser(), bridge.url), async () => context.close());
    const badge = page.getByTestId('ws-badge');
    await bridge.stop();
    await badge.and(page.locator('[data-up="false"]')).waitFor();
    bridge = await startBridge({ wsPort });
    await badge.and(page.locator('[data-up="true"]')).waitFor({ timeout: 10_000 });
  });

  it('the protocol choice survives a reload, and connect then sets the device up in ALGE', async (t) => {
    const use = resources(t);
    const sim = use(await startSim('fds'));
    const bridge = use(await startBridge({ alsoList: [sim.port] }));
    const { page, context } = use(await openWindow(browser(), bridge.url), async () => context.close());
    await page.locator('#protocol-select').selectOption('usb_alge');
    await page.locator('#baud-select').selectOption('19200');
    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
    assert.equal(await page.locator('#protocol-select').inputValue(), 'usb_alge');
    assert.equal(await page.locator('#baud-select').inputValue(), '19200');
    await page.locator('#port-select').selectOption(sim.port);
    await page.getByTestId('connection-card').getByRole('button', { name: 'Connecter', exact: true }).click();
    // The ALGE set-up: CDC mode 3, then the tick, then the synchronisation.
    await sim.out.waitFor((l) => l.toUpperCase().startsWith('RX 10 02 01 00 02 3C 00 03 10 03 C5 42'), {
      what: 'the ALGE CDC frame',
    });
    await sim.out.waitFor(/^protocol alge/, { what: 'the simulator switched to ALGE' });
  });

  it('a test impulse asks first, then lights the lamp and reaches a bus client; a cancelled one sends nothing', async (t) => {
    const use = resources(t);
    const bridge = use(await startBridge());
    const equipe = use(await BusClient.open(bridge.wsUrl), async () => equipe.close());
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    await recordLamp(page, 'lamp-L3_E1');
    const pulses = () => equipe.messages.filter((m) => m.type === 'pulse' && m.payload.node === '1');
    // Asked even with nobody on course: the competition software takes it for a passage.
    await page.getByTestId('test-impulse-1').click();
    await page
      .getByRole('group', { name: 'Equipe will receive it as a real passage on line 1. Send?' })
      .getByRole('button', { name: 'Yes' })
      .click();
    await lampFlashed(page);
    await waitFor(() => pulses().length === 1, { what: 'the pulse on the bus' });

    await equipe.output({ startNo: 5, rider: 'Anna', running: true, time: 3 });
    await page.getByText('Anna').first().waitFor();
    await page.getByTestId('test-impulse-1').click();
    const question = page.getByRole('group', {
      name: 'Rider on course! Equipe will take it as this rider’s passage on line 1. Send?',
    });
    await question.getByRole('button', { name: 'Cancel' }).click();
    await page.getByTestId('test-impulse-1').click();
    await question.getByRole('button', { name: 'Yes' }).click();
    await waitFor(() => pulses().length === 2, { what: 'the second pulse on the bus' });
    assert.equal(pulses().length, 2, 'the cancelled one never went out');
  });
});
