import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyOutput, emptyRider, RunningClock, tickRecord, type RiderRecord } from './riderRecord';

type Step = { msg: Record<string, unknown>; expect: Partial<RiderRecord>; clock: unknown };

/** Applies the messages in order from an empty record, checking each step. */
function run(steps: Step[]) {
  let r = emptyRider;
  for (const [i, s] of steps.entries()) {
    const out = applyOutput(r, s.msg);
    expect(out.record, `step ${i}`).toMatchObject(s.expect);
    expect(out.clock, `clock at step ${i}`).toEqual(s.clock);
    r = out.record;
  }
  return r;
}

describe('output message handling', () => {
  it.each<[string, Step[]]>([
    [
      'entering a count-down clears the time and starts from the count-down value; the next re-bases',
      [
        { msg: { running: false, time: 61.234 }, expect: { time: '61.23' }, clock: 'stop' },
        {
          msg: { countDown: true, countDownValue: -45 },
          expect: { time: undefined, countDownValue: '-45.0' },
          clock: { start: -45 },
        },
        {
          msg: { countDown: true, countDownValue: -30, time: 5 },
          expect: { time: undefined, countDownValue: '-30.0' },
          clock: { start: -30 },
        },
      ],
    ],
    [
      'count-down without a value stops the clock',
      [{ msg: { countDown: true }, expect: { countDown: true, countDownValue: undefined }, clock: 'stop' }],
    ],
    [
      'running shows one decimal and starts from time; stopped shows two decimals',
      [
        {
          msg: { running: true, time: '12.345', startNo: 7, rider: 'Ann', horse: 'Bolt' },
          expect: { time: '12.3', running: true, startNo: 7 },
          clock: { start: 12.345 },
        },
        {
          msg: { running: false, time: 64.005, faults: 4 },
          expect: { time: '64.01', running: false, faults: 4, rider: 'Ann' },
          clock: 'stop',
        },
      ],
    ],
    [
      'ELI stops the clock and keeps time and faults; the next message without a code clears the mark',
      [
        { msg: { running: true, time: 20, faults: 4 }, expect: { time: '20.0' }, clock: { start: 20 } },
        {
          msg: { fenceFaults: 999, rider: 'Bob', running: true, time: 99 },
          expect: { isEliminated: true, fenceFaults: 'ELI', time: '20.0', faults: 4, running: false, rider: 'Bob' },
          clock: 'stop',
        },
        { msg: { time: 0 }, expect: { isEliminated: false, fenceFaults: 'ELI', faults: 0 }, clock: 'stop' },
      ],
    ],
    [
      'RET shows the retired mark and stops; a message without a code clears it too',
      [
        {
          msg: { fenceFaults: '666' },
          expect: { isRetired: true, isEliminated: false, fenceFaults: 'RET' },
          clock: 'stop',
        },
        { msg: {}, expect: { isRetired: false, faults: 0 }, clock: 'stop' },
      ],
    ],
    [
      'another fence fault value is kept as its text; null members count as absent',
      [
        {
          msg: { fenceFaults: 4, rank: 2, totalFaults: 8, timeAdded: 1 },
          expect: { fenceFaults: '4', rank: 2, totalFaults: 8, timeAdded: 1 },
          clock: 'stop',
        },
        {
          msg: { fenceFaults: null, rank: null, totalFaults: null, faults: null },
          expect: { fenceFaults: '4', rank: 2, totalFaults: 8, faults: 0 },
          clock: 'stop',
        },
      ],
    ],
    [
      'a running time that is not a number keeps the shown time',
      [
        { msg: { running: true, time: 3 }, expect: { time: '3.0' }, clock: { start: 3 } },
        { msg: { running: true, time: 'x' }, expect: { time: '3.0' }, clock: { start: Number.NaN } },
      ],
    ],
  ])('%s', (_name, steps) => {
    run(steps);
  });
});

describe('local running clock', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it('advances the time by 0.1 s per tick and is re-based, not restarted, by the next message', () => {
    let r: RiderRecord = emptyRider;
    const clock = new RunningClock((e) => (r = tickRecord(r, e)));
    const apply = (m: Record<string, unknown>) => {
      const out = applyOutput(r, m);
      r = out.record;
      clock.apply(out.clock);
    };
    apply({ running: true, time: 10 });
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      vi.advanceTimersByTime(100);
      seen.push(r.time!);
    }
    expect(seen).toEqual(['10.1', '10.2', '10.3']);

    vi.advanceTimersByTime(50);
    apply({ running: true, time: 20 });
    vi.advanceTimersByTime(50); // the ticker keeps its phase
    expect(r.time).toBe('20.1');
    expect(vi.getTimerCount()).toBe(1);

    apply({ time: 21.5 });
    expect(r.time).toBe('21.50');
    vi.advanceTimersByTime(1000);
    expect(r.time).toBe('21.50');
    expect(clock.ticking).toBe(false);
  });

  it('counts a count-down upwards from its value', () => {
    let r: RiderRecord = emptyRider;
    const clock = new RunningClock((e) => (r = tickRecord(r, e)));
    const out = applyOutput(r, { countDown: true, countDownValue: -45 });
    r = out.record;
    clock.apply(out.clock);
    vi.advanceTimersByTime(200);
    expect(r.countDownValue).toBe('-44.8');
    expect(r.time).toBeUndefined();
    clock.stop();
  });
});
