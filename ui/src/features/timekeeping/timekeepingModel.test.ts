import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  initialTimekeeping,
  penaltyText,
  rankText,
  TimekeepingModel,
  timeText,
  type TimekeepingState,
} from './timekeepingModel';

describe('TimekeepingModel clock and output handling', () => {
  let model: TimekeepingModel;
  beforeEach(() => {
    vi.useFakeTimers();
    model = new TimekeepingModel();
  });
  afterEach(() => {
    model.stop();
    vi.useRealTimers();
  });
  const shown = () => timeText(model.store.get());

  it('counts on from -45 every 100 ms, shown as the seconds left, then freezes the count-down with two decimals', () => {
    model.applyOutput({ countDown: true, running: false, countDownValue: -45 });
    expect(shown()).toBe('45');
    vi.advanceTimersByTime(100);
    expect(shown()).toBe('44.9');
    vi.advanceTimersByTime(100);
    expect(shown()).toBe('44.8');
    vi.advanceTimersByTime(1000);
    expect(shown()).toBe('43.8');

    model.applyOutput({ countDownValue: '-40.456' });
    expect(model.store.get().countDown).toBe(true);
    expect(shown()).toBe('40.46');
    vi.advanceTimersByTime(1000);
    expect(shown()).toBe('40.46');

    model.applyOutput({});
    expect(shown()).toBe('0.00');
  });

  it('reads a count-down value given as text and re-bases on each message', () => {
    model.applyOutput({ countDown: true, running: false, countDownValue: '-30' });
    vi.advanceTimersByTime(500);
    expect(shown()).toBe('29.5');
    model.applyOutput({ countDown: true, running: false, countDownValue: '-10' });
    vi.advanceTimersByTime(100);
    expect(shown()).toBe('9.9');
  });

  it('a count-down without a value shows 0.0 from the first tick; a null value counts from 0', () => {
    model.applyOutput({ countDown: true, running: false });
    vi.advanceTimersByTime(100);
    expect(shown()).toBe('0.0');
    model.applyOutput({ countDown: true, running: false, countDownValue: null });
    vi.advanceTimersByTime(300);
    expect(shown()).toBe('0.3');
  });

  it('runs from the received time and freezes on a stopped message with two decimals', () => {
    model.applyOutput({ running: true, countDown: false, time: '12.3' });
    vi.advanceTimersByTime(200);
    expect(shown()).toBe('12.5');
    model.applyOutput({ running: false, countDown: false, time: 13.456 });
    vi.advanceTimersByTime(500);
    expect(shown()).toBe('13.46');
  });

  it('merges every field, null included: a null start number clears it', () => {
    model.applyOutput({ startNo: 7, rider: 'Anna', horse: 'Cornet', extra: 'kept' });
    expect(model.store.get()).toMatchObject({ startNo: 7, rider: 'Anna', extra: 'kept', round: 1, phase: 1 });
    model.applyOutput({ startNo: null });
    expect(model.store.get().startNo).toBeNull();
    expect(model.store.get().rider).toBe('Anna');
  });

  it("the next rider does not inherit the last rider's total or rank", () => {
    model.applyOutput({ id: 1, startNo: 4, rider: 'A', running: false, faults: 4, totalFaults: 5, rank: 2 });
    model.applyOutput({ id: 2, startNo: 5, rider: 'B', running: true, time: 3, faults: 0 });
    expect(penaltyText(model.store.get())).toBe('0');
    expect(rankText(model.store.get())).toBe('');
    model.applyOutput({ id: 2, running: true, time: 4, totalFaults: 4 });
    model.applyOutput({ id: 2, running: true, time: 5, faults: 0 });
    expect(penaltyText(model.store.get())).toBe('4');
  });

  it('a dropped link stops the clock at its last value', () => {
    model.applyOutput({ running: true, time: 23 });
    vi.advanceTimersByTime(100);
    model.setConnected(false);
    vi.advanceTimersByTime(5000);
    expect(shown()).toBe('23.1');
  });

  it('faults default to 0 and an empty timeAdded becomes none', () => {
    model.applyOutput({ faults: 4, timeAdded: 2 });
    model.applyOutput({ faults: null, timeAdded: '' });
    expect(model.store.get().faults).toBe(0);
    expect(model.store.get().timeAdded).toBeUndefined();
  });

  it.each([
    ['a stopped message of the same rider freezes the count-down', { id: 7, countDownValue: -12 }, '12.00', true],
    ['a result code ends it: the code, once', { id: 7, fenceFaults: 999, countDownValue: -12 }, 'ELI', false],
    ['the next rider ends it: his time', { id: 8, startNo: 9, time: 0 }, '0.00', false],
  ])('after a count-down, %s', (_name, next, time, countingDown) => {
    model.applyOutput({ id: 7, countDown: true, running: false, countDownValue: -12 });
    model.applyOutput(next);
    expect(shown()).toBe(time);
    expect(model.store.get().countDown).toBe(countingDown);
  });

  it('fence faults 999 eliminate: ELI in the time box, once', () => {
    model.applyOutput({ fenceFaults: 999, time: 40, faults: 4 });
    expect(penaltyText(model.store.get())).toBe('–');
    expect(shown()).toBe('ELI');
    model.applyOutput({ fenceFaults: 0, time: 40, faults: 4 });
    expect(penaltyText(model.store.get())).toBe('4');
    expect(shown()).toBe('40.00');
  });
});

