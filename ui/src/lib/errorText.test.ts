import { describe, expect, it } from 'vitest';
import { splitOpenError } from './errorText';

describe('the system’s words in a back-end error', () => {
  it.each([
    ['Serial open error on /dev/ttyUSB0: No such file or directory', '/dev/ttyUSB0', 'No such file or directory'],
    ['Serial open error on \\\\.\\COM5: Access is denied.', '\\\\.\\COM5', 'Access is denied.'],
    [
      'Serial open error on /dev/pts/4: baud rate 9600 not supported: x',
      '/dev/pts/4',
      'baud rate 9600 not supported: x',
    ],
    ['End of file', null, 'End of file'],
    ['Serial open error', null, 'Serial open error'],
  ])('%s', (text, port, os) => {
    expect(splitOpenError(text)).toEqual({ port, os });
  });
});
