import { describe, expect, it } from 'vitest';
import { startClean } from './riderChange';

describe('a new rider starts clean', () => {
  const riderA = { id: 11, startNo: 4, rider: 'A', horse: 'Hx', totalFaults: 5, faults: 4, rank: 2, round: 2 };
  const cases: { name: string; old: Record<string, unknown>; m: Record<string, unknown>; want: object }[] = [
    {
      name: 'another id: the missing total and rank go, the round stays',
      old: riderA,
      m: { id: 12, startNo: 5, rider: 'B', faults: 0 },
      want: { ...riderA, id: 11, startNo: 4, rider: 'A', horse: undefined, totalFaults: undefined, rank: undefined },
    },
    { name: 'same id, other start number: same rider', old: riderA, m: { id: 11, startNo: 9 }, want: riderA },
    { name: 'same id as text', old: riderA, m: { id: '11', time: 3 }, want: riderA },
    {
      name: 'no id, another start number',
      old: { startNo: 4, rider: 'A', totalFaults: 5 },
      m: { startNo: 5, faults: 0 },
      want: { startNo: 4, rider: undefined, totalFaults: undefined },
    },
    {
      name: 'no id, same start number',
      old: { startNo: 4, totalFaults: 5 },
      m: { startNo: 4 },
      want: { startNo: 4, totalFaults: 5 },
    },
    { name: 'null id and no start number: no change', old: riderA, m: { id: null, time: 1 }, want: riderA },
    { name: 'a clock message alone: no change', old: riderA, m: { running: true, time: 12 }, want: riderA },
    {
      name: 'the first rider ever',
      old: { round: 1 },
      m: { id: 1, rider: 'A' },
      want: { round: 1 },
    },
  ];
  it.each(cases)('$name', ({ old, m, want }) => {
    expect(startClean(old, m)).toEqual(want);
  });

  it('the merge after the clean start shows the new rider only', () => {
    const m = { id: 12, rider: 'B', faults: 0 };
    expect({ ...startClean(riderA, m), ...m }).toMatchObject({ rider: 'B', faults: 0, totalFaults: undefined });
  });
});
