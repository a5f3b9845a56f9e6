import { act, render } from '@testing-library/react';
import { Profiler, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { screenPaceMs } from '../../lib/screenPace';
import { BusSign } from '../../features/bus-clients/BusSign';
import { ConnectionCard } from '../../features/connection/ConnectionCard';
import { LastImpulseCard } from '../../features/last-impulse/LastImpulseCard';
import { LineReflector } from '../../features/reflector/LineReflector';
import { RiderCard } from '../../features/rider-card/RiderCard';
import { WindowNavigationBar } from './MainWindow';
import { WindowModel } from './windowModel';

describe('what a bus message re-renders', () => {
  afterEach(() => vi.useRealTimers());

  it('runningTime renders nothing (the clock badge follows at the screen pace); a pulse only the lamps', () => {
    vi.useFakeTimers();
    setupI18n('fr');
    const c = new WindowModel({ call: (async () => null) as never });
    c.lineConfig.saveMapping([{ source: '1', mapped: 'A' }]);
    // The badge shows the running time only while the device talks.
    c.connection.store.set({ serialConnected: true, verdict: { level: 'ok', key: 'live', silenceMs: 40 } });
    const commits: Record<string, number> = {};
    const watch = (id: string, node: ReactNode) => (
      <Profiler id={id} onRender={() => (commits[id] = (commits[id] ?? 0) + 1)}>
        {node}
      </Profiler>
    );
    const view = render(
      <>
        {watch('bar', <WindowNavigationBar model={c} />)}
        {watch('connection', <ConnectionCard model={c.connection} />)}
        {watch('sign', <BusSign model={c.busClients} />)}
        {watch('reflector', <LineReflector model={c.reflector} mapping={c.lineConfig.store} />)}
        {watch('last', <LastImpulseCard model={c.lastImpulse} sounds={c.sounds} />)}
        {watch('rider', <RiderCard model={c.rider} />)}
      </>,
    );
    const receive = (msg: object) => act(() => c.receive(JSON.stringify(msg), msg));
    for (const k of Object.keys(commits)) commits[k] = 0;

    for (let i = 0; i < 10; i++)
      receive({ type: 'runningTime', payload: { time: `10:00:00.0${i}0`, ticks: 36_000_000 + i * 10 } });
    act(() => vi.advanceTimersByTime(screenPaceMs));
    expect(view.getByTestId('clock-badge').textContent).toBe('10:00:00.090');
    expect(commits).toEqual({ bar: 0, sign: 0, connection: 0, reflector: 0, last: 0, rider: 0 });

    receive({ type: 'pulse', payload: { timeTicks: 36_000_000, node: 'A' } });
    expect(view.getByTestId('lamp-L1_A').dataset.lit).toBe('true');
    expect(commits).toEqual({ bar: 0, sign: 0, connection: 0, reflector: 1, last: 1, rider: 0 });
  });
});
