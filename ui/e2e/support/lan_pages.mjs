// Run inside a private network namespace (see lan-pages.test.mjs): this computer gets the network
// address 10.77.0.2 on an interface of its own; the bridge runs its bus on the real port 21000.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launchBrowser, openWindow, startBridge } from '../harness.mjs';
import { BusClient, waitFor } from './displays.mjs';

const lan = '10.77.0.2';
for (const args of [
  ['link', 'set', 'lo', 'up'],
  ['link', 'add', 'lan0', 'type', 'bridge'],
  ['addr', 'add', `${lan}/24`, 'dev', 'lan0'],
  ['link', 'set', 'lan0', 'up'],
]) {
  execFileSync('ip', args);
}

const bridge = await startBridge({ wsPort: 21000 });
const browser = await launchBrowser();
let failed = false;
try {
  const server = await bridge.invoke('page_server_addresses');
  assert.equal(server.lanReachable, true);
  assert.deepEqual(server.addresses, [lan]);
  const pageUrl = `http://${lan}:${server.port}/timekeeping.html`;

  // The output panel shows that address, with its QR code.
  const { page } = await openWindow(browser, bridge.url, { locale: 'en-US' });
  await page.selectOption('#output-type', 'LED Scoreboard');
  const list = page.getByTestId('page-addresses');
  await list.getByText(pageUrl, { exact: true }).waitFor();
  await list.getByRole('button', { name: 'QR' }).click();
  await list.getByRole('img', { name: `QR code of ${pageUrl}` }).waitFor();

  // A judges' PC opens it by that address: the page takes its bus from the same host.
  const judges = await browser.newPage();
  const sockets = [];
  judges.on('websocket', (ws) => sockets.push(ws.url()));
  await judges.goto(pageUrl);
  const equipe = await BusClient.open(`ws://${lan}:21000/`);
  await waitFor(
    async () => {
      await equipe.output({ startNo: 9, rider: 'Rider On The Network', horse: 'Lan', running: false, time: 1 });
      return (await judges.getByText('Rider On The Network').count()) > 0;
    },
    { what: 'the page on the network address shows the rider' },
  );
  assert.ok(
    sockets.some((u) => u.startsWith(`ws://${lan}:21000`)),
    `bus of the serving host: ${sockets}`,
  );
  equipe.close();
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  await bridge.stop();
}
process.exit(failed ? 1 : 0);
