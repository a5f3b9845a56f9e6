// The console at 475 × 800 in each language in the middle of a round (device connected through tbox-sim,
// the competition software on the bus, a rider on course, an impulse just received), then the passages
// log: node e2e/screenshots.mjs [output folder, docs/screens by default]
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { launchBrowser, repoRoot } from './harness.mjs';
import { languages, openConsole, startScene } from './support/consoleScene.mjs';

const out = resolve(process.argv[2] ?? resolve(repoRoot, 'docs/screens'));
mkdirSync(out, { recursive: true });
const scene = await startScene();
const browser = await launchBrowser();
try {
  for (const lang of languages) {
    const window = await openConsole(browser, scene, lang);
    const { page } = window;
    // A start cell in good health and a finish cell whose battery is running down.
    await scene.sim.setCell(1, { level: 13, rssi: -58 });
    await scene.sim.setCell(3, { level: 4, rssi: -83 });
    await window.impulse(1);
    await window.impulse(3);
    await page.locator('[data-testid="cell-battery-L3_E1"][data-tone="low"]').waitFor();
    await page.screenshot({ path: resolve(out, `console-${lang}.png`) });
    if (process.env.FULL_PAGE)
      await page.screenshot({ path: resolve(out, `console-${lang}-full.png`), fullPage: true });
    await page.getByTestId('open-passages-log').click();
    await page.getByRole('dialog').getByTestId('passage-row').first().waitFor();
    await page.screenshot({ path: resolve(out, `passages-${lang}.png`) });
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await window.close();
  }
} finally {
  await browser.close();
  await scene.stop();
}
