import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { consoleAnswers } from '../../test/contracts';
import { backEnd } from '../../test/backEnd';
import { BusClientsDialog } from './BusClientsDialog';
import { BusClientsModel } from './busClientsModel';
import { BusSign } from './BusSign';

const sample = consoleAnswers.bus_clients as Record<string, unknown>[];

describe('who is on the bus', () => {
  beforeAll(() => setupI18n('en'));

  it('turns grey when the back end stops answering, never staying green', async () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    let answer: () => unknown = () => sample;
    const m = new BusClientsModel({ call: backEnd({ bus_clients: () => answer() }).call });
    expect(m.store.get().sign.state).toBe('unknown');
    await m.poll();
    expect(m.store.get().sign).toMatchObject({ state: 'ok', certain: true });
    answer = () => Promise.reject(new Error('unknown command'));
    await m.poll();
    expect(m.store.get().sign.state).toBe('unknown');
    expect(m.store.get().clients).toBeNull();
    answer = () => sample.filter((c) => c.kind !== 'native');
    await m.poll();
    expect(m.store.get().sign.state).toBe('none');
  });

  it('keeps the sign while only the counters move, so the window does not redraw it each second', async () => {
    let sent = 1200;
    const m = new BusClientsModel({
      call: backEnd({ bus_clients: () => sample.map((c) => ({ ...c, sent: sent++ })) }).call,
    });
    await m.poll();
    const sign = m.store.get().sign;
    const clients = m.store.get().clients;
    await m.poll();
    expect(m.store.get().clients).not.toBe(clients);
    expect(m.store.get().sign).toBe(sign);
  });

  it('says it in words on the sign, and one press lists the clients in a named dialog', async () => {
    const m = new BusClientsModel({
      call: backEnd({ bus_clients: () => sample.map((c) => (c.kind === 'native' ? { ...c, sentOutput: false } : c)) })
        .call,
    });
    render(
      <>
        <BusSign model={m} />
        <BusClientsDialog model={m} />
      </>,
    );
    const sign = screen.getByTestId('bus-sign');
    expect(sign.textContent).toContain('Competition software: unknown');
    await act(() => m.poll());
    expect(sign.textContent).toContain('Equipe connected');
    expect(sign.textContent).toContain('presumed');
    expect(sign.textContent).toContain('192.168.1.20');

    fireEvent.click(sign);
    const dialog = await screen.findByRole('dialog', { name: 'Bus clients' });
    const rows = within(dialog).getAllByTestId('bus-client');
    expect(rows.map((r) => r.dataset.kind)).toEqual(['native', 'window', 'page', 'site']);
    expect(rows[0].textContent).toContain('192.168.1.20:53122');
    expect(rows[0].textContent).toContain('1200 / 15');
    expect(rows[3].textContent).toContain('https://results.example.org');
    expect(rows[3].textContent).toContain('0 / 3');
  });
});
