import { describe, expect, it } from 'vitest';
import { statusCodeName } from './statusCodes';
import { timeBox } from './timeBox';

describe('time box', () => {
  it.each([
    { name: 'running clock', clock: '23.1', down: false, code: undefined, want: { text: '23.1', look: 'clock' } },
    { name: 'stopped clock', clock: '63.46', down: false, code: undefined, want: { text: '63.46', look: 'clock' } },
    {
      name: 'count-down kept negative',
      clock: '-43.0',
      down: true,
      code: undefined,
      want: { text: '43.0', look: 'countdown' },
    },
    {
      name: 'count-down kept positive',
      clock: '42.8',
      down: true,
      code: undefined,
      want: { text: '42.8', look: 'countdown' },
    },
    {
      name: 'count-down past zero',
      clock: '0.3',
      down: true,
      code: undefined,
      want: { text: '0.3', look: 'countdown' },
    },
    {
      name: 'eliminated',
      clock: '0.00',
      down: false,
      code: statusCodeName(999),
      want: { text: 'ELI', look: 'status' },
    },
    {
      name: 'retired',
      clock: '41.00',
      down: false,
      code: statusCodeName('666'),
      want: { text: 'RET', look: 'status' },
    },
    { name: 'withdrawn', clock: '0.00', down: false, code: statusCodeName(888), want: { text: 'WDN', look: 'status' } },
    {
      name: 'disqualified',
      clock: '0.00',
      down: false,
      code: statusCodeName(998),
      want: { text: 'DSQ', look: 'status' },
    },
    {
      name: 'not a code',
      clock: '41.00',
      down: false,
      code: statusCodeName(4),
      want: { text: '41.00', look: 'clock' },
    },
    {
      name: 'a code during the count-down',
      clock: '-3.0',
      down: true,
      code: 'ELI',
      want: { text: '3.0', look: 'countdown' },
    },
  ])('$name', ({ clock, down, code, want }) => {
    expect(timeBox(clock, down, code)).toEqual(want);
  });
});
