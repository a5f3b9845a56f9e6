import { describe, expect, it } from 'vitest';
import { extractPortName, portDetail } from './portName';

describe('port name extraction', () => {
  it.each([
    ['Windows name', 'COM3', 'COM3'],
    ['lower case, upper-cased', 'com12', 'COM12'],
    ['inside parentheses', 'USB Serial (COM7) · FT232R', 'COM7'],
    ['after a backslash', '\\\\.\\COM10', 'COM10'],
    ['COM glued to a word does not count', 'TELECOM5 adapter', 'TELECOM5'],
    ['Linux path drops its directory', '/dev/ttyUSB0 · FT232R USB UART', 'ttyUSB0'],
    ['busy mark after the name', '/dev/ttyACM1 [BUSY] · T-Box', 'ttyACM1'],
    ['macOS callout', '/dev/cu.usbserial-1410 · USB', 'cu.usbserial-1410'],
    ['macOS dial-in with a dot is kept whole', '/dev/tty.usbserial-A1 · USB', '/dev/tty.usbserial-A1'],
    ['pseudo-terminal: up to the first blank', '/dev/pts/4', '/dev/pts/4'],
    ['tab ends the name', 'port9\tUSB', 'port9'],
    ['tty alone is not a name', '/dev/tty', '/dev/tty'],
    ['stable name after the product', '/dev/ttyUSB0 · T-Box (usb-FDS_T-Box_1234-if00)', 'ttyUSB0'],
    ['stable name holding COM and tty', '/dev/ttyUSB1 [BUSY] · FT232R (usb-ACME_COM5_tty9-if00)', 'ttyUSB1'],
    ['by-path name', '/dev/ttyS0 (platform-serial8250:0)', 'ttyS0'],
    ['simulator', '/dev/pts/5 · tbox-sim simulator (pid 42)', '/dev/pts/5'],
  ])('%s', (_name, label, expected) => {
    expect(extractPortName(label)).toBe(expected);
  });
});

describe('port detail', () => {
  it.each([
    ['nothing more', '/dev/ttyS0', { detail: '' }],
    ['product and stable name', '/dev/ttyUSB0 · T-Box (usb-FDS_1)', { detail: '· T-Box (usb-FDS_1)' }],
    ['busy mark kept', '/dev/ttyACM0 [BUSY] · USB', { detail: '[BUSY] · USB' }],
    ['simulator', '/dev/pts/5 · tbox-sim simulator (pid 42)', { detail: '', simulatorPid: '42' }],
    ['held simulator', '/dev/pts/5 [BUSY] · tbox-sim simulator (pid 7)', { detail: '[BUSY]', simulatorPid: '7' }],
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
