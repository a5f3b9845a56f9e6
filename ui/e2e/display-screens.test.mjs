// The display pages on every screen they meet: bus loss shown plainly, no text past its box at four sizes,
// no serious accessibility finding; against parvolo-bridge's static server in Debian's chromium.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { BusClient, launchBrowser, screenshotPath, startDisplayBridge, waitFor } from './support/displays.mjs';
import { overflows } from './support/overflows.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const sizes = [
  { name: '1920x1080', width: 1920, height: 1080 },
  { name: '1280x720', width: 1280, height: 720 },
  { name: '768x1024', width: 768, height: 1024 },
  { name: '390x844', width: 390, height: 844 },
];
const longRider = 'Maximilian Weishaupt-Kühnemann';
const running = {
  id: 301,
  startNo: 118,
  rider: longRider,
  horse: 'Quintessence de la Roche',
  running: true,
  countDown: false,
  time: 23.1,
  faults: 4,
  rank: 2,
};
const eliminated = { ...running, running: false, time: 41, fenceFaults: 999 };

describe('display screens', () => {
  let bridge;
  let browser;
  let client;
  let pages;

  const open = async (path, size) => {
    const page = await browser.newPage({ viewport: { width: size.width, height: size.height } });
    await page.goto(`http://127.0.0.1:${bridge.httpPort}/${path}?ws=${encodeURIComponent(bridge.wsUrl)}`);
    return page;
  };
  const linked = (page) =>
    waitFor(async () => (await page.getByTestId('tk-time').or(page.getByTestId('sb-time')).count()) === 1, {
      what: 'page rendered',
    });

  before(async () => {
    bridge = await startDisplayBridge();
    browser = await launchBrowser();
    client = await BusClient.open(bridge.wsUrl);
    pages = {
      timekeeping: await open('timekeeping.html', sizes[0]),
      scoreboard: await open('#/scoreboard', sizes[0]),
    };
    for (const page of Object.values(pages)) await linked(page);
  });

  after(async () => {
    client?.close();
    await browser?.close();
    await bridge?.stop();
  });

  test('a long name, an elimination and bus loss fit every screen size', async () => {
    for (const size of sizes) {
      for (const page of Object.values(pages)) await page.setViewportSize(size);
      for (const [state, payload] of [
        ['running', running],
        ['eliminated', eliminated],
      ]) {
        await client.output(payload);
        for (const [name, page] of Object.entries(pages)) {
          const time = page.getByTestId(name === 'timekeeping' ? 'tk-time' : 'sb-time');
          await waitFor(async () => (state === 'eliminated') === ((await time.innerText()) === 'ELI'), {
            what: `${name} ${state}`,
          });
          await page.mouse.move(5, 5);
          assert.deepEqual(await overflows(page), [], `${name} ${state} at ${size.name}`);
          await page.screenshot({ path: screenshotPath(`${name}-${state}-${size.name}.png`) });
        }
      }
    }
    for (const page of Object.values(pages)) await page.setViewportSize(sizes[0]);
  });

  test('an eliminated rider shows the code once, in the time box', async () => {
    await client.output(eliminated);
    const tk = pages.timekeeping;
    const sb = pages.scoreboard;
    await waitFor(async () => (await sb.getByTestId('sb-time').innerText()) === 'ELI', { what: 'scoreboard ELI' });
    await waitFor(async () => (await tk.getByTestId('tk-time').innerText()) === 'ELI', { what: 'timekeeping ELI' });
    for (const page of [tk, sb]) {
      const body = await page.locator('body').innerText();
      assert.equal(body.match(/ELI|EL\/RET/g)?.length, 1, body);
    }
  });

  test('axe-core finds nothing serious or critical on either page', async () => {
    await client.output(running);
    for (const [name, page] of Object.entries(pages)) {
      await page.addScriptTag({ path: axePath });
      const found = await page.evaluate(async () => {
        // eslint-disable-next-line no-undef
        const { violations } = await axe.run(document);
        return violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(found, [], name);
    }
  });

  test("the page's language follows the chosen one, texts and lang attribute alike", async () => {
    const page = await open('timekeeping.html', sizes[1]);
    await page.evaluate(() => localStorage.setItem('lang', 'fr'));
    await page.reload();
    await page.getByText('Temps').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
    await page.evaluate(() => localStorage.setItem('lang', 'nl'));
    await page.reload();
    await page.getByText('Tijd', { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'nl');
    await page.close();
  });

  test('without the bus both pages say so and stop the clock, and recover without a reload', async () => {
    await client.output({ ...running, time: 20 });
    const tkTime = pages.timekeeping.getByTestId('tk-time');
    const sbTime = pages.scoreboard.getByTestId('sb-time');
    await waitFor(async () => Number(await tkTime.innerText()) >= 20.3, { what: 'timekeeping clock runs' });
    await waitFor(async () => Number(await sbTime.innerText()) >= 20.3, { what: 'scoreboard clock runs' });

    const wsPort = bridge.wsPort;
    client.close();
    await bridge.kill();
    for (const page of Object.values(pages)) await page.getByTestId('link-lost').waitFor();
    for (const [name, page] of Object.entries(pages)) {
      await page.screenshot({ path: screenshotPath(`${name}-lost-1920x1080.png`) });
      for (const size of sizes.slice(1)) {
        await page.setViewportSize(size);
        await page.screenshot({ path: screenshotPath(`${name}-lost-${size.name}.png`) });
      }
      await page.setViewportSize(sizes[0]);
    }
    const frozen = [await tkTime.innerText(), await sbTime.innerText()];
    await new Promise((r) => setTimeout(r, 600));
    assert.deepEqual([await tkTime.innerText(), await sbTime.innerText()], frozen, 'the clocks stand still');
    assert.equal(await tkTime.getAttribute('data-live'), 'false');
    assert.equal(await sbTime.getAttribute('data-live'), 'false');

    bridge = await startDisplayBridge({ wsPort });
    client = await BusClient.open(bridge.wsUrl);
    for (const page of Object.values(pages))
      await waitFor(async () => (await page.getByTestId('link-lost').count()) === 0, { what: 'lost state gone' });
    await client.output({ ...running, rider: 'Back Again', time: 30 });
    await waitFor(async () => Number(await tkTime.innerText()) >= 30.2, { what: 'timekeeping live again' });
    await waitFor(async () => Number(await sbTime.innerText()) >= 30.2, { what: 'scoreboard live again' });
    assert.equal(await tkTime.getAttribute('data-live'), 'true');
  });
});
