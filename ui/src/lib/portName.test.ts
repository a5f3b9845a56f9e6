import { describe, expect, it } from 'vitest';
import { portLabels } from '../test/contracts';
import { extractPortName, parsePortLabel, portDetail } from './portName';

/** The shared fixture's label of this path. */
const labelOf = (path: string) => portLabels.find((r) => r.path === path)!.label;

describe('port labels of list_serial_ports', () => {
  it.each(portLabels.map(({ label, ...fields }) => [label, fields]))('%s', (label, fields) => {
    expect(parsePortLabel(label)).toEqual(fields);
  });

  it.each([
    ['bare path', '/dev/pts/4', { path: '/dev/pts/4', busy: false, product: null, link: null, simulatorPid: null }],
    [
      'stable name without a product',
      '/dev/ttyS0 (platform-serial8250:0)',
      { product: null, link: 'platform-serial8250:0' },
    ],
    ['busy mark in lower case', '/dev/ttyS0 [busy]', { busy: true }],
    [
      'a product named like a simulator is a product',
      '/dev/ttyUSB0 · tbox-sim simulator (pid 4) clone',
      { product: 'tbox-sim simulator (pid 4) clone', simulatorPid: null },
    ],
  ])('%s', (_name, label, expected) => {
    expect(parsePortLabel(label)).toMatchObject(expected);
  });
});

describe('port name extraction', () => {
  it.each([
    ['Windows name', 'COM3', 'COM3'],
    ['lower case, upper-cased', 'com12', 'COM12'],
    ['inside parentheses', 'USB Serial (COM7) · FT232R', 'COM7'],
    ['after a backslash', '\\\\.\\COM10', 'COM10'],
    ['COM glued to a word does not count', 'TELECOM5 adapter', 'TELECOM5'],
    ['macOS callout', '/dev/cu.usbserial-1410 · USB', 'cu.usbserial-1410'],
    ['macOS dial-in with a dot is kept whole', '/dev/tty.usbserial-A1 · USB', '/dev/tty.usbserial-A1'],
    ['pseudo-terminal: up to the first blank', '/dev/pts/4', '/dev/pts/4'],
    ['tab ends the name', 'port9\tUSB', 'port9'],
    ['tty alone is not a name', '/dev/tty', '/dev/tty'],
    ['stable name holding COM and tty', '/dev/ttyUSB1 [BUSY] · FT232R (usb-ACME_COM5_tty9-if00)', 'ttyUSB1'],
    ['by-path name', '/dev/ttyS0 (platform-serial8250:0)', 'ttyS0'],
  ])('%s', (_name, label, expected) => {
    expect(extractPortName(label)).toBe(expected);
  });
});

describe('port detail', () => {
  it.each([
    ['nothing more', labelOf('/dev/ttyS0'), { detail: '' }],
    ['product and stable name', labelOf('/dev/ttyACM0'), { detail: '· USB (pci-0000:00:14.0-usb-0:2:1.0)' }],
    ['busy mark kept', labelOf('COM12'), { detail: '[BUSY] · USB Serial Port' }],
    ['simulator', labelOf('/dev/pts/3'), { detail: '', simulatorPid: '4242' }],
    ['held simulator', labelOf('/dev/pts/5'), { detail: '[BUSY]', simulatorPid: '77' }],
    [
      'a product named like it is not one',
      '/dev/ttyUSB0 · tbox-sim simulator (pid 4) clone',
      {
        detail: '· tbox-sim simulator (pid 4) clone',
      },
    ],
  ])('%s', (_name, label, expected) => {
    expect(portDetail(label)).toEqual(expected);
  });
});
