import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyRider, type RiderRecord } from '../../lib/riderRecord';
import {
  baudFromInput,
  canConnect,
  initialOutputPanel,
  OutputPanelController,
  portEntries,
  shellOpener,
  windowType,
  type OutputPanelDeps,
} from './outputPanelController';

describe('portEntries and canConnect', () => {
  it('takes the first word as the path and [BUSY] in any case as busy', () => {
    expect(portEntries(['/dev/ttyUSB0 · FT232R', '/dev/ttyS0 [busy]', 'COM3 [BUSY] · USB', 7])).toEqual([
      { label: '/dev/ttyUSB0 · FT232R', path: '/dev/ttyUSB0', busy: false },
      { label: '/dev/ttyS0 [busy]', path: '/dev/ttyS0', busy: true },
      { label: 'COM3 [BUSY] · USB', path: 'COM3', busy: true },
      { label: '7', path: '7', busy: false },
    ]);
    expect(portEntries('nope')).toEqual([]);
  });

  it('the connect button needs a free port and a baud number', () => {
    const ports = portEntries(['/dev/a', '/dev/b [BUSY]']);
    const cases = [
      { name: 'no port', patch: { port: '' }, ok: false },
      { name: 'free port', patch: { port: '/dev/a' }, ok: true },
      { name: 'busy port', patch: { port: '/dev/b' }, ok: false },
      { name: 'baud 0', patch: { port: '/dev/a', baud: 0 }, ok: false },
      { name: 'baud not a number', patch: { port: '/dev/a', baud: Number.NaN }, ok: false },
    ];
    for (const c of cases) expect(canConnect({ ...initialOutputPanel(), ports, ...c.patch }), c.name).toBe(c.ok);
    expect(baudFromInput('')).toBe(9600);
    expect(baudFromInput('19200')).toBe(19200);
  });
});

type Call = { name: string; args?: Record<string, unknown> };

function harness(answers: Record<string, (args?: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const panelControl: { mode: string }[] = [];
  const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    calls.push({ name, args });
    const answer = answers[name];
    if (!answer) return null;
    return answer(args);
  }) as unknown as OutputPanelDeps['invoke'];
  const deps: OutputPanelDeps = { invoke, sendPanelControl: (p) => panelControl.push(p) };
  const c = new OutputPanelController(deps);
  const writes = () =>
    calls.filter((x) => x.name === 'panel_write_frames').map((x) => x.args as Record<string, unknown>);
  return { c, calls, writes, panelControl, deps };
}

const rider = (patch: Partial<RiderRecord>): RiderRecord => ({ ...emptyRider, ...patch });

