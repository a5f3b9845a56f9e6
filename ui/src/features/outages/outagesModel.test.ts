import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { linkGraceMs } from '../../hooks/useLinkLost';
import type { AlertNote } from '../../lib/alerts';
import { backEnd } from '../../test/backEnd';
import { outagePollMs, OutagesModel, reportRetryMs } from './outagesModel';

const start = new Date(2026, 11, 18, 14, 0, 0).getTime();

describe('outages', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(start);
  });
  afterEach(() => vi.useRealTimers());

  function watched(answers: Parameters<typeof backEnd>[0] = {}) {
    const b = backEnd(answers);
    const raised: AlertNote[] = [];
    const started: string[] = [];
    const m = new OutagesModel({ call: b.call, alert: (n) => raised.push(n) });
    m.onOutageStarted((cause) => started.push(cause));
    const reports = () => b.calls.filter((c) => c[0] === 'record_outage').map((c) => c[1]);
    return { b, m, raised, started, reports };
  }

  it('the window’s lost bus link: unseen within the grace, alarmed past it, recorded when back', async () => {
    const { m, started, reports } = watched();
    m.start();
    m.linkUp();
    await vi.advanceTimersByTimeAsync(5000);
    m.linkDown();
    await vi.advanceTimersByTimeAsync(linkGraceMs - 1);
    expect(m.store.get().linkDownSinceMs).toBeNull();
    m.linkUp();
    await vi.advanceTimersByTimeAsync(5000);
    expect([started, reports()]).toEqual([[], []]);

    m.linkDown();
    const lostAt = Date.now();
    await vi.advanceTimersByTimeAsync(linkGraceMs);
    expect(m.store.get().linkDownSinceMs).toBe(lostAt);
    expect(started).toEqual(['bus']);
    await vi.advanceTimersByTimeAsync(60_000);
    m.linkUp();
    await vi.advanceTimersByTimeAsync(0);
    expect(m.store.get().linkDownSinceMs).toBeNull();
    expect(reports()).toEqual([{ cause: 'bus', startMs: lostAt, endMs: lostAt + linkGraceMs + 60_000 }]);
    expect(m.store.get().unsaved).toEqual([]);
    m.stop();
  });

  it('a window opened without the bus counts it lost from its start', async () => {
    const { m, reports } = watched();
    m.start();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(m.store.get().linkDownSinceMs).toBe(start);
    m.linkUp();
    await vi.advanceTimersByTimeAsync(0);
    expect(reports()).toEqual([{ cause: 'bus', startMs: start, endMs: start + 10_000 }]);
    m.stop();
  });

  it.each([
    ['taken at once', 0, 'recorded'],
    ['refused once, taken later', 1, 'recorded'],
    ['refused twice: said, and kept in the window', 2, 'said'],
  ] as const)('a report %s', async (_name, refusals, outcome) => {
    let refused = 0;
    const { m, raised, reports } = watched({
      record_outage: () => (refused++ < refusals ? Promise.reject('HTTP 502') : null),
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    m.linkDown();
    await vi.advanceTimersByTimeAsync(3000);
    m.linkUp();
    await vi.advanceTimersByTimeAsync(reportRetryMs);
    expect(reports()).toHaveLength(Math.min(refusals + 1, 2));
    if (outcome === 'recorded') {
      expect(raised).toEqual([]);
      expect(m.rows()).toEqual([]);
    } else {
      expect(raised).toEqual([
        { key: 'outageNotRecorded', values: { start: '14:00:00', end: '14:00:03', error: 'HTTP 502' } },
      ]);
      expect(m.rows()).toMatchObject([{ cause: 'bus', startMs: start, endMs: start + 3000, unsaved: true }]);
    }
  });

  it('tells an outage that begins while the window watches, once, and not those it found going on', async () => {
    const device = { id: 1, cause: 'device', startMs: start - 60_000, endMs: null, detail: '' };
    const software = { id: 2, cause: 'competitionSoftware', startMs: start, endMs: null, detail: '' };
    let history: unknown[] = [device];
    const { m, started } = watched({ outage_history: () => history });
    m.start();
    m.linkUp();
    await vi.advanceTimersByTimeAsync(outagePollMs);
    expect(started).toEqual([]);
    history = [software, device];
    await vi.advanceTimersByTimeAsync(3 * outagePollMs);
    expect(started).toEqual(['competitionSoftware']);
    expect(m.store.get().recorded).toEqual(history);
    m.stop();
  });

  it('keeps the history shown while the back end does not answer', async () => {
    const row = { id: 1, cause: 'device', startMs: start, endMs: start + 1000, detail: '' };
    let down = false;
    const { m } = watched({ outage_history: () => (down ? Promise.reject('HTTP 502') : [row]) });
    await m.refresh();
    down = true;
    await m.refresh();
    expect(m.store.get().recorded).toEqual([row]);
  });

  it('clearing empties the window’s unrecorded outages too; a refused clear keeps everything and says so', async () => {
    let refuse = true;
    const { b, m, raised } = watched({
      record_outage: () => Promise.reject('HTTP 502'),
      clear_outage_history: () => (refuse ? Promise.reject('read-only file system') : null),
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    m.linkDown();
    await vi.advanceTimersByTimeAsync(3000);
    m.linkUp();
    await vi.advanceTimersByTimeAsync(reportRetryMs);
    raised.length = 0;
    await m.clear();
    expect(raised.map((n) => n.key)).toEqual(['outagesClearFailed']);
    expect(m.rows()).toHaveLength(1);
    refuse = false;
    await m.clear();
    expect(m.rows()).toEqual([]);
    expect(b.calls.filter((c) => c[0] === 'clear_outage_history')).toHaveLength(2);
  });

  it('exports the rows shown under a dated name', async () => {
    const files: [string, string][] = [];
    const row = { id: 4, cause: 'device', startMs: start, endMs: start + 2000, detail: 'End of file' };
    const m = new OutagesModel({
      call: backEnd({ outage_history: () => [row] }).call,
      saveFile: (name, text) => files.push([name, text]),
    });
    await m.refresh();
    m.exportCsv(new Date(2026, 11, 18, 15, 4));
    expect(files.map(([name, text]) => [name, text.split('\r\n')[1]])).toEqual([
      ['outages-2026-12-18-1504.csv', '2026-12-18 14:00:00,2026-12-18 14:00:02,2.0,device,End of file,yes'],
    ]);
  });
});
