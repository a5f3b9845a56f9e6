// Every alert the window raises, through the models as the window wires them: a repeat counts up on one
// alert, what resolves the failure closes it, and what resolves another failure leaves it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../../lib/invoke';
import { WindowModel } from './windowModel';

type Step = (r: Rig) => Promise<void> | void;

interface Rig {
  w: WindowModel;
  /** Commands that fail until taken out again. */
  fail: Set<string>;
  health: { state: 'stopped' | 'connected' };
  sockets: { onopen: () => void }[];
  riders: number;
}

function rig(): Rig {
  const fail = new Set<string>();
  const health: Rig['health'] = { state: 'stopped' };
  const answers: Record<string, () => unknown> = {
    device_health: () => ({
      state: health.state,
      path: '/dev/ttyUSB0',
      lastBytesMsAgo: 5,
      openMsAgo: 10,
      frames: 1,
      pulses: 0,
      lastError: null,
    }),
    list_serial_ports: () => ['/dev/ttyUSB0 · FT232R (usb-FTDI_A10K-if00)'],
    start_connector: () => (health.state = 'connected'),
    stop_connector: () => (health.state = 'stopped'),
    page_server_addresses: () => ({ port: 8080, lanReachable: true, addresses: ['10.0.0.2'] }),
  };
  const call = (async (name: string) => {
    if (fail.has(name)) throw `${name}: Input/output error`;
    return answers[name]?.() ?? null;
  }) as Invoke;
  const sockets: Rig['sockets'] = [];
  const makeSocket = () => {
    const s = { close: () => undefined, readyState: 3 } as unknown as { onopen: () => void };
    sockets.push(s);
    return s as unknown as WebSocket;
  };
  const w = new WindowModel({ call, makeSocket, busUrl: async () => 'ws://test' });
  w.connection.setProtocol({ apply_on_connect: false });
  return { w, fail, health, sockets, riders: 0 };
}

const failing =
  (command: string, step: Step): Step =>
  async (r) => {
    r.fail.add(command);
    await step(r);
    r.fail.delete(command);
  };

const connect: Step = async ({ w }) => {
  await w.connection.refreshPorts();
  w.connection.selectPort('ttyUSB0');
  await w.connection.connect();
};
const disconnect: Step = ({ w }) => w.connection.disconnect();
const listPorts: Step = ({ w }) => w.connection.refreshPorts();
const pollHealth: Step = ({ w }) => w.connection.pollHealth();
const applyNow: Step = ({ w }) => w.connection.applyNow();
const saveMapping: Step = async ({ w }) => {
  w.lineConfig.saveMapping([{ source: '1', mapped: 'A' }]);
  await vi.advanceTimersByTimeAsync(0);
};
const openLog: Step = async ({ w }) => {
  await w.passages.openLog();
  w.passages.closeLog();
};
const clearLog: Step = ({ w }) => w.passages.clearLog();
const clearOutages: Step = ({ w }) => w.outages.clear();
const loadPageServer: Step = ({ w }) => w.outputPanel.loadPageServer();
/** A new rider on the bus: a connected panel is written. */
const riderChange: Step = async (r) => {
  r.riders++;
  const msg = { type: 'output', payload: { startNo: r.riders, rider: `Rider ${r.riders}`, running: false } };
  r.w.receive(JSON.stringify(msg), msg);
  await vi.advanceTimersByTimeAsync(0);
};
const panelConnect: Step = async (r) => {
  r.w.outputPanel.setPort('/dev/pts/9');
  r.w.outputPanel.connect();
  await riderChange(r);
};
const panelDisconnect: Step = async ({ w }) => {
  w.outputPanel.disconnect();
  await vi.advanceTimersByTimeAsync(0);
};
const busOpens: Step = async (r) => {
  r.w.start();
  await vi.advanceTimersByTimeAsync(0);
  r.sockets.at(-1)!.onopen();
};
const testImpulse: Step = ({ w }) => w.sendTestImpulse('1');
const deviceLive: Step = async (r) => {
  r.health.state = 'connected';
  await pollHealth(r);
};
const connectorGone: Step = async (r) => {
  await deviceLive(r);
  r.health.state = 'stopped';
  await pollHealth(r);
};
const withDtr =
  (step: Step): Step =>
  async (r) => {
    r.w.connection.setDtrOnConnect(true);
    await step(r);
  };
