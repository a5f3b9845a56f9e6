import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultMapping } from '../../lib/lines';
import { backEnd } from '../../test/backEnd';
import { infoLifetimeMs } from '../../features/alerts/alertsModel';
import { linkGraceMs } from '../../hooks/useLinkLost';
import { WindowModel } from './windowModel';

const send = (c: WindowModel, msg: object) => c.receive(JSON.stringify(msg), msg);
const pulse = (node: string, timeTicks = Date.UTC(2025, 0, 1, 10, 0, 0, 5)) => ({
  type: 'pulse',
  payload: { timeTicks, node, resends: '1', batteryLevel: '5', RSSI: '79' },
});

describe('main window model', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('lights a lamp and keeps it lit until 600 ms after the last of two pulses', () => {
    const c = new WindowModel({ call: backEnd().call });
    send(c, pulse(' a '));
    expect(c.reflector.store.get().lamps.L1_A).toEqual({ ts: '10:00:00.005', led: true, src: 'A', mapped: 'A' });
    vi.advanceTimersByTime(400);
    send(c, pulse('A'));
    vi.advanceTimersByTime(599);
    expect(c.reflector.store.get().lamps.L1_A.led).toBe(true);
    vi.advanceTimersByTime(1);
    expect(c.reflector.store.get().lamps.L1_A.led).toBe(false);
    expect(c.reflector.store.get().lamps.L1_A.ts).toBe('10:00:00.005');
  });

  it.each([
    ['a node outside the lines', pulse('C3')],
    ['a pulse without a number timeTicks', { type: 'pulse', payload: { timeTicks: '1', node: 'A' } }],
    ['a payload that is not an object', { type: 'pulse', payload: [] }],
  ])('lights nothing for %s', (_name, msg) => {
    const c = new WindowModel({ call: backEnd().call });
    send(c, msg);
    expect(Object.values(c.reflector.store.get().lamps).every((l) => !l.led)).toBe(true);
  });

  it('journals raw, serial and cmd messages only in debug, and keeps the newest 500 entries', () => {
    const c = new WindowModel({ call: backEnd().call });
    send(c, { type: 'serial', payload: { len: 2, ascii: 'ok', hex: '6F 6B' } });
    expect(c.journal.store.get().journal).toEqual([]);
    c.journal.toggleDebug();
    send(c, { type: 'serial', payload: { len: 2, ascii: 'ok', hex: '6F 6B' } });
    send(c, { type: 'cmd', payload: { cmd: 'trigger', node: 2 } });
    c.receive('not json', undefined);
    expect(c.journal.store.get().journal).toEqual([
      'not json',
      'CMD trigger node=2',
      'SERIAL (2 B)\nASCII: ok\nHEX:   6F 6B',
    ]);
    for (let i = 0; i < 501; i++) c.journal.add(`entry ${i}`);
    const journal = c.journal.store.get().journal;
    expect(journal).toHaveLength(500);
    expect(journal[0]).toBe('entry 500');
    expect(journal[499]).toBe('entry 1');
  });

  it('discards a stored mapping that is not JSON and sends the default at start', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem('lineMapping', 'not json');
    const b = backEnd({ list_serial_ports: () => ['/dev/pts/3'] });
    const c = new WindowModel({ call: b.call, busUrl: () => new Promise(() => {}) });
    c.start();
    // The device health is asked twice a second for the page's life: run the start-up, not for ever.
    await vi.advanceTimersByTimeAsync(1000);
    expect(localStorage.getItem('lineMapping')).toBeNull();
    const names = b.calls.map((x) => x[0]);
    const polled = ['device_health', 'outage_history', 'bus_clients'];
    expect(names.filter((n) => !polled.includes(n))).toEqual(['serve_start', 'set_mapping', 'list_serial_ports']);
    expect(names.filter((n) => n === 'device_health').length).toBeGreaterThanOrEqual(2);
    expect(names.filter((n) => n === 'bus_clients').length).toBeGreaterThanOrEqual(2);
    expect(b.calls[1][1]).toEqual({ entries: defaultMapping });
    expect(c.connection.store.get().ports).toEqual(['/dev/pts/3']);
  });

  it('reconnects to the bus by itself and hands the saved mapping to a back end that came back', async () => {
    const sockets: Record<string, () => void>[] = [];
    const makeSocket = () => {
      const s: Record<string, unknown> = { close: () => undefined, readyState: 3 };
      sockets.push(s as never);
      return s as unknown as WebSocket;
    };
    localStorage.setItem('lineMapping', JSON.stringify([{ source: '7', mapped: 'B' }]));
    const b = backEnd();
    const c = new WindowModel({ call: b.call, busUrl: async () => 'ws://test', makeSocket });
    c.start();
    await vi.advanceTimersByTimeAsync(0);
    sockets[0].onopen();
    expect(c.store.get().wsOpen).toBe(true);
    sockets[0].onclose();
    expect(c.store.get().wsOpen).toBe(false);
    await vi.advanceTimersByTimeAsync(500);
    expect(sockets).toHaveLength(2);
    const mappingsSent = () => b.calls.filter((x) => x[0] === 'set_mapping').length;
    expect(mappingsSent()).toBe(1);
    sockets[1].onopen();
    expect(c.store.get().wsOpen).toBe(true);
    expect(mappingsSent()).toBe(2);
    expect(b.calls.filter((x) => x[0] === 'set_mapping').at(-1)![1]).toEqual({
      entries: [{ source: '7', mapped: 'B' }],
    });
    expect(c.journal.store.get().journal.slice(0, 3)).toEqual(['🔌 WS connecté', '🔌 WS fermé', '🔌 WS connecté']);
  });

  it('folding the output card keeps the panel connected and fed with the rider', () => {
    const b = backEnd();
    const c = new WindowModel({ call: b.call });
    c.outputPanel.setPort('/dev/pts/9');
    c.outputPanel.connect();
    c.toggleExternalPanel();
    expect(c.store.get().showExternalPanel).toBe(false);
    send(c, { type: 'output', payload: { startNo: 7, rider: 'Anna', time: 12.5, running: false } });
    const writes = b.calls.filter((x) => x[0] === 'panel_write_frames').map((x) => String(x[1].data));
    expect(writes.at(-1)).toContain('\x026 Anna\n');
    expect(c.outputPanel.store.get()).toMatchObject({ connected: true, port: '/dev/pts/9', type: 'FDS MLED' });
  });

  it('a connect folds the set-up panels for the session without changing the stored choices', async () => {
    const b = backEnd({ start_connector: () => null });
    const c = new WindowModel({ call: b.call });
    c.connection.setProtocol({ apply_on_connect: false });
    c.connection.selectPort('COM3');
    expect(c.store.get().showExternalPanel).toBe(true);
    await c.connection.connect();
    expect(c.store.get().showExternalPanel).toBe(false);
    expect(c.connection.store.get().showProtocolPanel).toBe(false);
    expect(localStorage.getItem('showExternalPanel')).toBeNull();
    expect(localStorage.getItem('showProtocolPanel')).toBeNull();
  });

  it('a test impulse goes out as the bus trigger of that line; without a bus it says so', async () => {
    const sent: string[] = [];
    const sockets: Record<string, unknown>[] = [];
    const makeSocket = () => {
      const s: Record<string, unknown> = { close: () => undefined, readyState: 1, send: (t: string) => sent.push(t) };
      sockets.push(s);
      return s as unknown as WebSocket;
    };
    const c = new WindowModel({ call: backEnd().call, busUrl: async () => 'ws://test', makeSocket });
    c.sendTestImpulse('1');
    expect(c.alerts.store.get().alerts.map((a) => a.key)).toEqual(['testNoBus']);
    c.start();
    await vi.advanceTimersByTimeAsync(0);
    (sockets[0].onopen as () => void)();
    c.sendTestImpulse('1');
    expect(sent).toEqual(['{"type":"cmd","payload":{"cmd":"trigger","node":"1"}}']);
  });

  it('the device warnings stay until dismissed or until their cause is gone, and do not time out', async () => {
    const state = { now: 'connected' };
    const status = () => ({
      state: state.now,
      path: state.now === 'stopped' ? null : '/dev/ttyUSB0',
      lastBytesMsAgo: null,
      openMsAgo: 100,
      frames: 0,
      pulses: 0,
      lastError: null,
    });
    let dtrWorks = false;
    const b = backEnd({
      device_health: status,
      start_connector: () => {
        state.now = 'connected';
        return null;
      },
      stop_connector: () => {
        state.now = 'stopped';
        return null;
      },
      serial_set_signal: () => (dtrWorks ? null : Promise.reject('Inappropriate ioctl for device')),
      list_serial_ports: () => ['/dev/ttyUSB0'],
    });
    const c = new WindowModel({ call: b.call });
    const shown = () => c.alerts.store.get().alerts.map((a) => a.key);
    const longAfter = () => vi.advanceTimersByTimeAsync(100 * infoLifetimeMs);

    await c.connection.pollHealth();
    state.now = 'stopped';
    await c.connection.pollHealth();
    await longAfter();
    expect(shown()).toEqual(['connectorGone']);
    state.now = 'connected';
    await c.connection.pollHealth();
    expect(shown()).toEqual([]);

    // The next connection's own warning.
    await c.connection.disconnect();
    c.connection.setProtocol({ apply_on_connect: false });
    c.connection.setDtrOnConnect(true);
    c.connection.selectPort('ttyUSB0');
    await c.connection.connect();
    expect(shown()).toEqual(['dtrFailed']);
    await longAfter();
    expect(shown()).toEqual(['dtrFailed']);
    c.alerts.dismiss(c.alerts.store.get().alerts[0].id);
    expect(shown()).toEqual([]);

    // Raised again, then a connection that takes DTR.
    await c.connection.disconnect();
    c.connection.setDtrOnConnect(true);
    await c.connection.connect();
    await longAfter();
    expect(shown()).toEqual(['dtrFailed']);
    dtrWorks = true;
    await c.connection.disconnect();
    c.connection.setDtrOnConnect(true);
    await c.connection.connect();
    expect(shown()).toEqual([]);
  });

  it('starts with the default preferences and keeps choices for the page when web storage throws', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const refuse = () => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    };
    const storage = {
      length: 0,
      clear: refuse,
      getItem: refuse,
      key: refuse,
      removeItem: refuse,
      setItem: refuse,
    } as Storage;
    const b = backEnd();
    const c = new WindowModel({ call: b.call, storage, busUrl: () => new Promise(() => {}) });
    c.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(c.store.get().showExternalPanel).toBe(true);
    expect(c.connection.store.get()).toMatchObject({ dtrOnConnect: false, showProtocolPanel: true, otherPort: '' });
    expect(c.connection.store.get().protocol.protocol).toBe('usb_fds_binary');
    expect(b.calls.find((x) => x[0] === 'set_mapping')![1]).toEqual({ entries: defaultMapping });

    c.lineConfig.saveMapping([{ source: '1', mapped: 'B' }]);
    expect(c.lineConfig.store.get().mapping).toEqual([{ source: '1', mapped: 'B' }]);
    expect(b.calls.at(-1)).toEqual(['set_mapping', { entries: [{ source: '1', mapped: 'B' }] }]);
    c.toggleExternalPanel();
    expect(c.store.get().showExternalPanel).toBe(false);
    c.connection.setDtrOnConnect(true);
    c.connection.setProtocol({ apply_on_connect: false });
    c.connection.selectPort('COM3');
    await c.connection.connect();
    expect(b.calls.find((x) => x[0] === 'start_connector')![1]).toEqual({ port: 'COM3', dtrOnConnect: true });
  });

  it('starts when the browser refuses the page its web storage altogether', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const blocked = vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    });
    try {
      const b = backEnd();
      const c = new WindowModel({ call: b.call, busUrl: () => new Promise(() => {}) });
      c.start();
      await vi.advanceTimersByTimeAsync(0);
      expect(c.connection.store.get().dtrOnConnect).toBe(false);
      expect(b.calls.find((x) => x[0] === 'set_mapping')![1]).toEqual({ entries: defaultMapping });
    } finally {
      blocked.mockRestore();
    }
  });

  it('a closed bus stops the rider clock and forgets the running time', () => {
    const c = new WindowModel({ call: backEnd().call });
    send(c, { type: 'runningTime', payload: { time: '10:00:00.000', ticks: 36_000_000 } });
    send(c, { type: 'output', payload: { running: true, time: 5 } });
    expect(vi.getTimerCount()).toBe(1);
    (c as unknown as { onLink(e: string): void }).onLink('close');
    // Left: the grace before the lost link shows as an outage; the rider clock's timer is gone.
    vi.advanceTimersByTime(linkGraceMs);
    expect(vi.getTimerCount()).toBe(0);
    expect(c.outages.store.get().linkDownSinceMs).not.toBeNull();
    expect(c.clock.get().runningTime).toBeNull();
    expect(c.journal.store.get().journal[0]).toBe('🔌 WS fermé');
  });

  it('sounds the outage call once when the lost bus link becomes an outage', () => {
    const c = new WindowModel({ call: backEnd().call });
    const outage = vi.fn();
    c.sounds.outage = outage;
    (c as unknown as { onLink(e: string): void }).onLink('close');
    vi.advanceTimersByTime(linkGraceMs - 1);
    expect(outage).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(5000);
    expect(outage).toHaveBeenCalledTimes(1);
  });
});
