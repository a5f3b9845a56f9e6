// Connecting to a simulated T-Box: the set-up frames that reach it, the DTR fallback and a lit lamp.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  sharedBrowser,
  openWindow,
  resources,
  simAvailable,
  startBridge,
  startSim,
  lampFlashed,
  recordLamp,
} from './harness.mjs';

const browser = sharedBrowser();

/** Frames as the page builds them, in order: sequence numbers start at 1 on a fresh page. */
const syncPrefix = (seq) => `10 02 ${seq} 00 0A 00`;
const expected = {
  usb_alge: ['10 02 01 00 02 3C 00 03 10 03 C5 42', '10 02 02 00 02 3D 01 10 03 8B 42', syncPrefix('03')],
  usb_thcom08: ['10 02 01 00 02 3C 00 02 10 03 C4 41', '10 02 02 00 02 3D 01 10 03 8B 42', syncPrefix('03')],
  usb_fds_binary: [
    '10 02 01 00 02 3C 00 01 10 03 C3 40',
    '10 02 02 00 02 3D 02 10 03 8C 43',
    '10 02 03 00 02 29 01 02 00 00 00 00 00 00 10 03 BF 31',
    '10 02 04 00 02 2B 03 04 05 06 07 08 00 00 10 03 6B 52',
    '10 02 05 00 03 29 10 03 43 31',
    '10 02 06 00 03 2B 10 03 49 34',
    syncPrefix('07'),
    ...[0, 1, 2, 3, 4, 5].map(
      (n) =>
        `10 02 0${n} 02 03 10 10 0${n} 10 03 ${(0x5c + n).toString(16).toUpperCase()} ${(0x23 + n).toString(16).toUpperCase()}`,
    ),
  ],
};
const simProtocol = { usb_alge: 'alge', usb_thcom08: 'thcom08', usb_fds_binary: 'fds' };

/** Each expected frame appears in the received list, in order (the device may receive others between). */
function assertInOrder(received, frames) {
  let at = 0;
  for (const frame of frames) {
    const i = received.findIndex((r, k) => k >= at && r.startsWith(frame));
    assert.ok(i >= 0, `frame ${frame} missing after position ${at} in:\n${received.join('\n')}`);
    at = i + 1;
  }
}

async function connect(page, simPort, protocol) {
  await page.locator('#port-select').selectOption(simPort);
  await page.locator('#protocol-select').selectOption(protocol);
  await page.getByTestId('connection-card').getByRole('button', { name: 'Connecter', exact: true }).click();
  await page.getByTestId('serial-badge').and(page.locator('[data-up="true"]')).waitFor();
}

describe('connecting to the device', { skip: !simAvailable && 'tbox-sim is not built', timeout: 600_000 }, () => {
  for (const protocol of ['usb_fds_binary', 'usb_thcom08', 'usb_alge']) {
    it(`sends the ${protocol} set-up frames in order`, { timeout: 60_000 }, async (t) => {
      const use = resources(t);
      // Start the simulator in another protocol, so the set-up must switch it.
      const sim = use(await startSim(protocol === 'usb_alge' ? 'fds' : 'alge'));
      const bridge = use(await startBridge({ alsoList: [sim.port] }));
      const { page, context } = await openWindow(browser(), bridge.url);
      use(context, () => context.close());
      await connect(page, sim.port, protocol);
      const frames = expected[protocol];
      await sim.out.waitFor((l) => l.toUpperCase().startsWith(`RX ${frames.at(-1)}`), {
        what: 'the last set-up frame',
      });
      assertInOrder(sim.received(), frames);
      await sim.out.waitFor(new RegExp(`^protocol ${simProtocol[protocol]}`), { what: 'the protocol switch' });
    });
  }

  it('a failed DTR request turns the DTR switch off and goes on without it', { timeout: 60_000 }, async (t) => {
    const use = resources(t);
    const sim = use(await startSim('fds'));
    const bridge = use(await startBridge({ alsoList: [sim.port] }));
    const { page, context } = await openWindow(browser(), bridge.url);
    use(context, () => context.close());
    await page.getByRole('button', { name: 'Dbg' }).click();
    await page.locator('#dtr-on-connect').check();
    await connect(page, sim.port, 'usb_alge');
    const journal = page.getByTestId('journal');
    await journal.getByText('⚠️ DTR non supporté — poursuite SANS DTR').waitFor();
    await journal.getByText('✅ ALGE: CDC + tick=100ms + synchro envoyés.').waitFor();
    // Connected, the protocol panel folded away: open it to read the switch.
    await page.getByTestId('connection-card').getByRole('button', { name: 'Configurer' }).click();
    assert.equal(await page.locator('#dtr-on-connect').isChecked(), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('dtrOnConnect')), '0');
    await page.getByTestId('connection-card').getByRole('button', { name: 'Déconnecter' }).click();
    await journal.getByText('🔌 Port série fermé.').waitFor();
  });

  it('an impulse lights the mapped lamp, which goes dark again', { timeout: 60_000 }, async (t) => {
    const use = resources(t);
    const sim = use(await startSim('fds'));
    const bridge = use(await startBridge({ alsoList: [sim.port] }));
    const { page, context } = await openWindow(browser(), bridge.url);
    use(context, () => context.close());
    await connect(page, sim.port, 'usb_fds_binary');
    const lamp = page.getByTestId('lamp-L3_E1');
    assert.equal(await lamp.getAttribute('data-lit'), 'false');
    // Channel 3 feeds line 1 in the default mapping. Record every change of the lamp
    // before the impulse, since it stays lit for 600 ms only.
    await recordLamp(page, 'lamp-L3_E1');
    sim.send('impulse 3');
    await lampFlashed(page);
    assert.match(await page.getByTestId('lamp-ts-L3_E1').innerText(), /^\d\d:\d\d:\d\d\.\d{3}$/);
    assert.equal(await page.getByTestId('lamp-L1_A').getAttribute('data-lit'), 'false');
  });
});
