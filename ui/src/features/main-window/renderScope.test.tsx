import { act, render } from '@testing-library/react';
import { Profiler, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { ConnectionCard } from '../connection/ConnectionCard';
import { NavigationBar } from '../navigation/NavigationBar';
import { LineReflector } from '../reflector/LineReflector';
import { RiderCard } from '../rider-card/RiderCard';
import { WindowContext } from './windowContext';
import { WindowController } from './windowController';

describe('what a bus message re-renders', () => {
  it('runningTime re-renders the bar with the clock badge only; a pulse only the reflector', () => {
    setupI18n('fr');
    const c = new WindowController({ call: (async () => null) as never });
    c.editMapping([{ source: '1', mapped: 'A' }]);
    const commits: Record<string, number> = {};
    const watch = (id: string, node: ReactNode) => (
      <Profiler id={id} onRender={() => (commits[id] = (commits[id] ?? 0) + 1)}>
        {node}
      </Profiler>
    );
    const view = render(
      <WindowContext.Provider value={c}>
        {watch('bar', <NavigationBar />)}
        {watch('connection', <ConnectionCard />)}
        {watch('reflector', <LineReflector />)}
        {watch('rider', <RiderCard />)}
      </WindowContext.Provider>,
    );
    const receive = (msg: object) => act(() => c.receive(JSON.stringify(msg), msg));
    for (const k of Object.keys(commits)) commits[k] = 0;

    for (let i = 0; i < 10; i++)
      receive({ type: 'runningTime', payload: { time: `10:00:00.0${i}0`, ticks: 36_000_000 + i * 10 } });
    expect(view.getByTestId('clock-badge').textContent).toBe('10:00:00.090');
    expect(commits).toEqual({ bar: 10, connection: 0, reflector: 0, rider: 0 });

    receive({ type: 'pulse', payload: { timeTicks: 36_000_000, node: 'A' } });
    expect(view.getByTestId('lamp-L1_A').dataset.lit).toBe('true');
    expect(commits).toEqual({ bar: 10, connection: 0, reflector: 1, rider: 0 });
  });
});
