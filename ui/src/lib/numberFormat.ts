// Number texts with a fixed count of decimals, rounded half up.

/** x rounded half up to k decimals and printed with exactly k decimals; undefined when x is not finite. */
export function fixedHalfUp(x: number, k: number): string | undefined {
  if (!Number.isFinite(x)) return undefined;
  const text = String(x);
  // Shift by decimal exponent rather than by multiplying, so 1.005 rounds to 1.01.
  const shifted = text.includes('e') ? x * 10 ** k : Number(`${text}e${k}`);
  const rounded = Math.round(shifted);
  const result = Number(`${rounded}e-${k}`).toFixed(k);
  return result === `-${(0).toFixed(k)}` ? (0).toFixed(k) : result;
}

/** A value that arrives as a number or as decimal text, read as a number. */
export function toNumber(v: unknown): number {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v);
  return Number.NaN;
}

/** A duration in seconds with one decimal, written the language's way (0,4 in French and Dutch). */
export function secondsText(ms: number, language: string): string {
  try {
    return new Intl.NumberFormat(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(ms / 1000);
  } catch {
    return (ms / 1000).toFixed(1);
  }
}
