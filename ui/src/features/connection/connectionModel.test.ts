import { describe, expect, it } from 'vitest';
import type { Invoke } from '../../lib/invoke';
import { pushJournal } from '../../lib/journal';
import { backEnd } from '../../test/backEnd';
import { ConnectionModel } from './connectionModel';

/** A connection model reporting to a journal of its own, newest entry first. */
function connection(call: Invoke) {
  let entries: string[] = [];
  const c = new ConnectionModel({ call, report: (e) => (entries = pushJournal(entries, e)) });
  return { c, journal: () => entries };
}

describe('connection model', () => {
  it('a failed DTR request turns the preference off, and the next connect does not ask again', async () => {
    localStorage.setItem('dtrOnConnect', '1');
    const b = backEnd({
      serial_set_signal: () => Promise.reject('Inappropriate ioctl for device'),
      list_serial_ports: () => ['/dev/ttyUSB0 · FT232R'],
    });
    const { c, journal } = connection(b.call);
    c.setProtocol({ apply_on_connect: false });
    await c.refreshPorts();
    c.selectPort('ttyUSB0');
    await c.connect();
    expect(journal().slice(0, 2)).toEqual(['⚠️ DTR non supporté — poursuite SANS DTR', '🔗 Connecté au port ttyUSB0']);
    expect(localStorage.getItem('dtrOnConnect')).toBe('0');
    expect(c.store.get().dtrOnConnect).toBe(false);
    await c.disconnect();
    await c.connect();
    const names = b.calls.map((x) => x[0]).filter((n) => n !== 'list_serial_ports' && n !== 'device_health');
    expect(names).toEqual(['start_connector', 'serial_set_signal', 'stop_connector', 'start_connector']);
    expect(b.calls.find((x) => x[0] === 'start_connector')![1]).toEqual({ port: '/dev/ttyUSB0', dtrOnConnect: true });
  });

  it('a failed connect journals the error text as JSON and stays disconnected', async () => {
    const b = backEnd({ start_connector: () => Promise.reject('Serial open error on COM9: busy') });
    const { c, journal } = connection(b.call);
    c.selectPort('COM9');
    await c.connect();
    expect(c.store.get().serialConnected).toBe(false);
    expect(journal()[0]).toBe('❌ start_connector error: "Serial open error on COM9: busy"');
  });

  it('a failed set-up write leaves the link connected', async () => {
    const b = backEnd({ serial_write_bytes: () => Promise.reject('serial port not open') });
    const { c, journal } = connection(b.call);
    c.selectPort('COM4');
    c.setProtocol({ protocol: 'usb_alge' });
    await c.connect();
    expect(c.store.get().serialConnected).toBe(true);
    expect(journal()[0]).toBe('⚠️ Setup après connexion: "serial port not open"');
    expect(b.calls.filter((x) => x[0] === 'serial_write_bytes')).toHaveLength(1);
  });

  it('"Other port…" connects to the typed path as typed, keeps it across refreshes and remembers it', async () => {
    localStorage.removeItem('otherPort');
    const b = backEnd({ list_serial_ports: () => ['/dev/ttyUSB0 · FT232R'] });
    const { c } = connection(b.call);
    c.setProtocol({ apply_on_connect: false });
    c.chooseOtherPort();
    expect(c.store.get().selectedPort).toBe('');
    c.setOtherPort(' /dev/serial/by-id/usb-FDS_T-Box_1234-if00 ');
    await c.refreshPorts();
    expect(c.store.get().selectedPort).toBe('/dev/serial/by-id/usb-FDS_T-Box_1234-if00');
    await c.connect();
    expect(b.calls.find((x) => x[0] === 'start_connector')![1]).toEqual({
      port: '/dev/serial/by-id/usb-FDS_T-Box_1234-if00',
      dtrOnConnect: false,
    });
    expect(localStorage.getItem('otherPort')).toBe(' /dev/serial/by-id/usb-FDS_T-Box_1234-if00 ');

    // A new window offers the remembered path; picking a listed port leaves it.
    const again = connection(backEnd({ list_serial_ports: () => ['/dev/ttyUSB0 · FT232R'] }).call).c;
    expect(again.store.get().otherPort).toBe(' /dev/serial/by-id/usb-FDS_T-Box_1234-if00 ');
    again.chooseOtherPort();
    expect(again.store.get().selectedPort).toBe('/dev/serial/by-id/usb-FDS_T-Box_1234-if00');
    await again.refreshPorts();
    again.selectPort('ttyUSB0');
    expect(again.store.get()).toMatchObject({ otherChosen: false, selectedPort: 'ttyUSB0' });
  });
});

