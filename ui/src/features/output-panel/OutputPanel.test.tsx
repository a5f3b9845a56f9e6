import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { invoke } from '../../lib/invoke';
import { emptyRider } from '../../lib/riderRecord';
import { OutputPanel } from './OutputPanel';
import { OutputPanelController } from './outputPanelController';

function panel() {
  const c = new OutputPanelController({ invoke, sendPanelControl: () => undefined });
  c.setSource({ rider: emptyRider, runningTime: null });
  return c;
}

/** The bridge transport of invoke, answering list_serial_ports from a list the test changes. */
function serveCommands(ports: { list: string[] }) {
  const calls: string[] = [];
  vi.stubGlobal('fetch', async (url: string) => {
    const name = decodeURIComponent(String(url).replace(/^.*\/invoke\//, ''));
    calls.push(name);
    const body = name === 'list_serial_ports' ? JSON.stringify(ports.list) : 'null';
    return new Response(body, { status: 200 });
  });
  return calls;
}

describe('OutputPanel', () => {
  beforeAll(() => setupI18n('en'));

  it('busy ports cannot be chosen, and a chosen port that turns busy disables Connect', async () => {
    const ports = { list: ['/dev/ttyUSB0 · FT232R', '/dev/ttyUSB1 [BUSY] · USB'] };
    serveCommands(ports);
    render(<OutputPanel model={panel()} />);
    const select = (await screen.findByLabelText('COM port')) as HTMLSelectElement;
    await waitFor(() => expect(select.options).toHaveLength(3));
    expect([...select.options].map((o) => [o.value, o.disabled, o.title])).toEqual([
      ['', false, ''],
      ['/dev/ttyUSB0', false, '/dev/ttyUSB0 · FT232R'],
      ['/dev/ttyUSB1', true, '/dev/ttyUSB1 [BUSY] · USB'],
    ]);
    const connect = screen.getByRole('button', { name: 'Connect' });
    expect((connect as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(select, { target: { value: '/dev/ttyUSB0' } });
    expect((connect as HTMLButtonElement).disabled).toBe(false);

    ports.list = ['/dev/ttyUSB0 [busy] · FT232R'];
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Refresh' })));
    await waitFor(() => expect(select.options[1].disabled).toBe(true));
    expect(select.value).toBe('/dev/ttyUSB0');
    expect((screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows each type its own controls and help', async () => {
    serveCommands({ list: [] });
    render(<OutputPanel model={panel()} />);
    const type = screen.getByLabelText('Type');
    expect([...(type as HTMLSelectElement).options].map((o) => o.text)).toEqual([
      'FDS MLED',
      'TAG Modulo',
      'Window',
      'LED Scoreboard',
    ]);
    expect(screen.queryByLabelText('Brightness')).toBeNull();
    fireEvent.change(type, { target: { value: 'TAG Modulo' } });
    expect(screen.getByLabelText('Brightness')).toBeTruthy();
    fireEvent.change(type, { target: { value: 'Fenêtre' } });
    expect(screen.queryByLabelText('COM port')).toBeNull();
    expect(screen.getByLabelText('Mode')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Open in browser' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText('Opens a reflector for judges')).toBeTruthy();
    fireEvent.change(type, { target: { value: 'LED Scoreboard' } });
    expect(screen.queryByLabelText('Mode')).toBeNull();
    // The page sets its own pace: no baud to give.
    expect(screen.queryByLabelText('Baud')).toBeNull();
  });

  it('a connected panel keeps its Disconnect: page types stay shut until it is disconnected', async () => {
    serveCommands({ list: ['/dev/ttyUSB0'] });
    const c = panel();
    render(<OutputPanel model={c} />);
    const port = (await screen.findByLabelText('COM port')) as HTMLSelectElement;
    await waitFor(() => expect(port.options).toHaveLength(2));
    fireEvent.change(port, { target: { value: '/dev/ttyUSB0' } });
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    const type = screen.getByLabelText('Type') as HTMLSelectElement;
    expect([...type.options].map((o) => [o.text, o.disabled])).toEqual([
      ['FDS MLED', false],
      ['TAG Modulo', false],
      ['Window', true],
      ['LED Scoreboard', true],
    ]);
    expect(type.options[2].title).toBe('Disconnect the panel first');
    // A switch between panels keeps the connection and its button.
    fireEvent.change(type, { target: { value: 'TAG Modulo' } });
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    expect([...type.options].every((o) => !o.disabled)).toBe(true);
    fireEvent.change(type, { target: { value: 'Fenêtre' } });
    expect(screen.getByRole('button', { name: 'Open in browser' })).toBeTruthy();
  });

  it('a page no opener could open stays on show with its address, and goes with the next type', async () => {
    serveCommands({ list: [] });
    const c = new OutputPanelController({
      invoke: (async (name: string) => {
        if (name === 'serve_start') return 8123;
        throw name === 'open_in_browser' ? 'xdg-open: not found' : 'not allowed';
      }) as never,
      sendPanelControl: () => undefined,
      fetch: (async () => new Response('ok')) as typeof fetch,
      openWindow: null,
    });
    render(<OutputPanel model={c} />);
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'LED Scoreboard' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Open in browser' })));
    const failure = await screen.findByTestId('open-failed');
    expect(failure.textContent).toContain('The browser did not open (xdg-open: not found)');
    expect(failure.querySelector('code')?.textContent).toBe('http://127.0.0.1:8123/timekeeping.html');
    expect(screen.getAllByRole('button', { name: 'Copy' })).toHaveLength(1);
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'Fenêtre' } });
    expect(screen.queryByTestId('open-failed')).toBeNull();
  });
});
