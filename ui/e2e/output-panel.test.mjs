// The main window's output panel against parvolo-bridge: exact frames on a pseudo-terminal panel,
// and the scoreboard window opened through the static server.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openWindow, startBridge } from './harness.mjs';
import { BusClient, launchBrowser, PtyPanel, screenshotPath, waitFor } from './support/displays.mjs';

const STX = '\x02';
const show = (s) => JSON.stringify(s);

describe('output panel', () => {
  let panel;
  let bridge;
  let browser;
  let context;
  let page;
  let client;

  before(async () => {
    panel = await PtyPanel.open();
    bridge = await startBridge({ alsoList: [panel.path] });
    client = await BusClient.open(bridge.wsUrl);
    browser = await launchBrowser();
    ({ page, context } = await openWindow(browser, bridge.url, { locale: 'en-US' }));
    // The system opener would start a browser on this machine: answer as a host without one,
    // so the page falls back to a browser window of its own, which the test can see.
    await context.route('**/invoke/open_in_browser', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"no opener here"}' }),
    );
    await page.locator('#output-port').waitFor();
  });

  after(async () => {
    client?.close();
    await browser?.close();
    await bridge?.stop();
    await panel?.close();
  });

  async function choosePort() {
    await waitFor(async () => (await page.locator(`#output-port option[value="${panel.path}"]`).count()) === 1, {
      what: 'pty listed',
    });
    await page.selectOption('#output-port', panel.path);
  }

  async function receivedAfter(offset, want, what) {
    await waitFor(() => panel.received().length >= offset + want.length, { what }).catch(() => undefined);
    assert.equal(show(panel.received().slice(offset, offset + want.length)), show(want), what);
  }

  test('MLED: every line after connect, then only the changed line, exact bytes', async () => {
    const rider = {
      startNo: 12,
      rider: 'Eveleigh',
      horse: 'Cornet',
      running: false,
      countDown: false,
      time: 12.3,
      faults: 0,
      totalFaults: 4,
      rank: 3,
    };
    // The window's own bus link may still be opening: repeat the message until its rider card shows it.
    await waitFor(
      async () => {
        await client.output(rider);
        return (await page.getByText('Eveleigh').count()) > 0;
      },
      { what: 'main window received the rider' },
    );
    await page.selectOption('#output-type', 'FDS MLED');
    await choosePort();
    await page.getByTestId('output-panel').getByRole('button', { name: 'Connect', exact: true }).click();
    const first = `${STX}1 12.30\n${STX}2 4 (0)\n${STX}3 12\n${STX}4 \n${STX}6 Eveleigh\n${STX}7 3\n${STX}8 \n${STX}9 \n`;
    await receivedAfter(0, first, 'first MLED build');

    await client.output({
      startNo: 12,
      rider: 'Eveleigh',
      running: false,
      time: 12.4,
      faults: 0,
      totalFaults: 4,
      rank: 999,
    });
    const changed = `${STX}1 12.40\n${STX}7 \n`;
    await receivedAfter(first.length, changed, 'changed MLED lines');
    await page.locator('section.card', { has: page.getByTestId('output-panel') }).screenshot({
      path: screenshotPath('output-panel.png'),
    });
    await page.getByTestId('output-panel').getByRole('button', { name: 'Disconnect' }).click();
    await page.getByTestId('output-panel').getByRole('button', { name: 'Connect', exact: true }).waitFor();
    // The blanking goes out after the button turns back: the next test starts counting after it.
    const blank = Array.from({ length: 9 }, (_, i) => `${STX}${i + 1} \n`).join('');
    await receivedAfter(first.length + changed.length, blank, 'MLED blanked on disconnect');
  });

  test('Modulo: scroll line and faults line with the brightness digit, exact bytes', async () => {
    const offset = panel.received().length;
    await page.selectOption('#output-type', 'TAG Modulo');
    await page.selectOption('#output-brightness', '1');
    await page.getByTestId('output-panel').getByRole('button', { name: 'Connect', exact: true }).click();
    const scrollText = `12 ${'Eveleigh'.padEnd(30)}`;
    const first = `${STX}11${scrollText.slice(0, 20)}\n${STX}21${'4 12.40'.padEnd(30)}\n`;
    await receivedAfter(offset, first, 'first Modulo build');
    // The 500 ms timer alone moves the scroll: the tenth build shows characters 2 to 21.
    const second = `${STX}11${scrollText.slice(1, 21)}\n`;
    await waitFor(() => panel.received().length >= offset + first.length + second.length, {
      timeout: 15_000,
      what: 'second scroll step',
    });
    assert.equal(
      show(panel.received().slice(offset + first.length, offset + first.length + second.length)),
      show(second),
    );
    await page.getByTestId('output-panel').getByRole('button', { name: 'Disconnect' }).click();
  });

  test('the window type opens the scoreboard through the static server, then sends the mode', async () => {
    for (const lang of ['en', 'fr', 'nl']) {
      await page.evaluate((l) => localStorage.setItem('lang', l), lang);
      await page.reload();
      // panelControl goes out only while the window's bus link is open.
      await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
      await page.selectOption('#output-type', 'Fenêtre');
      const requests = [];
      const onRequest = (r) => requests.push(new URL(r.url()).pathname);
      page.on('request', onRequest);
      const before = client.messages.length;
      const popup = context.waitForEvent('page');
      await page.locator('[data-testid=output-panel] button.btn-primary').click();
      const opened = await popup;
      const url = new URL(opened.url());
      assert.equal(url.hostname, '127.0.0.1', lang);
      assert.equal(url.hash, '#/scoreboard', lang);
      const panelControl = await waitFor(() => client.messages.slice(before).find((m) => m.type === 'panelControl'), {
        what: `panelControl (${lang})`,
      });
      assert.deepEqual(panelControl.payload, { mode: 'timekeeping' });
      page.off('request', onRequest);
      const steps = requests.filter((p) =>
        ['/invoke/serve_start', '/api/health', '/invoke/open_in_browser'].includes(p),
      );
      assert.deepEqual(steps.slice(0, 1), ['/invoke/serve_start'], lang);
      assert.equal(steps.at(-1), '/invoke/open_in_browser', lang);
      assert.ok(steps.includes('/api/health'), lang);
      await opened.close();
    }

    // With the window type, a mode change steers an open scoreboard window.
    const before = client.messages.length;
    await page.selectOption('#output-mode', 'daytime');
    const message = await waitFor(() => client.messages.slice(before).find((m) => m.type === 'panelControl'), {
      what: 'panelControl on mode change',
    });
    assert.deepEqual(message.payload, { mode: 'daytime' });
  });

  test('LED Scoreboard opens the Timekeeping page', async () => {
    await page.selectOption('#output-type', 'LED Scoreboard');
    const popup = context.waitForEvent('page');
    await page.locator('[data-testid=output-panel] button.btn-primary').click();
    const opened = await popup;
    assert.equal(new URL(opened.url()).pathname, '/timekeeping.html');
    await opened.close();
  });

  test('folding the card keeps the panel fed; disconnecting blanks every line', async () => {
    await page.evaluate(() => localStorage.setItem('lang', 'en'));
    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
    const card = page.locator('section.card', { has: page.locator('.card-title-text', { hasText: 'COM output' }) });
    await page.selectOption('#output-type', 'FDS MLED');
    await choosePort();
    await page.getByTestId('output-panel').getByRole('button', { name: 'Connect', exact: true }).click();
    await card.getByRole('button', { name: 'Hide' }).click();
    await page.getByTestId('output-panel').waitFor({ state: 'detached' });
    const offset = panel.received().length;
    await client.output({ startNo: 31, rider: 'Folded Rider', running: false, time: 20.1, faults: 0 });
    await waitFor(() => panel.received().slice(offset).includes(`${STX}6 Folded Rider\n`), {
      what: 'frames while folded',
    });
    await card.getByRole('button', { name: 'Configure' }).click();
    assert.equal(await page.locator('#output-port').inputValue(), panel.path);
    const beforeBlank = panel.received().length;
    await page.getByTestId('output-panel').getByRole('button', { name: 'Disconnect' }).click();
    const blank = Array.from({ length: 9 }, (_, i) => `${STX}${i + 1} \n`).join('');
    await receivedAfter(beforeBlank, blank, 'blank frame on disconnect');
  });
});
