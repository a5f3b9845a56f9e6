import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultMapping } from '../../lib/lines';
import { WindowController } from './windowController';

/** A back end that records calls and answers from a table; unknown commands answer null. */
function backEnd(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const call = (async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const answer = answers[name];
    return answer ? answer(args) : null;
  }) as never;
  return { calls, call };
}

const send = (c: WindowController, msg: object) => c.receive(JSON.stringify(msg), msg);
const pulse = (node: string, timeTicks = Date.UTC(2025, 0, 1, 10, 0, 0, 5)) => ({
  type: 'pulse',
  payload: { timeTicks, node, resends: '1', batteryLevel: '5', RSSI: '79' },
});

describe('main window controller', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('lights a lamp and keeps it lit until 150 ms after the last of two pulses', () => {
    const c = new WindowController({ call: backEnd().call });
    send(c, pulse(' a '));
    expect(c.store.get().lamps.L1_A).toEqual({ ts: '10:00:00.005', led: true, src: 'A', mapped: 'A' });
    vi.advanceTimersByTime(100);
    send(c, pulse('A'));
    vi.advanceTimersByTime(100);
    expect(c.store.get().lamps.L1_A.led).toBe(true);
    vi.advanceTimersByTime(50);
    expect(c.store.get().lamps.L1_A.led).toBe(false);
    expect(c.store.get().lamps.L1_A.ts).toBe('10:00:00.005');
  });

  it.each([
    ['a node outside the lines', pulse('C3')],
    ['a pulse without a number timeTicks', { type: 'pulse', payload: { timeTicks: '1', node: 'A' } }],
    ['a payload that is not an object', { type: 'pulse', payload: [] }],
  ])('lights nothing for %s', (_name, msg) => {
    const c = new WindowController({ call: backEnd().call });
    send(c, msg);
    expect(Object.values(c.store.get().lamps).every((l) => !l.led)).toBe(true);
  });

  it('journals raw, serial and cmd messages only in debug, and keeps the newest 500 entries', () => {
    const c = new WindowController({ call: backEnd().call });
    send(c, { type: 'serial', payload: { len: 2, ascii: 'ok', hex: '6F 6B' } });
    expect(c.store.get().journal).toEqual([]);
    c.toggleDebug();
    send(c, { type: 'serial', payload: { len: 2, ascii: 'ok', hex: '6F 6B' } });
    send(c, { type: 'cmd', payload: { cmd: 'trigger', node: 2 } });
    c.receive('not json', undefined);
    expect(c.store.get().journal).toEqual(['not json', 'CMD trigger node=2', 'SERIAL (2 B)\nASCII: ok\nHEX:   6F 6B']);
    for (let i = 0; i < 501; i++) c.journal(`entry ${i}`);
    const journal = c.store.get().journal;
    expect(journal).toHaveLength(500);
    expect(journal[0]).toBe('entry 500');
    expect(journal[499]).toBe('entry 1');
  });

  it('discards a stored mapping that is not JSON and sends the default at start', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem('lineMapping', 'not json');
    const b = backEnd({ list_serial_ports: () => ['/dev/pts/3'] });
    const c = new WindowController({ call: b.call, busUrl: () => new Promise(() => {}) });
    c.start();
    await vi.runAllTimersAsync();
    expect(localStorage.getItem('lineMapping')).toBeNull();
    expect(b.calls.map((x) => x[0])).toEqual(['serve_start', 'set_mapping', 'list_serial_ports']);
    expect(b.calls[1][1]).toEqual({ entries: defaultMapping });
    expect(c.store.get().ports).toEqual(['/dev/pts/3']);
  });

  it('a failed DTR request turns the preference off, and the next connect does not ask again', async () => {
    localStorage.setItem('dtrOnConnect', '1');
    const b = backEnd({
      serial_set_signal: () => Promise.reject('Inappropriate ioctl for device'),
      list_serial_ports: () => ['/dev/ttyUSB0 · FT232R'],
    });
    const c = new WindowController({ call: b.call });
    c.setProtocol({ apply_on_connect: false });
    await c.refreshPorts();
    c.selectPort('ttyUSB0');
    await c.connect();
    expect(c.store.get().journal.slice(0, 2)).toEqual([
      '⚠️ DTR non supporté — poursuite SANS DTR',
      '🔗 Connecté au port ttyUSB0',
    ]);
    expect(localStorage.getItem('dtrOnConnect')).toBe('0');
    expect(c.store.get().dtrOnConnect).toBe(false);
    await c.disconnect();
    await c.connect();
    const names = b.calls.map((x) => x[0]).filter((n) => n !== 'list_serial_ports');
    expect(names).toEqual(['start_connector', 'serial_set_signal', 'stop_connector', 'start_connector']);
    expect(b.calls.find((x) => x[0] === 'start_connector')![1]).toEqual({ port: '/dev/ttyUSB0', dtrOnConnect: true });
  });

  it('a failed connect journals the error text as JSON and stays disconnected', async () => {
    const b = backEnd({ start_connector: () => Promise.reject('Serial open error on COM9: busy') });
    const c = new WindowController({ call: b.call });
    c.selectPort('COM9');
    await c.connect();
    expect(c.store.get().serialConnected).toBe(false);
    expect(c.store.get().journal[0]).toBe('❌ start_connector error: "Serial open error on COM9: busy"');
  });

  it('a failed set-up write leaves the link connected', async () => {
    const b = backEnd({ serial_write_bytes: () => Promise.reject('serial port not open') });
    const c = new WindowController({ call: b.call });
    c.selectPort('COM4');
    c.setProtocol({ protocol: 'usb_alge' });
    await c.connect();
    expect(c.store.get().serialConnected).toBe(true);
    expect(c.store.get().journal[0]).toBe('⚠️ Setup après connexion: "serial port not open"');
    expect(b.calls.filter((x) => x[0] === 'serial_write_bytes')).toHaveLength(1);
  });

  it('a closed bus stops the rider clock and forgets the running time', () => {
    const c = new WindowController({ call: backEnd().call });
    send(c, { type: 'runningTime', payload: { time: '10:00:00.000', ticks: 36_000_000 } });
    send(c, { type: 'output', payload: { running: true, time: 5 } });
    expect(vi.getTimerCount()).toBe(1);
    (c as unknown as { onLink(e: string): void }).onLink('close');
    expect(vi.getTimerCount()).toBe(0);
    expect(c.store.get().runningTime).toBeNull();
    expect(c.store.get().journal[0]).toBe('🔌 WS fermé');
  });
});
