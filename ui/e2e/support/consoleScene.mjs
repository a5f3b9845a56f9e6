// The console as a timekeeper sees it in the middle of a round: the timing device connected through
// tbox-sim, a bus client playing the competition software (no Origin, sends the rider), a rider on
// course and an impulse just received. Shared by the screenshots and the accessibility suite.
import { openWindow, startBridge, startSim } from '../harness.mjs';
import { BusClient, waitFor } from './displays.mjs';

export const languages = ['fr', 'en', 'nl'];

export const riderOnCourse = {
  id: 1204,
  competitionId: 12,
  startNo: 23,
  rider: 'Marie Dubois',
  horse: 'Quartz du Bois',
  rank: 2,
  running: true,
  time: 41.2,
  faults: 4,
};

/** The bridge, the simulated device and the competition software; `stop` ends all three. */
export async function startScene() {
  const sim = await startSim('fds');
  const bridge = await startBridge({ alsoList: [sim.port] });
  const equipe = await BusClient.open(bridge.wsUrl);
  return {
    sim,
    bridge,
    equipe,
    async stop() {
      equipe.close();
      await bridge.stop();
      await sim.stop();
    },
  };
}

/**
 * The main window at 475 × 800 in `lang`, connected to the simulator, with the rider on course.
 * Animations are off, so that a picture or a contrast check never lands in the middle of a fade.
 */
export async function openConsole(browser, scene, lang) {
  const { page, context, errors } = await openWindow(browser, scene.bridge.url);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate((l) => localStorage.setItem('lang', l), lang);
  await page.reload();
  await page.getByTestId('ws-badge').and(page.locator('[data-up="true"]')).waitFor();
  await page.locator('#port-select').selectOption(scene.sim.port);
  await page.getByTestId('connection-card').locator('.connect-btn').click();
  await page.locator('[data-testid="device-health"][data-key="live"]').waitFor({ timeout: 10_000 });
  await scene.equipe.output(riderOnCourse);
  await page.getByTestId('rider-name').getByText(riderOnCourse.rider).waitFor();
  return {
    page,
    context,
    errors,
    /** An impulse from the cell on `channel`, once the competition software has it from the bus. */
    async impulse(channel = 3) {
      const seen = scene.equipe.messages.length;
      scene.sim.send(`impulse ${channel}`);
      await waitFor(() => scene.equipe.messages.slice(seen).some((m) => m.type === 'pulse'), { what: 'the pulse' });
      // The window had it too: let it paint.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    },
    /** Closes the window and leaves the device free for the next one, whatever state it was left in. */
    async close() {
      await context.close();
      await scene.bridge.invoke('stop_connector');
    },
  };
}