const withSetup =
  (step: Step): Step =>
  async (r) => {
    r.w.connection.setProtocol({ apply_on_connect: true, protocol: 'usb_alge' });
    await step(r);
    r.w.connection.setProtocol({ apply_on_connect: false });
  };
const rememberedPortMissing: Step = async (r) => {
  localStorage.setItem('lastPort', JSON.stringify({ name: 'ttyUSB7', link: 'usb-gone', typed: false }));
  r.w.connection.setConnectAtStart(true);
  await r.w.connection.connectRemembered();
};
const connected =
  (step: Step): Step =>
  async (r) => {
    await connect(r);
    await step(r);
  };

const then =
  (...steps: Step[]): Step =>
  async (r) => {
    for (const step of steps) await step(r);
  };

/**
 * key, what raises it, what resolves it, what resolves another failure only, and the count after raising
 * twice: 2 where the failure repeats as it stands, 1 where raising it again goes through what resolves it
 * (a connection lost twice was back in between) or where it is told once per run of failures.
 */
const lifetimes: [string, Step, Step, Step, 1 | 2][] = [
  ['connectFailed', failing('start_connector', connect), connect, listPorts, 2],
  ['connectFailed', failing('start_connector', connect), deviceLive, listPorts, 2],
  ['portsFailed', failing('list_serial_ports', listPorts), listPorts, applyNow, 2],
  ['portMissing', rememberedPortMissing, connect, listPorts, 2],
  ['connectorGone', connectorGone, connect, listPorts, 1],
  ['connectorGone', connectorGone, deviceLive, listPorts, 1],
  ['disconnectFailed', connected(failing('stop_connector', disconnect)), disconnect, listPorts, 2],
  ['dtrFailed', withDtr(failing('serial_set_signal', connect)), disconnect, listPorts, 1],
  ['setupFailed', withSetup(failing('serial_write_bytes', connect)), applyNow, listPorts, 1],
  ['applyFailed', failing('serial_write_bytes', applyNow), applyNow, listPorts, 2],
  ['mappingFailed', failing('set_mapping', saveMapping), saveMapping, listPorts, 2],
  ['passagesLogFailed', failing('get_event_log', openLog), openLog, clearLog, 2],
  ['clearFailed', failing('clear_event_log', clearLog), clearLog, openLog, 2],
  ['outagesClearFailed', failing('clear_outage_history', clearOutages), clearOutages, clearLog, 2],
  ['serveFailed', failing('page_server_addresses', loadPageServer), loadPageServer, listPorts, 2],
  ['panelWriteFailed', failing('panel_write_frames', panelConnect), riderChange, listPorts, 1],
  [
    'panelBlankFailed',
    then(panelConnect, failing('panel_write_frames', panelDisconnect)),
    panelConnect,
    riderChange,
    1,
  ],
  ['testNoBus', testImpulse, busOpens, listPorts, 2],
];

describe('alert lifetime', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it.each(lifetimes)(
    '%s: raised, raised again, left by another resolution, closed by its own',
    async (key, raise, resolve, unrelated, repeated) => {
      const r = rig();
      const shown = () => r.w.alerts.store.get().alerts.filter((a) => a.key === key);
      await raise(r);
      expect(shown()).toMatchObject([{ count: 1 }]);
      await raise(r);
      expect(shown()).toMatchObject([{ count: repeated }]);
      await unrelated(r);
      expect(shown()).toHaveLength(1);
      await resolve(r);
      expect(shown()).toEqual([]);
    },
  );
});
