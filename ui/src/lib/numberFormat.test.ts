import { describe, expect, it } from 'vitest';
import { fixedHalfUp, toNumber } from './numberFormat';

describe('fixedHalfUp', () => {
  const cases: { x: number; k: number; want: string | undefined }[] = [
    { x: 12.25, k: 1, want: '12.3' },
    { x: 1.005, k: 2, want: '1.01' },
    { x: 2.675, k: 2, want: '2.68' },
    { x: 2.5, k: 0, want: '3' },
    { x: -2.5, k: 0, want: '-2' },
    { x: -44.95, k: 1, want: '-44.9' },
    { x: -45, k: 1, want: '-45.0' },
    { x: 63.456, k: 2, want: '63.46' },
    { x: 30, k: 1, want: '30.0' },
    { x: -0.04, k: 1, want: '0.0' },
    { x: 1e-7, k: 2, want: '0.00' },
    { x: Number.NaN, k: 1, want: undefined },
    { x: Number.POSITIVE_INFINITY, k: 2, want: undefined },
  ];
  it('rounds half up and prints exactly k decimals; none for a value that is not finite', () => {
    for (const c of cases) expect(fixedHalfUp(c.x, c.k), `${c.x} to ${c.k}`).toBe(c.want);
  });
});

describe('toNumber', () => {
  it('reads numbers and decimal texts; anything else is not a number', () => {
    expect(toNumber(12.3)).toBe(12.3);
    expect(toNumber('12.3')).toBe(12.3);
    expect(toNumber(' -45 ')).toBe(-45);
    for (const v of ['', '  ', 'abc', null, undefined, true, {}]) expect(toNumber(v), String(v)).toBeNaN();
  });
});
