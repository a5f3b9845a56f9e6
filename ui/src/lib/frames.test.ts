import { describe, expect, it } from 'vitest';
import { followPerFrame, type FrameScheduler } from './frames';
import { Store } from './store';

function manualFrames() {
  const queued = new Map<number, () => void>();
  let next = 1;
  const frames: FrameScheduler = {
    request: (cb) => {
      queued.set(next, cb);
      return next++;
    },
    cancel: (id) => void queued.delete(id),
  };
  const runFrame = () => {
    const due = [...queued.values()];
    queued.clear();
    for (const cb of due) cb();
  };
  return { frames, runFrame, queued };
}

describe('followPerFrame', () => {
  it('applies the latest state once per frame however many changes came, and nothing without a change', () => {
    const store = new Store({ time: '' });
    const { frames, runFrame } = manualFrames();
    const seen: string[] = [];
    followPerFrame(store, (s) => seen.push(s.time), frames);

    runFrame();
    expect(seen).toEqual([]);
    for (let i = 0; i < 7; i++) store.set({ time: `t${i}` });
    runFrame();
    expect(seen).toEqual(['t6']);
    runFrame();
    expect(seen).toEqual(['t6']);
    store.set({ time: 't7' });
    store.set({ time: 't8' });
    runFrame();
    expect(seen).toEqual(['t6', 't8']);
  });

  it('stops at once when unsubscribed, a frame already asked for included', () => {
    const store = new Store({ n: 0 });
    const { frames, runFrame, queued } = manualFrames();
    const seen: number[] = [];
    const stop = followPerFrame(store, (s) => seen.push(s.n), frames);
    store.set({ n: 1 });
    stop();
    expect(queued.size).toBe(0);
    store.set({ n: 2 });
    runFrame();
    expect(seen).toEqual([]);
  });
});
