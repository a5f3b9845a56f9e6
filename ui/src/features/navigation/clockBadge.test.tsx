import { act, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { judgeHealth, type DeviceHealth, type HealthVerdict } from '../../lib/deviceHealth';
import { screenPaceMs } from '../../lib/screenPace';
import { Store } from '../../lib/store';
import { clockBadgeText, deviceLive, noTime } from './clockBadge';
import { NavigationBar } from './NavigationBar';

const health = (patch: Partial<DeviceHealth>): DeviceHealth => ({
  state: 'connected',
  path: '/dev/ttyACM0',
  cameBackAs: null,
  lastBytesMsAgo: 40,
  openMsAgo: 5000,
  frames: 12,
  pulses: 1,
  lastError: null,
  ...patch,
});

const at = { time: '14:02:11.250', ticks: 50_531_250 };

describe('clock badge', () => {
  beforeAll(() => setupI18n('en'));
  afterEach(() => vi.useRealTimers());

  it.each([
    ['bytes just now', health({}), 100, at, at.time],
    ['live, but no running time yet', health({}), 100, null, noTime],
    ['after Disconnect', null, null, at, noTime],
    ['stopped after a failed start', health({ state: 'stopped', lastError: 'busy' }), null, at, noTime],
    ['cable pulled: reconnecting', health({ state: 'reconnecting', lastError: 'End of file' }), 100, at, noTime],
    ['ticks stopped', health({ lastBytesMsAgo: 1700 }), 100, at, noTime],
    ['open, nothing received yet', health({ lastBytesMsAgo: null, openMsAgo: 300 }), 1000, at, noTime],
    ['a text device quiet past the live window', health({ lastBytesMsAgo: 2500 }), null, at, noTime],
  ] as const)('%s', (_name, answer, tick, runningTime, shown) => {
    expect(clockBadgeText(deviceLive(judgeHealth(answer, tick)), runningTime)).toBe(shown);
  });

  it('a back end that stops answering is not a live device', () => {
    expect(deviceLive(judgeHealth(health({}), 100, true))).toBe(false);
  });

  it('in the bar: the time only while live, none after Disconnect though ticks keep coming', () => {
    vi.useFakeTimers();
    const clock = new Store<{ runningTime: { time: string } | null }>({ runningTime: null });
    const serial = new Store<{ serialConnected: boolean; verdict: HealthVerdict; expectedTickMs: number | null }>({
      serialConnected: true,
      verdict: judgeHealth(health({}), 100),
      expectedTickMs: 100,
    });
    const view = render(
      <NavigationBar
        link={new Store({ wsOpen: true })}
        clock={clock}
        serial={serial}
        journal={new Store({ debug: false })}
        onConfiguration={() => undefined}
        onPassagesLog={() => undefined}
        onToggleDebug={() => undefined}
      />,
    );
    const badge = view.getByTestId('clock-badge');
    const tick = (time: string) =>
      act(() => {
        clock.set({ runningTime: { time } });
        vi.advanceTimersByTime(screenPaceMs);
      });

    tick('14:02:11.250');
    expect(badge.textContent).toBe('14:02:11.250');
    expect(badge.dataset.live).toBe('true');

    // Disconnect: the last time is not left on show.
    act(() => serial.set({ serialConnected: false, verdict: judgeHealth(null, null) }));
    expect(badge.textContent).toBe(noTime);
    // Pulled cable: the back end's ticks go on, the badge does not follow them.
    act(() => serial.set({ serialConnected: true, verdict: judgeHealth(health({ state: 'reconnecting' }), 100) }));
    tick('14:02:12.250');
    expect(badge.textContent).toBe(noTime);
    expect(badge.dataset.live).toBe('false');
    expect(badge.title).toMatch(/^No time shown/);

    // Back: the newest time at once, not the one before the outage.
    act(() => serial.set({ verdict: judgeHealth(health({}), 100) }));
    expect(badge.textContent).toBe('14:02:12.250');
  });
});
