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

  it('dismisses one alert by its id', () => {
    const m = new AlertsModel();
    m.raise({ key: 'a' });
    m.raise({ key: 'b' });
    m.dismiss(m.store.get().alerts[1].id);
    expect(m.store.get().alerts.map((a) => a.key)).toEqual(['b']);
  });
});