describe('Timekeeping texts', () => {
  const s = (patch: Partial<TimekeepingState>): TimekeepingState => ({ ...initialTimekeeping(), ...patch });

  it('penalty', () => {
    const cases: { name: string; patch: Partial<TimekeepingState>; want: string }[] = [
      { name: 'total wins over faults', patch: { faults: 4, totalFaults: 8 }, want: '8' },
      { name: 'faults 999', patch: { faults: 999, totalFaults: 8 }, want: '0' },
      { name: 'faults 666', patch: { faults: 666 }, want: '0' },
      { name: 'faults 777', patch: { faults: 777 }, want: '0' },
      { name: 'eliminated', patch: { isEliminated: true, fenceFaults: 999, totalFaults: 4 }, want: '–' },
      {
        name: 'eliminated but counting down',
        patch: { isEliminated: true, fenceFaults: 999, countDown: true },
        want: '0',
      },
      { name: 'count-down', patch: { countDown: true, faults: 4 }, want: '0' },
      { name: 'faults only', patch: { faults: 4 }, want: '4' },
      { name: 'nothing', patch: {}, want: '0' },
    ];
    for (const c of cases) expect(penaltyText(s(c.patch)), c.name).toBe(c.want);
  });

  it('time', () => {
    const cases: { name: string; patch: Partial<TimekeepingState>; want: string }[] = [
      { name: 'count-down value', patch: { countDown: true, countDownValue: '-3.2', time: '5' }, want: '3.2' },
      { name: 'count-down without value', patch: { countDown: true }, want: '0.0' },
      { name: 'eliminated', patch: { isEliminated: true, fenceFaults: '999', time: '5.00' }, want: 'ELI' },
      { name: 'retired', patch: { isEliminated: true, fenceFaults: 666 }, want: 'RET' },
      { name: 'time', patch: { time: '5.00' }, want: '5.00' },
      { name: 'running without time', patch: { running: true }, want: '0.0' },
      { name: 'nothing', patch: {}, want: '0.00' },
    ];
    for (const c of cases) expect(timeText(s(c.patch)), c.name).toBe(c.want);
  });

  it('rank', () => {
    expect(rankText(s({}))).toBe('');
    expect(rankText(s({ rank: 999 }))).toBe(' - ');
    expect(rankText(s({ rank: null }))).toBe(' - ');
    expect(rankText(s({ rank: 3 }))).toBe('3');
  });
});
