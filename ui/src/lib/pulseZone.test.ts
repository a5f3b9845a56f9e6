import { describe, expect, it } from 'vitest';
import { chooseZone, formatPulseTime } from './pulseZone';

describe('pulse timestamp zone', () => {
  it.each([
    ['written hour equals local hour', '14:03:07.1', 14, 13, 'local'],
    ['written hour equals UTC hour', '14:03:07.1', 15, 14, 'utc'],
    ['same zone: tie picks local', '09:00:00.000', 9, 9, 'local'],
    ['distance wraps round midnight', '23:59:59.000', 1, 0, 'utc'],
    ['local after midnight, UTC before', '00:10:00.000', 0, 23, 'local'],
    ['equal distances either side pick local', '12:00:00.000', 13, 11, 'local'],
  ] as const)('%s', (_name, time, local, utc, expected) => {
    expect(chooseZone(time, local, utc)).toBe(expected);
  });

  it('keeps the choice when the time does not start with two digits', () => {
    expect(chooseZone('4:03:07', 4, 3)).toBeUndefined();
    expect(chooseZone('', 4, 3)).toBeUndefined();
  });

  it('formats HH:MM:SS.mmm in UTC', () => {
    expect(formatPulseTime(Date.UTC(2025, 7, 23, 9, 5, 3, 7), 'utc')).toBe('09:05:03.007');
  });
});
