import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { LastImpulseCard } from '../../features/last-impulse/LastImpulseCard';
import { PassagesLogDialog } from '../../features/passages-log/PassagesLogDialog';
import { LineReflector } from '../../features/reflector/LineReflector';
import { backEnd } from '../../test/backEnd';
import { WindowModel } from './windowModel';

const at = Date.UTC(2025, 0, 1, 10, 0, 0);
const pulse = (node: string, timeTicks: number, RSSI: string) => ({
  type: 'pulse',
  payload: { timeTicks, node, resends: '1', batteryLevel: '5', RSSI },
});
const row = (node: string, timeTicks: number) => ({
  type: 'PulseRow',
  payload: { timeTicks, time: '', node, rider: 'Anna', horse: 'Cornet', competitionId: null },
});

describe('test impulses', () => {
  beforeAll(() => setupI18n('en'));

  it('asks every time, saying the competition software takes it for a passage', () => {
    const w = new WindowModel({ call: backEnd().call });
    w.lineConfig.saveMapping([{ source: '3', mapped: '1' }]);
    const sent: string[] = [];
    render(
      <LineReflector
        model={w.reflector}
        mapping={w.lineConfig.store}
        test={{ send: (t) => sent.push(t), onCourse: w.rider.store }}
      />,
    );
    fireEvent.click(screen.getByTestId('test-impulse-1'));
    const question = screen.getByRole('group', { name: 'Equipe will receive it as a real passage on line 1. Send?' });
    fireEvent.click(within(question).getByRole('button', { name: 'Cancel' }));
    expect(sent).toEqual([]);
    fireEvent.click(screen.getByTestId('test-impulse-1'));
    fireEvent.click(screen.getByRole('button', { name: 'Yes' }));
    expect(sent).toEqual(['1']);

    act(() => w.rider.applyOutput({ rider: 'Anna', running: true, time: 3 }));
    fireEvent.click(screen.getByTestId('test-impulse-1'));
    expect(screen.getByRole('group', { name: /^Rider on course! .* line 1\. Send\?$/ })).toBeTruthy();
  });

  it('the window keeps the bus triggers’ pulses: the last impulse and the passages log mark them, over a reload', async () => {
    const log = [row('1', at), row('1', at + 5000), row('A', at)];
    const b = backEnd({ get_event_log: () => log });
    const w = new WindowModel({ call: b.call });
    const receive = (msg: object) => act(() => w.receive(JSON.stringify(msg), msg));
    render(<LastImpulseCard model={w.lastImpulse} sounds={w.sounds} />);
    receive(pulse('1', at, '95'));
    const block = screen.getByTestId('last-impulse');
    expect(block.dataset.test).toBe('true');
    expect(within(block).getByTestId('last-impulse-test').textContent).toBe('TEST');
    receive(pulse('1', at + 5000, '79'));
    expect(block.dataset.test).toBe('false');
    expect(within(block).queryByTestId('last-impulse-test')).toBeNull();

    // A reloaded window reads the record back.
    const again = new WindowModel({ call: b.call });
    render(<PassagesLogDialog model={again.passages} />);
    await act(() => again.passages.openLog());
    const marks = screen
      .getAllByTestId('passage-row')
      .map((r) => [r.querySelector('.text-bg-secondary')?.textContent, r.dataset.test]);
    expect(marks).toEqual([
      ['1', 'true'],
      ['A', 'false'],
      ['1', 'false'],
    ]);
    act(() => again.passages.closeLog());
  });
});
