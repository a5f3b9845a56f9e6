import { fixedHalfUp } from './numberFormat';

// Start-to-finish difference of two timeTicks inputs, in seconds with two decimals.

export function difference(start: string, finish: string): string {
  const a = Number(start);
  const b = Number(finish);
  if (!Number.isFinite(a) || !Number.isFinite(b)) return 'NaN';
  const d = b - a;
  const magnitude = fixedHalfUp(Math.abs(d) / 1000, 2) ?? 'NaN';
  return d < 0 ? `-${magnitude}` : magnitude;
}
