// Takes the main window at 475 × 800 in each language, connected to a simulated T-Box with a rider
// on course, and the passages log: node e2e/screenshots.mjs [output folder]
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { busClient, launchBrowser, openWindow, startBridge, startSim } from './harness.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });
const sim = await startSim('fds');
const bridge = await startBridge({ alsoList: [sim.port] });
const browser = await launchBrowser();
try {
  for (const lang of ['fr', 'en', 'nl']) {
    const { page, context } = await openWindow(browser, bridge.url);
    await page.evaluate((l) => localStorage.setItem('lang', l), lang);
    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
    await page.locator('#port-select').selectOption(sim.port);
    await page.locator('.connect-btn').click();
    await page.locator('[data-testid="device-health"][data-key="live"]').waitFor({ timeout: 10_000 });
    const equipe = await busClient(bridge.wsUrl);
    equipe.send({
      type: 'output',
      payload: {
        id: 1204,
        competitionId: 12,
        startNo: 23,
        rider: 'Marie Dubois',
        horse: 'Quartz du Bois',
        rank: 2,
        running: true,
        time: 41.2,
        faults: 4,
      },
    });
    sim.send('impulse 3');
    await page.getByText('Marie Dubois').first().waitFor();
    await page.waitForTimeout(400); // let the lamp go dark before the picture
    await page.screenshot({ path: resolve(out, `main-${lang}.png`) });
    if (process.env.FULL_PAGE) await page.screenshot({ path: resolve(out, `main-${lang}-full.png`), fullPage: true });
    await page.locator('.app-bar').getByRole('button').nth(1).click();
    await page.getByTestId('passage-row').first().waitFor();
    await page.screenshot({ path: resolve(out, `passages-${lang}.png`) });
    await page.keyboard.press('Escape');
    await page.locator('.connect-btn').click();
    await page.locator('[data-testid="device-health"][data-key="off"]').waitFor();
    equipe.close();
    await context.close();
  }
} finally {
  await browser.close();
  await bridge.stop();
  await sim.stop();
}
