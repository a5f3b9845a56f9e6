import { describe, expect, it, vi } from 'vitest';
import { Sounds, type SoundContext } from './sounds';

/** A stand-in for Web Audio that records the pitch of every note started. */
function fakeAudio(state: AudioContextState = 'running') {
  const started: number[] = [];
  const resumed: number[] = [];
  const param = () => ({ value: 0, setValueAtTime: () => {}, linearRampToValueAtTime: () => {} });
  const node = () => ({ connect: (next: unknown) => next });
  const ctx = {
    currentTime: 0,
    destination: {},
    state,
    resume: async () => void resumed.push(1),
    createGain: () => ({ ...node(), gain: param() }),
    createOscillator: () => {
      const osc = { ...node(), frequency: param(), start: () => started.push(osc.frequency.value), stop: () => {} };
      return osc;
    },
  } as unknown as SoundContext;
  return { ctx, started, resumed };
}

describe('sounds', () => {
  it('are off by default and stay silent until switched on; the choice is kept', () => {
    const audio = fakeAudio();
    const s = new Sounds({ storage: localStorage, makeContext: () => audio.ctx });
    s.impulse();
    s.outage();
    expect(audio.started).toEqual([]);
    s.setOn(true);
    s.impulse();
    expect(audio.started).toHaveLength(1);
    s.outage();
    // The outage call is told apart from an impulse: more notes, lower ones.
    expect(audio.started.length).toBe(4);
    expect(Math.max(...audio.started.slice(1))).toBeLessThan(audio.started[0]);

    const again = new Sounds({ storage: localStorage, makeContext: () => audio.ctx });
    expect(again.store.get().on).toBe(true);
    again.setOn(false);
    again.impulse();
    expect(audio.started.length).toBe(4);
    expect(new Sounds({ storage: localStorage }).store.get().on).toBe(false);
  });

  it('wakes an audio context the browser held back', () => {
    const audio = fakeAudio('suspended');
    const s = new Sounds({ storage: localStorage, makeContext: () => audio.ctx });
    s.setOn(true);
    expect(audio.resumed).toHaveLength(1);
  });

  it('play nothing, and do not fail, where there is no Web Audio', () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    const s = new Sounds({
      storage: localStorage,
      makeContext: () => {
        throw new Error('AudioContext is not defined');
      },
    });
    s.setOn(true);
    expect(() => s.impulse()).not.toThrow();
    expect(() => new Sounds({ storage: localStorage, makeContext: () => null }).outage()).not.toThrow();
  });
});
