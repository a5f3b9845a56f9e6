import { describe, expect, it } from 'vitest';
import { extractPortName } from './portName';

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
  ])('%s', (_name, label, expected) => {
    expect(extractPortName(label)).toBe(expected);
  });
});
