// The console tells the truth against the real bridge and tbox-sim: an outage kept in the history after
// the device comes back, a failed connect answered by the next good one, a mapping edit that Esc drops,
// a site allowed and revoked again, and the remembered device connected when the window opens.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import WebSocket from 'ws';
import { sharedBrowser, openWindow, resources, simAvailable, startBridge, startSim } from './harness.mjs';
import { waitFor } from './support/displays.mjs';

const browser = sharedBrowser();

/** A scratch folder for a simulator's stable link, removed afterwards. */
function scratch(use) {
  const dir = mkdtempSync(join(tmpdir(), 'parvolo-honest-'));
  use(dir, async () => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const health = (page) => page.getByTestId('device-health');
const healthLevel = (page) => health(page).getAttribute('data-level');

async function connect(page, port) {
  await page.locator('#port-select').selectOption(port);
  await page.getByTestId('connection-card').getByRole('button', { name: 'Connect', exact: true }).click();
}

/** A page of another site knocking on the bus; the bus refuses it unless the site is allowed. */
async function knock(wsUrl, origin) {
  const socket = new WebSocket(wsUrl, { origin });
  const opened = await new Promise((r) => {
    socket.once('open', () => r(true));
    socket.once('error', () => r(false));
    socket.once('unexpected-response', () => r(false));
  });
  socket.terminate();
  return opened;
}

describe('the honest console', { skip: !simAvailable && 'tbox-sim is not built', timeout: 300_000 }, () => {
  it('a pull and a replug of the device leave one device outage in the history', async (t) => {
    const use = resources(t);
    const sim = use(await startSim('fds', { link: join(scratch(use), 'tbox') }));
    const bridge = use(await startBridge({ alsoList: [sim.port] }));
    await bridge.invoke('clear_outage_history');
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    await connect(page, sim.port);
    await waitFor(async () => (await healthLevel(page)) === 'ok', { what: 'the device live' });

    sim.send('unplug');
    const alarm = page.getByTestId('outage-alarm').locator('[data-cause="device"]');
    await alarm.waitFor({ timeout: 10_000 });
    assert.match(await alarm.innerText(), /^Timing device lost since \d\d:\d\d:\d\d/);
    sim.send('replug');
    await alarm.waitFor({ state: 'detached', timeout: 10_000 });
    await waitFor(async () => (await healthLevel(page)) === 'ok', { what: 'live after the replug' });

    await page.locator('.app-bar').getByRole('button', { name: 'Outages', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Outage history' });
    const rows = dialog.getByTestId('outage-row');
    await rows.first().waitFor();
    assert.equal(await rows.count(), 1, await dialog.innerText());
    assert.equal(await rows.first().getAttribute('data-cause'), 'device');
    assert.equal(await rows.first().getAttribute('data-ongoing'), 'false');
    assert.match(await rows.first().innerText(), /Timing device lost/);
  });

  it('a failed connect, then a good one, leaves no alert and a green line', async (t) => {
    const use = resources(t);
    const link = join(scratch(use), 'tbox');
    const gone = await startSim('fds', { link });
    const bridge = use(await startBridge({ alsoList: [link] }));
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    await page.locator('#port-select').selectOption(link);
    await gone.stop();
    await connect(page, link);
    await waitFor(async () => (await healthLevel(page)) === 'error', { what: 'the failure in red' });
    assert.match(await health(page).innerText(), /^Cannot open .*tbox: ".+"$/);
    assert.equal(await page.getByTestId('alerts').count(), 0);

    use(await startSim('fds', { link }));
    await page.getByTestId('connection-card').getByRole('button', { name: 'Connect', exact: true }).click();
    await waitFor(async () => (await healthLevel(page)) === 'ok', { what: 'the device live' });
    assert.equal(await page.getByTestId('alerts').count(), 0);
  });

  it('Esc drops a mapping edit: the reflector and the back end keep the saved mapping', async (t) => {
    const use = resources(t);
    const bridge = use(await startBridge());
    const { page, context } = use(await openWindow(browser(), bridge.url), async () => context.close());
    const before = await bridge.invoke('get_mapping');
    const reflectorRows = () => page.locator('.reflector-table tr[data-line]').count();
    const shownRows = await reflectorRows();

    await page.getByRole('button', { name: 'Configuration', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Configuration des lignes' });
    await dialog.waitFor();
    const first = dialog.getByTestId('mapping-row').first();
    // A source the device never sends and a line Equipe does not have: refused, with the reason.
    await first.getByRole('textbox').nth(0).fill('x');
    await first.getByRole('textbox').nth(1).fill('a');
    await dialog.getByText('L’appareil n’envoie pas ce nom', { exact: false }).waitFor();
    await dialog.getByText('En majuscule', { exact: false }).waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Enregistrer' }).isDisabled(), true);
    await first.getByRole('textbox').nth(0).fill('C7');
    await first.getByRole('textbox').nth(1).fill('B');
    assert.equal(await dialog.getByRole('button', { name: 'Enregistrer' }).isDisabled(), false);

    // Tab goes round the dialog's controls and never out of it.
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press(i % 7 === 6 ? 'Shift+Tab' : 'Tab');
      assert.ok(await page.evaluate(() => Boolean(document.activeElement?.closest('.modal'))), `Tab ${i} left`);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.locator('[data-line="L2_B"]').count(), 0);
    assert.equal(await reflectorRows(), shownRows);
    assert.deepEqual(await bridge.invoke('get_mapping'), before);

    // Opened again, it shows the saved mapping, and its cross is labelled in French.
    await page.getByRole('button', { name: 'Configuration', exact: true }).click();
    assert.notEqual(await dialog.getByTestId('mapping-row').first().getByRole('textbox').nth(0).inputValue(), 'C7');
    await dialog.getByRole('button', { name: 'Fermer' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('a refused site can be dismissed, allowed after a question, and revoked', async (t) => {
    const use = resources(t);
    const bridge = use(await startBridge());
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    const site = 'https://results.example.org';
    const other = 'https://other.example.org';
    assert.equal(await knock(bridge.wsUrl, site), false);
    assert.equal(await knock(bridge.wsUrl, other), false);
    const refusal = (origin) => page.getByTestId('refused-origins').locator(`[data-origin="${origin}"][role="alert"]`);

    // Dismissed without allowing: hidden until the site knocks again.
    await refusal(other).waitFor();
    await refusal(other).getByRole('button', { name: 'Dismiss (without allowing)' }).click();
    await refusal(other).waitFor({ state: 'detached' });
    assert.equal(await knock(bridge.wsUrl, other), false);
    await refusal(other).waitFor({ timeout: 10_000 });

    await refusal(site).getByRole('button', { name: 'Allow', exact: true }).click();
    const ask = page.getByRole('group', { name: `Allow ${site} on the bus?` });
    await ask.getByRole('button', { name: 'Yes' }).click();
    await page.getByTestId('alerts').getByText(`${site} may now join the bus`).waitFor();
    assert.equal(await knock(bridge.wsUrl, site), true);
    assert.deepEqual(await bridge.invoke('allowed_origins'), [{ origin: site, saved: true }]);

    const sites = page.getByTestId('allowed-sites');
    await sites.locator('summary').click();
    await sites.getByTestId(`revoke-${site}`).click();
    await sites
      .getByRole('group', { name: `Revoke ${site}?` })
      .getByRole('button', { name: 'Yes' })
      .click();
    await page.getByTestId('alerts').getByText(`${site} may no longer join the bus`).waitFor();
    assert.deepEqual(await bridge.invoke('allowed_origins'), []);
    assert.equal(await knock(bridge.wsUrl, site), false);
  });

  it('connect at start connects the remembered port when the window opens; Disconnect frees it in the list', async (t) => {
    const use = resources(t);
    // An announced simulator, which the list marks busy while the back end holds it.
    const runtimeDir = scratch(use);
    const sim = use(await startSim('fds', { runtimeDir }));
    await sim.out.waitFor(/^announced /, { what: 'the announcement' });
    const bridge = use(await startBridge({ runtimeDir }));
    const { page, context } = use(await openWindow(browser(), bridge.url, { locale: 'en-US' }), async () =>
      context.close(),
    );
    const option = page.locator('#port-select option').filter({ hasText: sim.port });
    await page.locator('#connect-at-start').check();
    await connect(page, sim.port);
    await waitFor(async () => (await healthLevel(page)) === 'ok', { what: 'the device live' });

    // Reloaded while connected, the window lists the port as the back end holds it: busy.
    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
    await waitFor(async () => /\[BUSY\]/.test(await option.innerText()), { what: 'the port listed busy' });
    await page.getByTestId('connection-card').getByRole('button', { name: 'Disconnect', exact: true }).click();
    await waitFor(async () => (await healthLevel(page)) === 'off', { what: 'disconnected' });
    await waitFor(async () => !/\[BUSY\]/.test(await option.innerText()), { what: 'the port free in the list' });

    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
    await waitFor(async () => (await healthLevel(page)) === 'ok', { what: 'connected again at start' });
    assert.equal(await page.locator('#port-select').inputValue(), sim.port);
  });
});
