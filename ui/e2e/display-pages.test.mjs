// The Timekeeping page and the scoreboard window in Debian's chromium, served by parvolo-bridge's static server
// and driven by a bus client's output messages.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { BusClient, launchBrowser, screenshotPath, startDisplayBridge, waitFor } from './support/displays.mjs';

const text = (page, id) => page.getByTestId(id).innerText();
const textIs = (page, id, want) =>
  waitFor(async () => (await text(page, id)) === want || false, { what: `${id} = ${JSON.stringify(want)}` }).catch(
    async (e) => {
      throw new Error(`${e.message}; shown ${JSON.stringify(await text(page, id))}`);
    },
  );

/** The page has rendered and its bus link is up (the link-lost notice is gone). */
const timekeepingUp = (page) =>
  waitFor(
    async () =>
      (await page.getByTestId('tk-time').count()) === 1 && (await page.getByTestId('link-lost').count()) === 0,
    { what: 'Timekeeping page linked' },
  );

describe('display pages', () => {
  let bridge;
  let browser;
  let client;
  let httpPort;
  let timekeeping;
  let scoreboard;

  before(async () => {
    bridge = await startDisplayBridge();
    httpPort = bridge.httpPort;
    browser = await launchBrowser();
    client = await BusClient.open(bridge.wsUrl);
    const ws = encodeURIComponent(bridge.wsUrl);
    timekeeping = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    await timekeeping.goto(`http://127.0.0.1:${httpPort}/timekeeping.html?ws=${ws}`);
    scoreboard = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    await scoreboard.goto(`http://127.0.0.1:${httpPort}/#/scoreboard?ws=${ws}`);
    await textIs(scoreboard, 'sb-status', 'WS connected • Mode: timekeeping');
    await timekeepingUp(timekeeping);
  });

  after(async () => {
    client?.close();
    await browser?.close();
    await bridge?.stop();
  });

  test('both pages are bundled: nothing is fetched from another host', async () => {
    const page = await browser.newPage();
    const foreign = [];
    page.on('request', (r) => {
      if (!r.url().startsWith(`http://127.0.0.1:${httpPort}/`) && !r.url().startsWith('ws:')) foreign.push(r.url());
    });
    await page.goto(`http://127.0.0.1:${httpPort}/timekeeping.html?ws=${encodeURIComponent(bridge.wsUrl)}`);
    await page.waitForLoadState('networkidle');
    const logos = await page.evaluate(() => [...document.images].map((i) => i.complete && i.naturalWidth > 0));
    assert.deepEqual(logos, [true, true]);
    await page.goto(`http://127.0.0.1:${httpPort}/#/scoreboard?ws=${encodeURIComponent(bridge.wsUrl)}`);
    await page.waitForLoadState('networkidle');
    assert.deepEqual(foreign, []);
    await page.close();
  });

  test('output messages drive both pages', async () => {
    await client.output({
      startNo: 112,
      rider: 'Marie Dubois',
      horse: 'Quintero',
      running: false,
      countDown: false,
      time: 63.456,
      faults: 4,
      totalFaults: 8,
      rank: 3,
    });
    await textIs(timekeeping, 'tk-time', '63.46');
    assert.equal(await text(timekeeping, 'tk-penalty'), '8');
    assert.equal(await text(timekeeping, 'tk-rank'), '3');
    assert.equal(await text(timekeeping, 'tk-rider'), 'Marie Dubois');
    assert.equal(await text(timekeeping, 'tk-horse'), 'Quintero');
    assert.equal(await text(timekeeping, 'tk-startno'), '112');
    await textIs(scoreboard, 'sb-time', '63.46');
    assert.equal(await text(scoreboard, 'sb-penalty'), '8 (4)');
    assert.equal(await text(scoreboard, 'sb-rank'), 'Rank: 3');
    assert.equal(await text(scoreboard, 'sb-startno'), '112');
    await timekeeping.screenshot({ path: screenshotPath('timekeeping-1920x1080.png') });
    await scoreboard.screenshot({ path: screenshotPath('scoreboard-1920x1080.png') });

    // The local clocks run between messages.
    await client.output({ running: true, countDown: false, time: 20, faults: 0, totalFaults: 0, rank: 999 });
    await waitFor(async () => Number(await text(scoreboard, 'sb-time')) >= 20.3, { what: 'scoreboard clock runs' });
    await waitFor(async () => Number(await text(timekeeping, 'tk-time')) >= 20.3, { what: 'timekeeping clock runs' });
    assert.equal(await text(scoreboard, 'sb-rank'), 'Rank: —');
    assert.equal((await text(timekeeping, 'tk-rank')).trim(), '-');

    // A count-down: the scoreboard counts down from 30, the Timekeeping page moves on from -30; both read as
    // the seconds left, with the same cue.
    await client.output({ countDown: true, running: false, countDownValue: 30 });
    await waitFor(async () => Number(await text(scoreboard, 'sb-time')) <= 29.7, { what: 'scoreboard counts down' });
    await client.output({ countDown: true, running: false, countDownValue: -30 });
    await waitFor(async () => Number(await text(timekeeping, 'tk-time')) <= 29.7, { what: 'timekeeping counts down' });
    assert.ok(Number(await text(timekeeping, 'tk-time')) > 0);
    assert.equal(await timekeeping.getByTestId('tk-time').getAttribute('data-look'), 'countdown');
    assert.equal(await scoreboard.getByTestId('sb-time').getAttribute('data-look'), 'countdown');
    assert.equal(await scoreboard.getByTestId('sb-cue').isVisible(), true);

    // Eliminated: the time box shows the code name instead of a time, and only there.
    await client.output({ running: false, countDown: false, fenceFaults: 999, faults: 4, time: 41 });
    await textIs(scoreboard, 'sb-time', 'ELI');
    assert.equal(await text(scoreboard, 'sb-penalty'), '–');
  });

  test('the Timekeeping page keeps its sizes at 1920 × 1080 and fits a smaller screen', async () => {
    const sizes = () =>
      timekeeping.evaluate(() => {
        // The time's label may shrink to fit the count-down cue; the penalty's keeps the full size.
        const px = (sel) => getComputedStyle(document.querySelector(sel)).fontSize;
        const fits = [...document.querySelectorAll('.tk-stat')].every((s) => s.scrollWidth <= s.clientWidth);
        return {
          value: px('.tk-value'),
          label: px('.tk-stat:nth-child(2) .tk-label'),
          onCourse: px('.tk-on-course'),
          fits,
        };
      });
    assert.deepEqual(await sizes(), { value: '160px', label: '160px', onCourse: '80px', fits: true });
    await timekeeping.setViewportSize({ width: 1280, height: 720 });
    assert.equal((await sizes()).fits, true);
    await timekeeping.setViewportSize({ width: 1920, height: 1080 });
  });

  test('the Timekeeping component also answers at hash route /timekeeping', async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.goto(`http://127.0.0.1:${httpPort}/#/timekeeping?ws=${encodeURIComponent(bridge.wsUrl)}`);
    await timekeepingUp(page);
    await client.output({ startNo: 5, rider: 'Via Route', running: false, time: 3, fenceFaults: 666 });
    await textIs(page, 'tk-rider', 'Via Route');
    assert.equal(await text(page, 'tk-time'), 'RET');
    assert.equal(await text(page, 'tk-penalty'), '–');
    await page.close();
  });

  test('panelControl switches the scoreboard between its modes; other modes are ignored', async () => {
    client.send('runningTime', { time: '14:15:07.250', ticks: 51_307_250 });
    client.send('panelControl', { mode: 'daytime' });
    await textIs(scoreboard, 'sb-daytime', '14:15:07');
    await scoreboard.screenshot({ path: screenshotPath('scoreboard-daytime-1920x1080.png') });
    assert.equal(await text(scoreboard, 'sb-status'), 'WS connected • Mode: daytime');
    client.send('panelControl', { mode: 'disco' });
    client.send('panelControl', { mode: 'blank' });
    await textIs(scoreboard, 'sb-status', 'WS connected • Mode: blank');
    assert.equal(await scoreboard.getByTestId('sb-daytime').count(), 0);
    assert.equal(await scoreboard.getByTestId('sb-time').count(), 0);
    client.send('panelControl', { mode: 'timekeeping' });
    await textIs(scoreboard, 'sb-status', 'WS connected • Mode: timekeeping');
  });

  test('a 960 × 1080 window shows the stage at half size, centred', async () => {
    await scoreboard.setViewportSize({ width: 960, height: 1080 });
    const box = await waitFor(
      async () => {
        const b = await scoreboard.getByTestId('sb-stage').boundingBox();
        return b && Math.abs(b.width - 960) < 0.5 ? b : false;
      },
      { what: 'stage scaled to half' },
    );
    assert.ok(Math.abs(box.height - 540) < 0.5, `height ${box.height}`);
    assert.ok(Math.abs(box.x) < 0.5, `x ${box.x}`);
    assert.ok(Math.abs(box.y - 270) < 0.5, `y ${box.y}`);
    await scoreboard.setViewportSize({ width: 1920, height: 1080 });
  });

  test('F or a double-click toggles full screen', async () => {
    const full = () => scoreboard.evaluate(() => document.fullscreenElement !== null);
    await scoreboard.keyboard.press('f');
    await waitFor(full, { what: 'full screen on F' });
    await scoreboard.keyboard.press('Shift+F');
    await waitFor(async () => !(await full()), { what: 'full screen off on Shift+F' });
    await scoreboard.mouse.dblclick(500, 500);
    await waitFor(full, { what: 'full screen on double-click' });
    await scoreboard.mouse.dblclick(500, 500);
    await waitFor(async () => !(await full()), { what: 'full screen off on double-click' });
  });

  test('both pages come back by themselves after the bridge is killed and restarted', async () => {
    const wsPort = bridge.wsPort;
    client.close();
    await bridge.kill();
    await textIs(scoreboard, 'sb-status', 'WS disconnected • Mode: timekeeping');
    await waitFor(async () => (await timekeeping.getByTestId('link-lost').count()) === 1, {
      what: 'timekeeping shows the link down',
    });
    assert.match(await timekeeping.getByTestId('link-lost').innerText(), /Connection lost/);

    bridge = await startDisplayBridge({ wsPort });
    client = await BusClient.open(bridge.wsUrl);
    await textIs(scoreboard, 'sb-status', 'WS connected • Mode: timekeeping');
    await timekeepingUp(timekeeping);
    await client.output({ startNo: 7, rider: 'Back Again', horse: 'Phoenix', running: false, time: 1, faults: 0 });
    await textIs(scoreboard, 'sb-rider', 'Back Again');
    await textIs(timekeeping, 'tk-rider', 'Back Again');
  });
});
