import { describe, expect, it, vi } from 'vitest';
import { AlertsModel, infoLifetimeMs, maxAlerts } from './alertsModel';

describe('alerts', () => {
  it('puts the newest first, counts a repeat instead of stacking it, keeps the newest few', () => {
    const m = new AlertsModel();
    m.raise({ key: 'connectFailed', values: { error: 'busy' } });
    m.raise({ key: 'connectFailed', values: { error: 'gone' } });
    m.raise({ key: 'connectFailed', values: { error: 'busy' } });
    expect(m.store.get().alerts.map((a) => [a.values?.error, a.count])).toEqual([
      ['busy', 2],
      ['gone', 1],
    ]);
    for (let i = 0; i < maxAlerts + 2; i++) m.raise({ key: 'setupFailed', values: { error: `e${i}` } });
    const shown = m.store.get().alerts;
    expect(shown).toHaveLength(maxAlerts);
    expect(shown[0].values?.error).toBe(`e${maxAlerts + 1}`);
  });

  it('news goes by itself, failures stay', () => {
    vi.useFakeTimers();
    const m = new AlertsModel();
    m.raise({ key: 'applied', variant: 'info' });
    m.raise({ key: 'connectFailed', values: { error: 'busy' } });
    vi.advanceTimersByTime(infoLifetimeMs);
    expect(m.store.get().alerts.map((a) => a.key)).toEqual(['connectFailed']);
    vi.useRealTimers();
  });

  it.each([
    ['information', 'info', false],
    ['a warning', 'warning', true],
    ['a failure', 'danger', true],
    ['a failure by default', undefined, true],
  ] as const)('%s is shown for good or goes by itself', (_name, variant, stays) => {
    vi.useFakeTimers();
    const m = new AlertsModel();
    m.raise({ key: 'note', variant });
    vi.advanceTimersByTime(infoLifetimeMs - 1);
    expect(m.store.get().alerts).toHaveLength(1);
    vi.advanceTimersByTime(100 * infoLifetimeMs);
    expect(m.store.get().alerts.map((a) => a.key)).toEqual(stays ? ['note'] : []);
    vi.useRealTimers();
  });

  it('resolving a cause takes back its alerts, repeats included, and leaves the others', () => {
    const m = new AlertsModel();
    m.raise({ key: 'connectorGone', variant: 'warning' });
    m.raise({ key: 'dtrFailed', values: { error: 'ENOTTY' }, variant: 'warning' });
    m.raise({ key: 'connectorGone', variant: 'warning' });
    m.resolve('connectorGone');
    expect(m.store.get().alerts.map((a) => a.key)).toEqual(['dtrFailed']);
    m.resolve('connectorGone');
    expect(m.store.get().alerts.map((a) => a.key)).toEqual(['dtrFailed']);
  });

  it('dismisses one alert by its id', () => {
    const m = new AlertsModel();
    m.raise({ key: 'a' });
    m.raise({ key: 'b' });
    m.dismiss(m.store.get().alerts[1].id);
    expect(m.store.get().alerts.map((a) => a.key)).toEqual(['b']);
  });
});