describe('device health from the back end', () => {
  const status = (state: string, extra: Record<string, unknown> = {}) => ({
    state,
    path: '/dev/ttyACM0',
    lastBytesMsAgo: null,
    openMsAgo: 100,
    frames: 0,
    pulses: 0,
    lastError: null,
    ...extra,
  });

  it('follows a connector that runs without the window (a reloaded page) and one that went away', async () => {
    let answer: unknown = status('connected');
    const b = backEnd({ device_health: () => answer });
    const { c, journal } = connection(b.call);
    await c.pollHealth();
    expect(c.store.get()).toMatchObject({ serialConnected: true, selectedPort: 'ttyACM0' });
    expect(c.store.get().verdict).toMatchObject({ level: 'ok', key: 'waiting' });

    answer = status('stopped', { path: null, openMsAgo: null });
    await c.pollHealth();
    expect(c.store.get().serialConnected).toBe(false);
    expect(c.store.get().verdict.key).toBe('off');
    expect(journal()[0]).toBe('⚠️ Connecteur arrêté côté serveur');
  });

  it('a health answer asked before a connect is not applied after it', async () => {
    let release: (v: unknown) => void = () => {};
    const b = backEnd({
      device_health: () => new Promise((r) => (release = r)),
      start_connector: () => null,
    });
    const { c } = connection(b.call);
    c.setProtocol({ apply_on_connect: false });
    c.selectPort('COM4');
    const stale = c.pollHealth();
    await c.connect();
    release(status('stopped', { path: null }));
    await stale;
    expect(c.store.get().serialConnected).toBe(true);
  });

  it('judges silence by the tick the device was set up with, and shows a failed start in red', async () => {
    let answer: unknown = status('connected', { lastBytesMsAgo: 1900 });
    const b = backEnd({ device_health: () => answer, start_connector: () => null });
    const { c } = connection(b.call);
    c.selectPort('COM4');
    c.setProtocol({ protocol: 'usb_fds_binary', time_tick_out: '0.1s' });
    await c.connect();
    await c.pollHealth();
    expect(c.store.get().expectedTickMs).toBe(100);
    expect(c.store.get().verdict).toMatchObject({ level: 'warn', key: 'silent', silenceMs: 1900 });

    c.setProtocol({ protocol: 'usb_alge' });
    await c.applyNow();
    await c.pollHealth();
    expect(c.store.get().verdict).toMatchObject({ level: 'ok', silenceMs: 1900 });

    answer = status('stopped', { lastError: 'Serial open error on /dev/ttyACM0: No such file or directory' });
    await c.disconnect();
    expect(c.store.get().verdict).toMatchObject({ level: 'error', key: 'failed' });
  });

  it('a back end that stops answering makes the state unknown while connected', async () => {
    let fail = false;
    const b = backEnd({
      device_health: () => (fail ? Promise.reject('HTTP 502') : status('connected', { lastBytesMsAgo: 5 })),
    });
    const { c } = connection(b.call);
    await c.pollHealth();
    expect(c.store.get().verdict.key).toBe('live');
    fail = true;
    await c.pollHealth();
    expect(c.store.get().verdict).toMatchObject({ level: 'warn', key: 'unknown' });
  });
});

describe('failures the operator sees', () => {
  it.each([
    [
      'connect',
      { start_connector: () => Promise.reject('Serial open error on /dev/ttyUSB9: No such file or directory') },
      'connectFailed',
      'No such file or directory',
    ],
    [
      'DTR',
      { serial_set_signal: () => Promise.reject('Inappropriate ioctl for device') },
      'dtrFailed',
      'Inappropriate ioctl for device',
    ],
    [
      'set-up after connect',
      { serial_write_bytes: () => Promise.reject('serial port not open') },
      'setupFailed',
      'serial port not open',
    ],
  ] as const)('a failed %s raises an alert with the error text', async (_name, answers, key, error) => {
    localStorage.setItem('dtrOnConnect', '1');
    const raised: { key: string; values?: Record<string, unknown> }[] = [];
    const b = backEnd(answers as never);
    const c = new ConnectionModel({ call: b.call, report: () => {}, alert: (n) => raised.push(n) });
    c.selectPort('ttyUSB9');
    await c.connect();
    expect(raised.map((n) => [n.key, n.values?.error])).toEqual([[key, error]]);
  });

  it('apply now, disconnect and the port list raise alerts too', async () => {
    const raised: string[] = [];
    let failWrites = false;
    const b = backEnd({
      serial_write_bytes: () => (failWrites ? Promise.reject(new Error('write timed out')) : null),
      stop_connector: () => Promise.reject('serial mutex poisoned'),
      list_serial_ports: () => Promise.reject('udev unavailable'),
    });
    const c = new ConnectionModel({
      call: b.call,
      report: () => {},
      alert: (n) => raised.push(`${n.key}: ${n.values?.error}`),
    });
    c.setProtocol({ protocol: 'usb_alge' });
    await c.applyNow();
    expect(raised).toEqual(['applied: undefined']);
    raised.length = 0;
    failWrites = true;
    await c.applyNow();
    await c.disconnect();
    await c.refreshPorts();
    expect(raised).toEqual([
      'applyFailed: write timed out',
      'disconnectFailed: serial mutex poisoned',
      'portsFailed: udev unavailable',
    ]);
  });
});

