import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  initialScoreboard,
  penaltyText,
  rankText,
  ScoreboardModel,
  scoreboardNumber,
  timeText,
  type ScoreboardState,
} from './scoreboardModel';

describe('scoreboardNumber', () => {
  const cases: { x: number; k: 1 | 2; want: string }[] = [
    { x: 12.25, k: 1, want: '12.3' },
    { x: 1.005, k: 2, want: '1.01' },
    { x: 45, k: 1, want: '45.0' },
    { x: -0.04, k: 1, want: '0.0' },
    { x: -0.4, k: 1, want: '0.4' },
    { x: -1.25, k: 1, want: '-1.2' },
    { x: Number.NaN, k: 1, want: '0.0' },
    { x: Number.POSITIVE_INFINITY, k: 2, want: '0.00' },
  ];
  it('rounds half up, prints k decimals, never a minus before "0."', () => {
    for (const c of cases) expect(scoreboardNumber(c.x, c.k), `${c.x}/${c.k}`).toBe(c.want);
  });
});

describe('ScoreboardModel', () => {
  let model: ScoreboardModel;
  beforeEach(() => {
    vi.useFakeTimers();
    model = new ScoreboardModel();
  });
  afterEach(() => {
    model.stopClock();
    vi.useRealTimers();
  });
  const state = () => model.store.get();
  const output = (payload: Record<string, unknown>) => model.handleMessage({ type: 'output', payload });

  it('counts down from 45.0 when the value is 1 or absent', () => {
    for (const payload of [{ countDown: true, countDownValue: 1 }, { countDown: true }]) {
      output(payload);
      expect(timeText(state())).toBe('45.0');
      vi.advanceTimersByTime(1500);
      expect(timeText(state())).toBe('43.5');
      expect(penaltyText(state())).toBe('0');
    }
  });

  it('counts down from 30.0 and stops at 0.0', () => {
    output({ countDown: true, running: false, countDownValue: '30' });
    expect(timeText(state())).toBe('30.0');
    vi.advanceTimersByTime(100);
    expect(timeText(state())).toBe('29.9');
    vi.advanceTimersByTime(29_900);
    expect(timeText(state())).toBe('0.0');
    vi.advanceTimersByTime(5_000);
    expect(timeText(state())).toBe('0.0');
  });

  it('runs from the received time, then freezes with two decimals and keeps the count-down value', () => {
    output({ running: true, time: 10 });
    expect(timeText(state())).toBe('10.0');
    vi.advanceTimersByTime(2_300);
    expect(timeText(state())).toBe('12.3');
    output({ running: false, time: '12.345', countDownValue: -3 });
    expect(timeText(state())).toBe('12.35');
    expect(state().countDownText).toBe('0.00');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a stopped message without a time shows 0.00', () => {
    output({ running: true, time: 5 });
    output({});
    expect(timeText(state())).toBe('0.00');
  });

  it('keeps start number, rider, horse and rank when a message has them null or absent', () => {
    output({ startNo: 12, rider: 'Anna', horse: 'Cornet', rank: 2 });
    output({ startNo: null, rider: null, faults: 4 });
    expect(state()).toMatchObject({ startNo: 12, rider: 'Anna', horse: 'Cornet', rank: 2, faults: 4 });
  });

  it("the next rider keeps none of the last rider's name, horse or rank", () => {
    output({ id: 1, startNo: 12, rider: 'Anna', horse: 'Cornet', rank: 2, totalFaults: 5 });
    output({ id: 2, startNo: 13, rider: 'Ben', running: true, time: 2, faults: 0 });
    expect(state()).toMatchObject({ startNo: 13, rider: 'Ben', horse: undefined, rank: undefined });
    expect(penaltyText(state())).toBe('0');
    output({ startNo: 14, rider: 'Cleo' });
    expect(state()).toMatchObject({ id: undefined, startNo: 14, rider: 'Cleo' });
  });

  it('penalty and rank from messages', () => {
    const cases: { name: string; payload: Record<string, unknown>; penalty: string; time?: string; rank?: string }[] = [
      { name: 'total and differing faults', payload: { totalFaults: 8, faults: 4 }, penalty: '8 (4)' },
      { name: 'total equal to faults', payload: { totalFaults: 4, faults: 4 }, penalty: '4' },
      { name: 'total without faults still has faults 0', payload: { totalFaults: 4 }, penalty: '4 (0)' },
      { name: 'faults 999', payload: { faults: 999 }, penalty: '0' },
      { name: 'faults only', payload: { faults: 4 }, penalty: '4' },
      { name: 'eliminated', payload: { fenceFaults: 999, faults: 4, time: 33 }, penalty: '–', time: 'ELI' },
      { name: 'withdrawn', payload: { fenceFaults: '888', time: 33 }, penalty: '–', time: 'WDN' },
      { name: 'rank 999', payload: { rank: 999 }, penalty: '0', rank: '—' },
      { name: 'rank 3', payload: { rank: 3 }, penalty: '0', rank: '3' },
    ];
    for (const c of cases) {
      const m = new ScoreboardModel();
      m.applyOutput(c.payload);
      expect(penaltyText(m.store.get()), c.name).toBe(c.penalty);
      if (c.time) expect(timeText(m.store.get()), c.name).toBe(c.time);
      if (c.rank) expect(rankText(m.store.get()), c.name).toBe(c.rank);
    }
  });

  it('panelControl switches among the three modes and ignores anything else', () => {
    for (const [mode, want] of [
      ['daytime', 'daytime'],
      ['bogus', 'daytime'],
      ['blank', 'blank'],
      [undefined, 'blank'],
      ['timekeeping', 'timekeeping'],
    ] as const) {
      model.handleMessage({ type: 'panelControl', payload: { mode } });
      expect(state().mode).toBe(want);
    }
  });

  it('runningTime gives the daytime text; malformed messages change nothing', () => {
    model.handleMessage({ type: 'runningTime', payload: { time: '14:15:07.250', ticks: 1 } });
    expect(state().daytime).toBe('14:15:07');
    const before = state();
    for (const junk of [
      'text',
      null,
      [],
      { type: 'runningTime', payload: { time: '10:00:00.000' } },
      { type: 'runningTime', payload: { time: 5, ticks: 1 } },
      { type: 'output', payload: 'x' },
      { type: 'output' },
      { type: 'pulse', payload: { node: 'A' } },
    ]) {
      model.handleMessage(junk);
    }
    expect(state()).toBe(before);
  });

  it('a closed link stops the clock', () => {
    output({ running: true, time: 1 });
    model.setLinkOpen(false);
    vi.advanceTimersByTime(1000);
    expect(timeText(state())).toBe('1.0');
  });
});

describe('scoreboard texts before any message', () => {
  it('show zeros and a dash', () => {
    const s: ScoreboardState = initialScoreboard();
    expect([timeText(s), penaltyText(s), rankText(s)]).toEqual(['0.00', '0', '—']);
  });
});
