import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backEnd } from '../../test/backEnd';
import { RefusedOriginsModel } from './refusedOriginsModel';

describe('refused origins', () => {
  const good = { origin: 'https://evil.example', count: 3, lastTicks: 12 };
  it.each([
    ['a list of refusals', [good], [good]],
    ['an entry of another shape is left out', [good, { origin: 1 }, null], [good]],
    ['an answer that is no list', { origin: 'x' }, []],
    ['nothing', null, []],
  ])('%s', async (_name, answer, expected) => {
    const b = backEnd({ bus_refused_origins: () => answer });
    const m = new RefusedOriginsModel({ call: b.call });
    await m.refresh();
    expect(m.store.get().refused).toEqual(expected);
    expect(b.calls).toEqual([['bus_refused_origins', {}]]);
  });

  it('keeps the list shown while the back end does not answer', async () => {
    let down = false;
    const b = backEnd({ bus_refused_origins: () => (down ? Promise.reject('HTTP 502') : [good]) });
    const m = new RefusedOriginsModel({ call: b.call });
    await m.refresh();
    down = true;
    await m.refresh();
    expect(m.store.get().refused).toEqual([good]);
  });
});

describe('allowing an origin', () => {
  it('sends the origin and asks again; a refusal shows its error text until the next allow', async () => {
    let refuse = false;
    const b = backEnd({ bus_allow_origin: () => (refuse ? Promise.reject('not an origin: x') : null) });
    const m = new RefusedOriginsModel({ call: b.call });
    await m.allow('https://a.example');
    expect(b.calls).toEqual([
      ['bus_allow_origin', { origin: 'https://a.example' }],
      ['bus_refused_origins', {}],
      ['allowed_origins', {}],
    ]);
    expect(m.store.get().allowFailure).toBeNull();

    refuse = true;
    await m.allow('x');
    expect(m.store.get().allowFailure).toEqual({ origin: 'x', error: 'not an origin: x' });
    expect(b.calls).toHaveLength(4);
    refuse = false;
    await m.allow('https://b.example');
    expect(m.store.get().allowFailure).toBeNull();
  });
});

describe('polling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks for the refused and the allowed sites at once and every period until stopped', async () => {
    const b = backEnd();
    const m = new RefusedOriginsModel({ call: b.call });
    const stop = m.poll(3000);
    await vi.advanceTimersByTimeAsync(6000);
    expect(b.calls.map((x) => x[0])).toEqual(Array(3).fill(['bus_refused_origins', 'allowed_origins']).flat());
    stop();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(b.calls).toHaveLength(6);
  });
});
