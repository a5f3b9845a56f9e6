import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { followAtPace, Pace } from './screenPace';
import { RunningClock } from './riderRecord';
import { Store } from './store';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('followAtPace', () => {
  it('applies the latest state once per tick however many changes came, the last one included', () => {
    const pace = new Pace(100);
    const store = new Store({ time: '' });
    const seen: string[] = [];
    followAtPace(store, (s) => seen.push(s.time), pace);

    vi.advanceTimersByTime(300);
    expect(seen).toEqual([]);
    for (let i = 0; i < 7; i++) store.set({ time: `t${i}` });
    vi.advanceTimersByTime(99);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual(['t6']);

    // A stream that stops between ticks: its last value lands at the next one.
    store.set({ time: 't7' });
    vi.advanceTimersByTime(50);
    store.set({ time: 't8' });
    vi.advanceTimersByTime(50);
    expect(seen).toEqual(['t6', 't8']);
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual(['t6', 't8']);
  });

  it('leaves the timer after a quiet tick and takes it again at the next change', () => {
    const pace = new Pace(100);
    const store = new Store({ n: 0 });
    const seen: number[] = [];
    followAtPace(store, (s) => seen.push(s.n), pace);
    store.set({ n: 1 });
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(200);
    expect(vi.getTimerCount()).toBe(0);

    store.set({ n: 2 });
    vi.advanceTimersByTime(100);
    expect(seen).toEqual([1, 2]);
  });

  it('stops at once when unsubscribed, a change waiting for its tick included', () => {
    const pace = new Pace(100);
    const store = new Store({ n: 0 });
    const seen: number[] = [];
    const stop = followAtPace(store, (s) => seen.push(s.n), pace);
    store.set({ n: 1 });
    stop();
    expect(vi.getTimerCount()).toBe(0);
    store.set({ n: 2 });
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual([]);
  });
});

describe('Pace', () => {
  it('runs every follower and running clock on one timer, in the same tick', () => {
    const pace = new Pace(100);
    const calls: string[] = [];
    const a = new Store({ v: 0 });
    const b = new Store({ v: 0 });
    followAtPace(a, (s) => calls.push(`a${s.v}`), pace);
    followAtPace(b, (s) => calls.push(`b${s.v}`), pace);
    const clock = new RunningClock((e) => calls.push(`clock${e.toFixed(1)}`), pace);
    clock.start(10);
    a.set({ v: 1 });
    b.set({ v: 1 });
    expect(vi.getTimerCount()).toBe(1);

    vi.advanceTimersByTime(100);
    expect(calls).toEqual(['clock10.1', 'a1', 'b1']);
    clock.stop();
    vi.advanceTimersByTime(100); // the followers' quiet tick
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does not call a listener another one stopped during the same tick', () => {
    const pace = new Pace(100);
    const calls: string[] = [];
    const stopSecond: { fn?: () => void } = {};
    pace.add(() => {
      calls.push('first');
      stopSecond.fn?.();
    });
    stopSecond.fn = pace.add(() => calls.push('second'));
    vi.advanceTimersByTime(200);
    expect(calls).toEqual(['first', 'first']);
  });
});
