import { describe, expect, it } from 'vitest';
import type { Invoke } from '../../lib/invoke';
import { pushJournal } from '../../lib/journal';
import { backEnd } from '../../test/backEnd';
import { ConnectionModel } from './connectionModel';

/** A connection model reporting to a journal of its own, newest entry first. */
function connection(call: Invoke) {
  let entries: string[] = [];
  const c = new ConnectionModel({ call, report: (e) => (entries = pushJournal(entries, e)) });
  return { c, journal: () => entries };
}

describe('connection model', () => {
  it('a failed DTR request turns the preference off, and the next connect does not ask again', async () => {
    localStorage.setItem('dtrOnConnect', '1');
    const b = backEnd({
      serial_set_signal: () => Promise.reject('Inappropriate ioctl for device'),
      list_serial_ports: () => ['/dev/ttyUSB0 · FT232R'],
    });
    const { c, journal } = connection(b.call);
    c.setProtocol({ apply_on_connect: false });
    await c.refreshPorts();
    c.selectPort('ttyUSB0');
    await c.connect();
    expect(journal().slice(0, 2)).toEqual(['⚠️ DTR non supporté — poursuite SANS DTR', '🔗 Connecté au port ttyUSB0']);
    expect(localStorage.getItem('dtrOnConnect')).toBe('0');
    expect(c.store.get().dtrOnConnect).toBe(false);
    await c.disconnect();
    await c.connect();
    const names = b.calls.map((x) => x[0]).filter((n) => n !== 'list_serial_ports');
    expect(names).toEqual(['start_connector', 'serial_set_signal', 'stop_connector', 'start_connector']);
    expect(b.calls.find((x) => x[0] === 'start_connector')![1]).toEqual({ port: '/dev/ttyUSB0', dtrOnConnect: true });
  });

  it('a failed connect journals the error text as JSON and stays disconnected', async () => {
    const b = backEnd({ start_connector: () => Promise.reject('Serial open error on COM9: busy') });
    const { c, journal } = connection(b.call);
    c.selectPort('COM9');
    await c.connect();
    expect(c.store.get().serialConnected).toBe(false);
    expect(journal()[0]).toBe('❌ start_connector error: "Serial open error on COM9: busy"');
  });

  it('a failed set-up write leaves the link connected', async () => {
    const b = backEnd({ serial_write_bytes: () => Promise.reject('serial port not open') });
    const { c, journal } = connection(b.call);
    c.selectPort('COM4');
    c.setProtocol({ protocol: 'usb_alge' });
    await c.connect();
    expect(c.store.get().serialConnected).toBe(true);
    expect(journal()[0]).toBe('⚠️ Setup après connexion: "serial port not open"');
    expect(b.calls.filter((x) => x[0] === 'serial_write_bytes')).toHaveLength(1);
  });

  it('"Other port…" connects to the typed path as typed, keeps it across refreshes and remembers it', async () => {
    localStorage.removeItem('otherPort');
    const b = backEnd({ list_serial_ports: () => ['/dev/ttyUSB0 · FT232R'] });
    const { c } = connection(b.call);
    c.setProtocol({ apply_on_connect: false });
    c.chooseOtherPort();
    expect(c.store.get().selectedPort).toBe('');
    c.setOtherPort(' /dev/serial/by-id/usb-FDS_T-Box_1234-if00 ');
    await c.refreshPorts();
    expect(c.store.get().selectedPort).toBe('/dev/serial/by-id/usb-FDS_T-Box_1234-if00');
    await c.connect();
    expect(b.calls.find((x) => x[0] === 'start_connector')![1]).toEqual({
      port: '/dev/serial/by-id/usb-FDS_T-Box_1234-if00',
      dtrOnConnect: false,
    });
    expect(localStorage.getItem('otherPort')).toBe(' /dev/serial/by-id/usb-FDS_T-Box_1234-if00 ');

    // A new window offers the remembered path; picking a listed port leaves it.
    const again = connection(backEnd({ list_serial_ports: () => ['/dev/ttyUSB0 · FT232R'] }).call).c;
    expect(again.store.get().otherPort).toBe(' /dev/serial/by-id/usb-FDS_T-Box_1234-if00 ');
    again.chooseOtherPort();
    expect(again.store.get().selectedPort).toBe('/dev/serial/by-id/usb-FDS_T-Box_1234-if00');
    await again.refreshPorts();
    again.selectPort('ttyUSB0');
    expect(again.store.get()).toMatchObject({ otherChosen: false, selectedPort: 'ttyUSB0' });
  });
});
