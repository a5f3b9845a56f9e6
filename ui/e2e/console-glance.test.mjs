// The console at a glance against the real bridge and tbox-sim: the competition software's sign follows a
// native client, a cell's falling battery turns its gauge amber then red, and a test impulse asks first and
// is marked as a test in the passages log.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { sharedBrowser, openWindow, resources, simAvailable, startBridge, startSim } from './harness.mjs';
import { BusClient, waitFor } from './support/displays.mjs';

const browser = sharedBrowser();

async function connect(page, sim) {
  await page.locator('#port-select').selectOption(sim.port);
  await page.getByTestId('connection-card').getByRole('button', { name: 'Connect', exact: true }).click();
  await page.getByTestId('serial-badge').and(page.locator('[data-up="true"]')).waitFor();
}

const passages = async (bridge) => (await bridge.invoke('get_event_log')).filter((e) => e.type === 'PulseRow');

describe('the console at a glance', { skip: !simAvailable && 'tbox-sim is not built', timeout: 180_000 }, () => {
  it('the sign turns to "Equipe connected" when a native client joins, and lists who is on the bus', async (t) => {
    const use = resources(t);
    const bridge = use(await startBridge());
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    const sign = page.getByTestId('bus-sign');
    const signIs = (attrs) => sign.and(page.locator(attrs)).waitFor();
    // Only the window itself is on the bus.
    await signIs('[data-state="none"]');
    assert.match(await sign.innerText(), /No competition software connected/);

    const equipe = use(await BusClient.open(bridge.wsUrl), async () => equipe.close());
    await signIs('[data-state="ok"]');
    assert.match(await sign.innerText(), /Equipe connected\s+presumed: .* · 127\.0\.0\.1/);
    await equipe.output({ startNo: 4, rider: 'Anna' });
    await signIs('[data-certain="true"]');
    assert.match(await sign.innerText(), /Equipe connected\s+has sent results · 127\.0\.0\.1/);

    await sign.click();
    const dialog = page.getByRole('dialog', { name: 'Bus clients' });
    await dialog.waitFor();
    const kinds = await dialog.getByTestId('bus-client').evaluateAll((rows) => rows.map((r) => r.dataset.kind));
    assert.deepEqual([...kinds].sort(), ['native', 'window']);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    equipe.close();
    await signIs('[data-state="none"]');
  });

  it('a falling battery turns the cell gauge amber, then red', async (t) => {
    const use = resources(t);
    const sim = use(await startSim('fds'));
    const bridge = use(await startBridge({ alsoList: [sim.port] }));
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    await connect(page, sim);
    // Channel 3 feeds line 1 in the default mapping; channel 1 line A, from which nothing is read.
    const gauge = page.getByTestId('cell-battery-L3_E1');
    assert.equal(await gauge.innerText(), '—');
    for (const [level, rssi, tone, bars] of [
      [13, -58, 'ok', '4'],
      [5, -80, 'low', '2'],
      [2, -97, 'critical', '0'],
    ]) {
      await sim.setCell(3, { level, rssi });
      sim.send('impulse 3');
      await gauge.and(page.locator(`[data-tone="${tone}"][data-level="${level}"]`)).waitFor({ timeout: 5000 });
      assert.equal(await page.getByTestId('cell-signal-L3_E1').getAttribute('data-bars'), bars);
    }
    assert.equal(await page.getByTestId('cell-battery-L1_A').innerText(), '—');
  });

  it('Test asks first; the passages log marks its passage as a test and the device’s as a passage', async (t) => {
    const use = resources(t);
    const sim = use(await startSim('fds'));
    const bridge = use(await startBridge({ alsoList: [sim.port] }));
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    await bridge.invoke('clear_event_log');
    await connect(page, sim);
    sim.send('impulse 3');
    await waitFor(async () => (await passages(bridge)).length === 1, { what: 'the device passage' });

    await page.getByTestId('test-impulse-1').click();
    const question = page.getByRole('group', { name: 'Equipe will receive it as a real passage on line 1. Send?' });
    await question.getByRole('button', { name: 'Cancel' }).click();
    await page.getByTestId('test-impulse-1').click();
    await question.getByRole('button', { name: 'Yes' }).click();
    await waitFor(async () => (await passages(bridge)).length === 2, { what: 'the test passage' });
    await page.getByTestId('last-impulse').and(page.locator('[data-test="true"]')).waitFor();

    await page.locator('.app-bar').getByRole('button', { name: 'Log' }).click();
    const rows = page.getByTestId('passage-row');
    await rows.nth(1).waitFor();
    const marks = await rows.evaluateAll((all) => all.map((r) => r.dataset.test));
    assert.deepEqual([...marks].sort(), ['false', 'true']);
    await page.getByTestId('passage-row').and(page.locator('[data-test="true"]')).getByText('TEST').waitFor();

    // The mark is the window's own record: it stays over a reload.
    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
    await page.locator('.app-bar').getByRole('button', { name: 'Log' }).click();
    await rows.nth(1).waitFor();
    assert.deepEqual([...(await rows.evaluateAll((all) => all.map((r) => r.dataset.test)))].sort(), ['false', 'true']);
  });
});
