import { describe, expect, it } from 'vitest';
import { portLabels } from '../../test/contracts';
import { findRemembered, portToRemember, readLastPort, writeLastPort } from './rememberedPort';

const labels = portLabels.map((p) => p.label);
const ftdi = portLabels.find((p) => p.name === 'ttyUSB0')!;

describe('the port remembered for connect at start', () => {
  it.each(portLabels.map((p) => [p.label, p]))('remembers %s by its stable name when it has one', (_label, p) => {
    expect(portToRemember(p.name, false, labels)).toEqual({ name: p.name, link: p.link, typed: false });
  });

  it('remembers a typed path as typed', () => {
    expect(portToRemember('/dev/serial/by-id/usb-x', true, labels)).toEqual({
      name: '/dev/serial/by-id/usb-x',
      link: null,
      typed: true,
    });
  });

  it.each([
    ['listed as it was', ['/dev/ttyUSB0 · FT232R USB UART (usb-FTDI_A)'], 'ttyUSB0'],
    [
      'back under another number: the stable name wins',
      ['/dev/ttyUSB0 · CP2102 (usb-other)', '/dev/ttyUSB3 · FT232R USB UART (usb-FTDI_A)'],
      'ttyUSB3',
    ],
    ['without its stable name in the list: the name', ['/dev/ttyUSB0'], 'ttyUSB0'],
    ['not there at all', ['/dev/ttyUSB1 · FT232R (usb-FTDI_B)'], null],
  ])('finds the remembered port %s', (_name, list, expected) => {
    expect(findRemembered({ name: 'ttyUSB0', link: 'usb-FTDI_A', typed: false }, list)).toBe(expected);
  });

  it('survives a restart; a stored value of another shape is none', () => {
    expect(readLastPort(localStorage)).toBeNull();
    writeLastPort(localStorage, { name: ftdi.name, link: ftdi.link, typed: false });
    expect(readLastPort(localStorage)).toEqual({ name: ftdi.name, link: ftdi.link, typed: false });
    localStorage.setItem('lastPort', JSON.stringify({ name: 7 }));
    expect(readLastPort(localStorage)).toBeNull();
  });
});
