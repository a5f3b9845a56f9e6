// The passages log at the window's 475 px: nothing wider than the dialog, whole digits and buttons;
// Clear asks first; the log leaves as CSV.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { busClient, sharedBrowser, openWindow, resources, startBridge } from './harness.mjs';
import { waitFor } from './support/displays.mjs';

const browser = sharedBrowser();

/** What sticks out of the dialog, or is cut inside it, at the current size. */
function layoutFaults() {
  const dialog = document.querySelector('.modal-content').getBoundingClientRect();
  const faults = [];
  for (const el of document.querySelectorAll('.modal-content *')) {
    const r = el.getBoundingClientRect();
    if (r.width === 0) continue;
    if (r.left < dialog.left - 0.5 || r.right > dialog.right + 0.5)
      faults.push(`outside: ${el.outerHTML.slice(0, 80)}`);
  }
  for (const el of document.querySelectorAll('.modal-content button')) {
    if (el.getClientRects().length === 1 && el.offsetHeight > 40) faults.push(`wrapped: ${el.textContent}`);
    if (el.scrollWidth > el.clientWidth + 1) faults.push(`clipped: ${el.textContent}`);
  }
  for (const el of document.querySelectorAll('.passage-time')) {
    if (el.scrollWidth > el.clientWidth + 1) faults.push(`cut time: ${el.textContent}`);
  }
  const scroll = document.querySelector('.passages-scroll');
  if (scroll.scrollWidth > scroll.clientWidth + 1) faults.push('the table scrolls sideways');
  return faults;
}

describe('passages log', { timeout: 120_000 }, () => {
  it('fits 475 px in every language, asks before Clear, exports CSV', async (t) => {
    const use = resources(t);
    const bridge = use(await startBridge());
    const equipe = use(await busClient(bridge.wsUrl), async () => equipe.close());
    const { page, context } = use(await openWindow(browser(), bridge.url), async () => context.close());
    await bridge.invoke('clear_event_log');
    equipe.send({
      type: 'output',
      payload: {
        competitionId: 7,
        startNo: 23,
        rider: 'Marie-Christine de La Tour du Pin',
        horse: 'Quartz du Bois de Vincennes',
      },
    });
    const base = Date.UTC(2026, 5, 1, 9, 0, 0);
    for (const [i, node] of ['A', '1', '2', '3'].entries()) {
      equipe.send({ type: 'pulse', payload: { timeTicks: base + i * 61_234, node } });
    }
    await waitFor(
      async () => (await bridge.invoke('get_event_log')).filter((e) => e.type === 'PulseRow').length === 4,
      {
        what: 'four passages recorded',
      },
    );

    for (const lang of ['fr', 'en', 'nl']) {
      await page.evaluate((l) => localStorage.setItem('lang', l), lang);
      await page.reload();
      await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
      await page.locator('.app-bar').getByRole('button').nth(1).click();
      await page.getByTestId('passage-row').nth(3).waitFor();
      assert.deepEqual(await page.evaluate(layoutFaults), [], lang);
      await page.keyboard.press('Escape');
      await page.locator('.modal-content').waitFor({ state: 'detached' });
    }

    // English from here on.
    await page.evaluate(() => localStorage.setItem('lang', 'en'));
    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
    await page.locator('.app-bar').getByRole('button', { name: 'Log' }).click();
    await page.getByTestId('passage-row').nth(3).waitFor();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export CSV' }).click();
    const file = await download;
    assert.match(file.suggestedFilename(), /^passages-\d{4}-\d\d-\d\d-\d{4}\.csv$/);
    const csv = readFileSync(await file.path(), 'utf8').split('\r\n');
    assert.equal(csv[0], '\uFEFFtime,timeTicks,line,rider,horse,competition');
    assert.equal(csv.length, 6);
    assert.match(
      csv[1],
      /^\d\d:\d\d:\d\d\.\d{3},\d+,A,Marie-Christine de La Tour du Pin,Quartz du Bois de Vincennes,7$/,
    );

    await page.getByTestId('clear-log').click();
    const question = page.getByRole('group', { name: 'Clear the whole passages log?' });
    await question.waitFor();
    await question.getByRole('button', { name: 'Cancel' }).click();
    assert.equal((await bridge.invoke('get_event_log')).length > 0, true);
    await page.getByTestId('clear-log').click();
    await question.getByRole('button', { name: 'Yes' }).click();
    await page.getByText('No entries').waitFor();
    assert.deepEqual(await bridge.invoke('get_event_log'), []);
  });
});
