import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backEnd } from '../../test/backEnd';
import { consoleAnswers } from '../../test/contracts';
import { RefusedOriginsModel, shownRefusals } from './refusedOriginsModel';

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

describe('dismissing a refusal', () => {
  const first = { origin: 'https://evil.example', count: 3, lastTicks: 12 };
  it.each([
    ['stays hidden while the refusal is the same', first, []],
    ['shows again once refused again', { ...first, count: 4, lastTicks: 20 }, ['https://evil.example']],
  ])('%s', (_name, later, shown) => {
    const other = { origin: 'https://b.example', count: 1, lastTicks: 15 };
    const m = new RefusedOriginsModel({ call: backEnd().call });
    m.store.set({ refused: [first, other] });
    m.dismiss(first.origin);
    m.store.set({ refused: [later, other] });
    const { refused, dismissed } = m.store.get();
    expect(shownRefusals(refused, dismissed).map((r) => r.origin)).toEqual([...shown, 'https://b.example']);
  });
});

describe('allowed sites', () => {
  it('reads the back end’s list as it is and leaves out entries of another shape', async () => {
    const answer = consoleAnswers.allowed_origins as unknown[];
    const m = new RefusedOriginsModel({
      call: backEnd({ allowed_origins: () => [...answer, { origin: 'x' }, 'y'] }).call,
    });
    await m.refreshAllowed();
    expect(m.store.get().allowed).toEqual(answer);
  });

  it('allowing and revoking say so; a refused revoke shows the error until the next revoke', async () => {
    const said: string[] = [];
    let refuse = false;
    const b = backEnd({ revoke_origin: () => (refuse ? Promise.reject('not in the saved list') : null) });
    const m = new RefusedOriginsModel({ call: b.call, alert: (n) => said.push(`${n.key} ${n.values?.origin}`) });
    await m.allow('https://a.example');
    await m.revoke('https://a.example');
    expect(said).toEqual(['siteAllowed https://a.example', 'siteRevoked https://a.example']);
    expect(b.calls.filter((c) => c[0] === 'revoke_origin')).toEqual([
      ['revoke_origin', { origin: 'https://a.example' }],
    ]);
    refuse = true;
    await m.revoke('http://10.0.0.5:3000');
    expect(m.store.get().revokeFailure).toEqual({ origin: 'http://10.0.0.5:3000', error: 'not in the saved list' });
    expect(said).toHaveLength(2);
  });
});
