// Main window flows that need only the bridge: the rider card, both dialogs and the language.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { busClient, launchBrowser, openWindow, resources, startBridge } from './harness.mjs';

let browser;
let bridge;
before(async () => {
  browser = await launchBrowser();
  bridge = await startBridge();
});
after(async () => {
  await browser?.close();
  await bridge?.stop();
});

async function windowFor(t, options) {
  const { page, context, errors } = await openWindow(browser, bridge.url, options);
  resources(t)(context, async () => {
    await context.close();
    assert.deepEqual(errors, [], 'page errors');
  });
  return page;
}

describe('main window', { timeout: 600_000 }, () => {
  it('an output message from a bus client fills the rider card and its clock runs', { timeout: 60_000 }, async (t) => {
    const page = await windowFor(t);
    const equipe = await busClient(bridge.wsUrl);
    t.after(() => equipe.close());
    equipe.send({
      type: 'output',
      payload: {
        id: 42,
        startNo: 17,
        rider: 'Ann Peters',
        horse: 'Bolt Z',
        rank: 3,
        running: true,
        time: 12.3,
        faults: 4,
      },
    });
    const card = page.getByTestId('rider-card');
    await card.getByTestId('rider-name').getByText('Ann Peters').waitFor();
    assert.equal(await card.getByTestId('rider-horse').innerText(), 'Bolt Z');
    assert.equal(await card.getByTestId('rider-start').innerText(), 'Dossard: 17 (42)');
    assert.equal(await card.getByTestId('rider-faults').innerText(), '4');
    assert.match(await card.getByTestId('rider-rank').innerText(), /Rang:\s*3/);
    // The local clock moves the time on from 12.3 between messages.
    await page.waitForFunction(() => Number(document.querySelector('[data-testid="rider-time"]').textContent) >= 12.5);

    equipe.send({ type: 'output', payload: { fenceFaults: 999 } });
    await card.getByText('Eliminé').waitFor();
    assert.equal(await card.getByTestId('rider-fence').innerText(), 'Fautes obstacle: ELI');
    equipe.send({ type: 'output', payload: { running: false, time: 64.5 } });
    await card.getByTestId('rider-time').getByText('64.50').waitFor();
    assert.equal(await card.getByText('Eliminé').count(), 0);
  });

  it('the passages log shows recorded pulses and computes start to finish', { timeout: 60_000 }, async (t) => {
    await bridge.invoke('clear_event_log');
    const page = await windowFor(t);
    const equipe = await busClient(bridge.wsUrl);
    t.after(() => equipe.close());
    equipe.send({ type: 'output', payload: { rider: 'Cleo', horse: 'Dash' } });
    // Sent out of order: the dialog orders by timeTicks.
    equipe.send({ type: 'pulse', payload: { timeTicks: 1755696389679, node: '1' } });
    equipe.send({ type: 'pulse', payload: { timeTicks: 1755696381678, node: 'A' } });
    await page.getByRole('button', { name: 'Journal', exact: true }).click();
    const dialog = page.getByRole('dialog');
    const rows = dialog.getByTestId('passage-row');
    await rows.nth(1).waitFor();
    assert.deepEqual(
      (await rows.allInnerTexts()).map((r) => r.split(/\s+/).slice(0, 4).join(' ')),
      ['13:26:21.678 A Cleo Dash', '13:26:29.679 1 Cleo Dash'],
    );
    await rows.nth(0).getByRole('button', { name: '→ Départ' }).click();
    await rows.nth(1).getByRole('button', { name: '→ Arrivée' }).click();
    assert.equal(await dialog.locator('#calc-start').inputValue(), '1755696381678');
    await dialog.getByRole('button', { name: 'Calculer' }).click();
    assert.equal(await dialog.getByTestId('calc-delta').innerText(), 'Δ = 8.00 s');
    await dialog.getByRole('button', { name: 'Inverser' }).click();
    assert.equal(await dialog.getByTestId('calc-delta').count(), 0);
    await dialog.getByRole('button', { name: 'Calculer' }).click();
    assert.equal(await dialog.getByTestId('calc-delta').innerText(), 'Δ = -8.00 s');

    // Polling picks up a pulse recorded while the dialog is open.
    equipe.send({ type: 'pulse', payload: { timeTicks: 1755696399000, node: '2' } });
    await rows.nth(2).waitFor();
    await dialog.getByRole('button', { name: 'Vider' }).click();
    await dialog.getByRole('button', { name: 'Oui' }).click();
    await dialog.getByText('Aucune entrée').waitFor();
    assert.deepEqual(await bridge.invoke('get_event_log'), []);
    await dialog.getByRole('button', { name: 'Fermer' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('the configuration dialog saves a cleaned mapping that reaches the back end', { timeout: 60_000 }, async (t) => {
    const page = await windowFor(t);
    await page.getByRole('button', { name: 'Configuration', exact: true }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: '+ Ajouter une ligne' }).click();
    const last = dialog.locator('tbody tr').last();
    await last.getByRole('textbox').nth(0).fill(' c3 ');
    await last.getByRole('textbox').nth(1).fill(' B');
    await dialog.locator('tbody tr').first().getByRole('button', { name: 'Suppr' }).click();
    // The reflector shows the saved mapping: the draft reaches it with Save only.
    assert.equal(await page.locator('[data-line="L2_B"]').count(), 0);
    await dialog.getByRole('button', { name: 'Enregistrer' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('[data-line="L2_B"]').waitFor();

    const expected = [
      { source: '2', mapped: 'A' },
      { source: '3', mapped: '1' },
      { source: '4', mapped: '2' },
      { source: '5', mapped: '3' },
      { source: 'c3', mapped: 'B' },
    ];
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('lineMapping'))), expected);
    const stored = await bridge.invoke('get_mapping');
    const byKey = (a, b) => a.source.localeCompare(b.source);
    assert.deepEqual(stored.sort(byKey), expected.map((e) => ({ ...e, source: e.source.toUpperCase() })).sort(byKey));

    // Reset stores and sends the default at once and leaves the dialog open.
    await page.getByRole('button', { name: 'Configuration', exact: true }).click();
    await dialog.getByRole('button', { name: 'Réinitialiser' }).click();
    assert.equal((await bridge.invoke('get_mapping')).length, 5);
    assert.ok(await dialog.isVisible());
  });

  it('the language switch changes every text and survives a reload', { timeout: 60_000 }, async (t) => {
    const page = await windowFor(t);
    await page.getByText('Connection TBox').waitFor();
    await page.getByRole('button', { name: 'Nederlands' }).click();
    await page.getByText('TBox-verbinding').waitFor();
    await page.getByText('Lijnreflector').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Logboek', exact: true }).count(), 1);
    await page.reload();
    await page.getByText('TBox-verbinding').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Nederlands' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.evaluate(() => localStorage.getItem('lang')), 'nl');
  });
});
