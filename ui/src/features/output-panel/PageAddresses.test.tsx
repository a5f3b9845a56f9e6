import { act, fireEvent, render, screen } from '@testing-library/react';
import QRCode from 'qrcode';
import { beforeAll, describe, expect, it } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { OutputPanelController, windowType, type OutputPanelDeps } from './outputPanelController';
import { PageAddresses } from './PageAddresses';
import { qrPath } from './QrCode';

function panel(answer: unknown) {
  const invoke = (async (name: string) =>
    name === 'page_server_addresses' ? answer : null) as OutputPanelDeps['invoke'];
  return new OutputPanelController({ invoke, sendPanelControl: () => undefined });
}

describe('page addresses for other computers', () => {
  beforeAll(() => setupI18n('en'));

  it('lists the chosen page on each network address, with a QR code of it on demand', async () => {
    const c = panel({ port: 8080, lanReachable: true, addresses: ['192.168.1.20', '10.0.0.7'] });
    c.setType('LED Scoreboard');
    await act(async () => render(<PageAddresses model={c} />));
    const shown = () => screen.getAllByRole('listitem').map((li) => li.querySelector('code')?.textContent);
    expect(shown()).toEqual(['http://192.168.1.20:8080/timekeeping.html', 'http://10.0.0.7:8080/timekeeping.html']);
    act(() => c.setType(windowType));
    expect(shown()[0]).toBe('http://192.168.1.20:8080/#/scoreboard');
    fireEvent.click(screen.getAllByRole('button', { name: 'QR' })[0]);
    const qr = screen.getByRole('img', { name: 'QR code of http://192.168.1.20:8080/#/scoreboard' });
    expect(qr.getAttribute('data-text')).toBe('http://192.168.1.20:8080/#/scoreboard');
  });

  it('says so when the page server answers on this computer only', async () => {
    const c = panel({ port: 41234, lanReachable: false, addresses: [] });
    await act(async () => render(<PageAddresses model={c} />));
    expect(
      screen.getByText('Port 8080 is taken: the page server (port 41234) answers on this computer only'),
    ).toBeTruthy();
    expect(screen.queryAllByRole('listitem')).toEqual([]);
  });
});

describe('QR drawing', () => {
  it('one unit square per dark module, inside a quiet zone', () => {
    const text = 'http://192.168.1.20:8080/timekeeping.html';
    const { modules } = QRCode.create(text, { errorCorrectionLevel: 'M' });
    const { size, d } = qrPath(text, 2);
    expect(size).toBe(modules.size + 4);
    const squares = d.match(/M(\d+) (\d+)h1v1h-1z/g) ?? [];
    expect(squares).toHaveLength(Array.from(modules.data).filter(Boolean).length);
    // The top-left finder pattern's corner module sits just inside the quiet zone.
    expect(d.startsWith('M2 2h1v1h-1z')).toBe(true);
  });
});
