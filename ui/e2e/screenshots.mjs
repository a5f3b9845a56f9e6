// Takes the main window at 475 × 800 in each language: node e2e/screenshots.mjs [output folder]
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { busClient, launchBrowser, openWindow, startBridge } from './harness.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });
const bridge = await startBridge({ alsoList: ['/dev/ttyUSB0'] });
const browser = await launchBrowser();
try {
  for (const lang of ['fr', 'en', 'nl']) {
    const { page, context } = await openWindow(browser, bridge.url);
    await page.evaluate((l) => localStorage.setItem('lang', l), lang);
    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
    const equipe = await busClient(bridge.wsUrl);
    equipe.send({
      type: 'output',
      payload: {
        id: 1204,
        startNo: 23,
        rider: 'Marie Dubois',
        horse: 'Quartz du Bois',
        rank: 2,
        running: false,
        time: 63.42,
        faults: 4,
      },
    });
    equipe.send({ type: 'runningTime', payload: { time: '14:32:07.250', ticks: Date.now() } });
    equipe.send({ type: 'pulse', payload: { timeTicks: Date.now(), node: '1' } });
    await page.getByText('Marie Dubois').waitFor();
    await page.locator('#port-select').selectOption({ index: 1 });
    await page.waitForTimeout(300); // let the lamp go dark before the picture
    await page.screenshot({ path: resolve(out, `main-${lang}.png`) });
    if (process.env.FULL_PAGE) await page.screenshot({ path: resolve(out, `main-${lang}-full.png`), fullPage: true });
    equipe.close();
    await context.close();
  }
} finally {
  await browser.close();
  await bridge.stop();
}