describe('protocol settings kept across starts', () => {
  it('a changed choice is there at the next start; a stored value that is not valid keeps its default', () => {
    const first = connection(backEnd().call).c;
    first.setProtocol({ protocol: 'usb_alge', time_tick_out: '0.1s', baudrate: 19200, apply_on_connect: false });
    expect(connection(backEnd().call).c.store.get().protocol).toEqual({
      protocol: 'usb_alge',
      time_tick_out: '0.1s',
      baudrate: 19200,
      apply_on_connect: false,
    });

    localStorage.setItem(
      'protocolSettings',
      JSON.stringify({ protocol: 'usb_morse', time_tick_out: '1s', baudrate: '9600', apply_on_connect: 1 }),
    );
    expect(connection(backEnd().call).c.store.get().protocol).toEqual({
      protocol: 'usb_fds_binary',
      time_tick_out: '1s',
      baudrate: 9600,
      apply_on_connect: true,
    });
    localStorage.setItem('protocolSettings', '{not json');
    expect(connection(backEnd().call).c.store.get().protocol.protocol).toBe('usb_fds_binary');
  });
});

describe('connect at start', () => {
  const label = '/dev/ttyUSB3 · FT232R USB UART (usb-FTDI_A10K-if00)';
  const remembered = { name: 'ttyUSB0', link: 'usb-FTDI_A10K-if00', typed: false };

  function rigged(opts: { on?: boolean; state?: string; ports?: string[] } = {}) {
    if (opts.on ?? true) localStorage.setItem('connectAtStart', '1');
    localStorage.setItem('lastPort', JSON.stringify(remembered));
    const health = { state: opts.state ?? 'stopped' };
    const b = backEnd({
      list_serial_ports: () => opts.ports ?? [label],
      device_health: () => ({ state: health.state, path: null, lastError: null, frames: 0, pulses: 0 }),
      start_connector: () => (health.state = 'connected'),
      stop_connector: () => (health.state = 'stopped'),
    });
    const raised: string[] = [];
    const c = new ConnectionModel({
      call: b.call,
      report: () => {},
      alert: (n) => raised.push(`${n.key} ${n.values?.port}`),
    });
    c.setProtocol({ apply_on_connect: false });
    const starts = () => b.calls.filter((x) => x[0] === 'start_connector').map((x) => x[1].port);
    return { b, c, health, raised, starts };
  }

  it.each([
    [
      'switched on, the back end holding no connection: the remembered adapter by its stable name',
      {},
      ['/dev/ttyUSB3'],
    ],
    ['switched off', { on: false }, []],
    ['the back end already connected', { state: 'connected' }, []],
  ])('opening the window, %s', async (_name, opts, expected) => {
    const { c, starts } = rigged(opts);
    await c.openAtStart();
    expect(starts()).toEqual(expected);
    expect(c.store.get().ports).toEqual([label]);
  });

  it('a back end that restarted gets the device again, unless the operator pressed Disconnect here', async () => {
    const { c, health, starts } = rigged();
    await c.openAtStart();
    health.state = 'stopped';
    await c.connectRemembered();
    expect(starts()).toHaveLength(2);
    await c.disconnect();
    await c.connectRemembered();
    expect(starts()).toHaveLength(2);
    // A Connect of the operator's own: the next restart is followed again.
    await c.connect();
    health.state = 'stopped';
    await c.connectRemembered();
    expect(starts()).toHaveLength(4);
  });

  it('a remembered port that is not listed is said, and nothing is opened', async () => {
    const { c, raised, starts } = rigged({ ports: ['/dev/ttyUSB1 · CP2102 (usb-other)'] });
    await c.openAtStart();
    expect([starts(), raised]).toEqual([[], ['portMissing ttyUSB0']]);
  });

  it('Disconnect lists the ports again: the one let go is no longer busy', async () => {
    const { b, c } = rigged();
    await c.openAtStart();
    b.calls.length = 0;
    await c.disconnect();
    await new Promise((r) => setTimeout(r, 0));
    expect(b.calls.map((x) => x[0])).toContain('list_serial_ports');
  });
});

describe('one message per failed connect', () => {
  it.each([
    [
      'a port the back end tried: its health tells it, in red, with the port and the system’s words',
      'Serial open error on /dev/ttyUSB9: No such file or directory',
      'Serial open error on /dev/ttyUSB9: No such file or directory',
      [],
      { level: 'error', key: 'failed', port: 'ttyUSB9', error: 'No such file or directory' },
    ],
    [
      'a back end out of reach: only the alert can tell it',
      'HTTP 502',
      null,
      ['connectFailed: HTTP 502'],
      { level: 'off', key: 'off' },
    ],
  ])('%s', async (_name, error, lastError, alerts, verdict) => {
    const raised: string[] = [];
    const b = backEnd({
      start_connector: () => Promise.reject(error),
      device_health: () => ({ state: 'stopped', path: '/dev/ttyUSB9', lastError, frames: 0, pulses: 0 }),
    });
    const c = new ConnectionModel({
      call: b.call,
      report: () => {},
      alert: (n) => raised.push(`${n.key}: ${n.values?.error}`),
    });
    c.selectPort('ttyUSB9');
    await c.connect();
    expect(raised).toEqual(alerts);
    expect(c.store.get().verdict).toEqual(verdict);
  });
});
