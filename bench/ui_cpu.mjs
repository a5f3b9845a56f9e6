// Main window CPU in Chromium over 30 s while runningTime arrives 100 times a second.
// Usage: node bench/ui_cpu.mjs [seconds]   (PARVOLO_BIN_DIR: folder of parvolo-bridge and tbox-sim)
// With tbox-sim the connector's own ticker runs; without it a bus client sends runningTime every 10 ms.
// FOLD_OUTPUT=1 folds the output panel first, to see what its builds cost.
import { loadavg } from 'node:os';
import { busClient, launchBrowser, openWindow, simAvailable, startBridge, startSim } from '../ui/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 30);
const sim = simAvailable ? await startSim('fds') : undefined;
const bridge = await startBridge({ alsoList: sim ? [sim.port] : [] });
const browser = await launchBrowser();
let feeder;
try {
  const { page, context } = await openWindow(browser, bridge.url);
  if (process.env.FOLD_OUTPUT) {
    await page.evaluate(() => localStorage.setItem('showExternalPanel', '0'));
    await page.reload();
    await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
  }
  const equipe = await busClient(bridge.wsUrl);
  if (sim) {
    await page.locator('#port-select').selectOption(sim.port);
    await page.locator('#connect-btn, .connect-btn').first().click();
    await page.getByTestId('serial-badge').and(page.locator('[data-up="true"]')).waitFor();
  } else {
    feeder = setInterval(() => {
      const ticks = Date.now();
      const d = new Date(ticks);
      const time = `${d.toISOString().slice(11, 23)}`;
      equipe.send({ type: 'runningTime', payload: { time, ticks } });
    }, 10);
  }
  // A rider on course, so the card's own 100 ms clock runs as well.
  equipe.send({ type: 'output', payload: { rider: 'Bench Rider', horse: 'Bench Horse', startNo: 1, running: true, time: 0 } });
  await page.waitForFunction(() => document.querySelector('[data-testid="clock-badge"]').textContent !== '—');

  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const read = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const renders = () => page.evaluate(() => document.querySelector('[data-testid="clock-badge"]').textContent);
  const before = await read();
  const firstClock = await renders();
  const startedAt = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const after = await read();
  const wall = (Date.now() - startedAt) / 1000;
  const lastClock = await renders();
  const d = (k) => (after[k] ?? 0) - (before[k] ?? 0);
  const pct = (v) => `${((100 * v) / wall).toFixed(1)} %`;
  console.log(`source of runningTime: ${sim ? 'connector ticker (tbox-sim)' : 'bus client every 10 ms'}`);
  console.log(`window: ${wall.toFixed(1)} s, clock badge ${firstClock} → ${lastClock}`);
  console.log(`task (all main-thread work): ${d('TaskDuration').toFixed(2)} s = ${pct(d('TaskDuration'))} of one core`);
  console.log(`script: ${d('ScriptDuration').toFixed(2)} s, style: ${d('RecalcStyleDuration').toFixed(2)} s, layout: ${d('LayoutDuration').toFixed(2)} s`);
  console.log(`layouts: ${d('LayoutCount')}, style recalcs: ${d('RecalcStyleCount')}`);
  console.log(`load average after: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  equipe.close();
  await context.close();
} finally {
  if (feeder) clearInterval(feeder);
  await browser.close();
  await bridge.stop();
  await sim?.stop();
}