describe('OutputPanelController frames', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function connected(type: 'FDS MLED' | 'TAG Modulo') {
    const h = harness({ list_serial_ports: () => ['/dev/pts/7', '/dev/pts/8 [BUSY]'] });
    await h.c.refreshPorts();
    h.c.setType(type);
    h.c.setPort('/dev/pts/7');
    h.c.setSource({
      rider: rider({ time: '12.3', totalFaults: 4, faults: 0, startNo: 12, rider: 'Anna' }),
      runningTime: null,
    });
    expect(h.writes()).toEqual([]);
    h.c.connect();
    return h;
  }

  it('MLED: the connect sends every line in one call, later builds only what changed', async () => {
    const h = await connected('FDS MLED');
    expect(h.writes()).toEqual([
      {
        portName: '/dev/pts/7',
        baud: 9600,
        data: '\x021 12.3\n\x022 4 (0)\n\x023 12\n\x024 \n\x026 Anna\n\x027 \n\x028 \n\x029 \n',
      },
    ]);
    h.c.setSource({
      rider: rider({ time: '12.4', totalFaults: 4, faults: 0, startNo: 12, rider: 'Anna' }),
      runningTime: null,
    });
    expect(h.writes()[1]).toEqual({ portName: '/dev/pts/7', baud: 9600, data: '\x021 12.4\n' });
    h.c.setSource({
      rider: rider({ time: '12.4', totalFaults: 4, faults: 0, startNo: 12, rider: 'Anna' }),
      runningTime: null,
    });
    expect(h.writes()).toHaveLength(2);
    vi.advanceTimersByTime(5000);
    expect(h.writes()).toHaveLength(2);
  });

  it('MLED: daytime mode carries the time of day on line 8', async () => {
    const h = await connected('FDS MLED');
    h.c.setMode('daytime');
    expect(h.writes()[1].data).toBe('\x021 \n\x022 \n\x023 \n\x025 \n\x026 \n');
    h.c.setSource({ rider: rider({}), runningTime: { time: '14:15:07.250', ticks: 1 } });
    expect(h.writes()[2].data).toBe('\x028 14:15:07\n');
    expect(h.panelControl).toEqual([]);
  });

  it('Modulo: builds every 500 ms while connected, with the chosen brightness, and stops on disconnect', async () => {
    const h = await connected('TAG Modulo');
    expect(h.writes()).toHaveLength(1);
    expect(h.writes()[0].data).toMatch(/^\x0213/);
    // The memory compares texts: a brightness change shows with the next frame sent, here line 1's tenth build.
    h.c.setBrightness('1');
    expect(h.writes()).toHaveLength(1);
    vi.advanceTimersByTime(8 * 500);
    expect(h.writes()).toHaveLength(1);
    vi.advanceTimersByTime(500);
    expect(h.writes()).toHaveLength(2);
    expect(h.writes()[1].data).toBe(`\x0211${`12 ${'Anna'.padEnd(30)}`.slice(1, 21)}\n`);
    h.c.disconnect();
    // The disconnect blanks both lines first; then nothing more goes out.
    expect(h.writes()[2].data).toBe(`\x0211${' '.repeat(20)}\n\x0221${' '.repeat(30)}\n`);
    vi.advanceTimersByTime(10_000);
    expect(h.writes()).toHaveLength(3);
  });

  it('changing the type while connected keeps the connection and uses the new builder', async () => {
    const h = await connected('FDS MLED');
    h.c.setType('TAG Modulo');
    expect(h.c.store.get().connected).toBe(true);
    expect(h.writes()[1].data).toMatch(/^\x0213/);
    vi.advanceTimersByTime(500);
    expect(h.writes()).toHaveLength(2);
    h.c.setType(windowType);
    vi.advanceTimersByTime(5000);
    expect(h.writes()).toHaveLength(2);
  });

  it('a failed write is logged and unchanged lines are not resent', async () => {
    const h = harness({
      list_serial_ports: () => ['/dev/x'],
      panel_write_frames: () => {
        throw 'Permission denied';
      },
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await h.c.refreshPorts();
    h.c.setPort('/dev/x');
    h.c.setSource({ rider: rider({ time: '1.0' }), runningTime: null });
    h.c.connect();
    await vi.runAllTimersAsync();
    expect(error).toHaveBeenCalledWith('panelSendFrames error:', 'Permission denied');
    h.c.setSource({ rider: rider({ time: '1.1' }), runningTime: null });
    expect(h.writes()[1].data).toBe('\x021 1.1\n');
  });

  it('a refresh clears a chosen port that is gone; a failed listing empties the list', async () => {
    let list: unknown = ['/dev/a', '/dev/b'];
    const h = harness({
      list_serial_ports: () => {
        if (list instanceof Error) throw list;
        return list;
      },
    });
    await h.c.refreshPorts();
    h.c.setPort('/dev/b');
    list = ['/dev/a', '/dev/b [BUSY]'];
    await h.c.refreshPorts();
    expect(h.c.store.get().port).toBe('/dev/b');
    expect(canConnect(h.c.store.get())).toBe(false);
    list = ['/dev/a'];
    await h.c.refreshPorts();
    expect(h.c.store.get().port).toBe('');
    list = new Error('boom');
    await h.c.refreshPorts();
    expect(h.c.store.get().ports).toEqual([]);
  });
});

describe('OutputPanelController opening a page', () => {
  function withServer(healthAnswers: boolean[], openers: 'command' | 'shell' | 'none') {
    const h = harness({
      serve_start: () => 8123,
      open_in_browser: () => {
        if (openers !== 'command') throw 'no opener';
        return null;
      },
      [shellOpener]: () => {
        if (openers !== 'shell') throw `Unknown command ${shellOpener}`;
        return null;
      },
    });
    const fetched: string[] = [];
    const opened: string[] = [];
    h.deps.fetch = (async (url: string, init?: RequestInit) => {
      fetched.push(`${url} ${init?.cache}`);
      const ok = healthAnswers.shift() ?? false;
      if (!ok) throw new TypeError('connection refused');
      return new Response('ok', { status: 200 });
    }) as typeof fetch;
    h.deps.openWindow = (url) => opened.push(url);
    return { ...h, fetched, opened };
  }

  it('window type: serve_start, health check until it answers, open, then the mode', async () => {
    const h = withServer([false, false, true], 'command');
    h.c.setType(windowType);
    h.c.setMode('daytime');
    expect(h.panelControl).toEqual([{ mode: 'daytime' }]);
    await h.c.openPage();
    expect(h.fetched).toEqual(Array(3).fill('http://127.0.0.1:8123/api/health no-store'));
    expect(h.calls.map((x) => x.name)).toEqual(['serve_start', 'open_in_browser']);
    expect(h.calls[1].args).toEqual({ url: 'http://127.0.0.1:8123/#/scoreboard' });
    expect(h.panelControl).toEqual([{ mode: 'daytime' }, { mode: 'daytime' }]);
  });

  it('LED Scoreboard opens timekeeping.html, falling back to a browser window', async () => {
    const h = withServer([true], 'none');
    h.c.setType('LED Scoreboard');
    await h.c.openPage();
    expect(h.calls.map((x) => x.name)).toEqual(['serve_start', 'open_in_browser', shellOpener]);
    expect(h.calls[2].args).toEqual({ path: 'http://127.0.0.1:8123/timekeeping.html' });
    expect(h.opened).toEqual(['http://127.0.0.1:8123/timekeeping.html']);
    expect(h.panelControl).toEqual([]);
  });

  it('the shell opener comes second, before a browser window', async () => {
    const h = withServer([true], 'shell');
    h.c.setType(windowType);
    await h.c.openPage();
    expect(h.calls.map((x) => x.name)).toEqual(['serve_start', 'open_in_browser', shellOpener]);
    expect(h.opened).toEqual([]);
    expect(h.panelControl).toEqual([{ mode: 'timekeeping' }]);
  });

  it('keeps the address on show, with the opener error, when no way of opening it works', async () => {
    const h = withServer([true, true, true], 'none');
    const raised: string[] = [];
    h.deps.alert = (n) => raised.push(n.key);
    h.deps.openWindow = () => {
      throw new Error('blocked');
    };
    h.c.setType('LED Scoreboard');
    await h.c.openPage();
    expect(h.c.store.get().unopened).toEqual({ url: 'http://127.0.0.1:8123/timekeeping.html', error: 'no opener' });
    // The desktop window turns browser windows down without a word: it counts as no opener at all.
    h.deps.openWindow = null;
    h.c.setType(windowType);
    expect(h.c.store.get().unopened).toBeNull();
    await h.c.openPage();
    expect(h.c.store.get().unopened?.url).toBe('http://127.0.0.1:8123/#/scoreboard');
    expect(raised).toEqual([]);
    // A later attempt that opens the page clears it.
    h.deps.invoke = (async () => 8123) as never;
    await h.c.openPage();
    expect(h.c.store.get().unopened).toBeNull();
  });

  it('gives up after ten failed health checks and says so', async () => {
    const h = withServer([], 'command');
    const raised: string[] = [];
    h.deps.alert = (n) => raised.push(`${n.key} ${JSON.stringify(n.values)}`);
    h.c.setType(windowType);
    await h.c.openPage();
    expect(h.fetched).toHaveLength(10);
    expect(h.calls.map((x) => x.name)).toEqual(['serve_start']);
    expect(h.panelControl).toEqual([]);
    expect(raised).toEqual(['pageServerSilent {"port":8123}']);
  });
});

describe('OutputPanelController disconnect', () => {
  it('MLED: blanks every line on the chosen port and baud; a panel never connected gets nothing', async () => {
    const h = harness({ list_serial_ports: () => ['/dev/pts/7'] });
    await h.c.refreshPorts();
    h.c.setPort('/dev/pts/7');
    h.c.setBaud(19200);
    h.c.disconnect();
    expect(h.writes()).toEqual([]);
    h.c.setSource({ rider: rider({ time: '3.2' }), runningTime: null });
    h.c.connect();
    h.c.disconnect();
    expect(h.writes().at(-1)).toEqual({
      portName: '/dev/pts/7',
      baud: 19200,
      data: Array.from({ length: 9 }, (_, i) => `\x02${i + 1} \n`).join(''),
    });
    expect(h.c.store.get().connected).toBe(false);
  });
});

describe('OutputPanelController failures the operator sees', () => {
  it('a panel whose writes fail says so once per run of failures, and clears when a write works', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let fail = true;
    const h = harness({
      list_serial_ports: () => ['/dev/x'],
      panel_write_frames: () => {
        if (fail) throw 'No such file or directory';
        return null;
      },
    });
    const raised: string[] = [];
    h.deps.alert = (n) => raised.push(`${n.key} ${n.values?.port} ${n.values?.error}`);
    await h.c.refreshPorts();
    h.c.setPort('/dev/x');
    h.c.connect();
    for (const time of ['1.0', '1.1', '1.2']) {
      h.c.setSource({ rider: rider({ time }), runningTime: null });
      await Promise.resolve();
      await Promise.resolve();
    }
    expect(raised).toEqual(['panelWriteFailed /dev/x No such file or directory']);
    expect(h.c.store.get().writeError).toBe('No such file or directory');
    fail = false;
    h.c.setSource({ rider: rider({ time: '1.3' }), runningTime: null });
    await vi.waitFor(() => expect(h.c.store.get().writeError).toBeNull());
    h.c.disconnect();
  });

  it('a page server that cannot start is told', async () => {
    const raised: string[] = [];
    const h = harness({
      serve_start: () => {
        throw 'Address already in use';
      },
    });
    h.deps.alert = (n) => raised.push(`${n.key} ${JSON.stringify(n.values)}`);
    h.c.setType(windowType);
    await h.c.openPage();
    expect(raised).toEqual(['serveFailed {"error":"Address already in use"}']);
  });
});
