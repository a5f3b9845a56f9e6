// Which names a mapping row may hold: sources the device can send, targets Equipe has.
import { timingLines, type MappingEntry } from '../../lib/lines';

/**
 * The back end looks a pulse up under the names its decoder gives it, upper-cased:
 * - an FDS frame by its channel byte in decimal, 0 to 255;
 * - an ALGE / THCOM08 line by its key (1 to 8, C1 to C255, M1, M2), by its channel number,
 *   and by COM and that number.
 * A name outside these is never looked up, so a row holding one maps nothing.
 */
export function isDeviceSource(source: string): boolean {
  const name = source.trim().toUpperCase();
  if (name === 'M1' || name === 'M2') return true;
  const m = /^(C|COM)?(\d{1,3})$/.exec(name);
  if (!m) return false;
  const n = Number(m[2]);
  // The decoder writes numbers without leading zeros: "03" would never be looked up.
  if (String(n) !== m[2] || n > 255) return false;
  return m[1] === undefined || n >= 1;
}

const targets: readonly string[] = timingLines.map((l) => l.target);

export type SourceProblem = 'empty' | 'unknown' | 'duplicate';
export type TargetProblem = 'empty' | 'unknown' | 'lowerCase';

export interface RowCheck {
  source: SourceProblem | null;
  target: TargetProblem | null;
  /** For a duplicate source: the 1-based row that has it first. */
  firstRow?: number;
}

function targetProblem(target: string): TargetProblem | null {
  const line = target.trim();
  if (line === '') return 'empty';
  if (targets.includes(line)) return null;
  // Equipe takes the name as sent: "a" is no line of its.
  return targets.includes(line.toUpperCase()) ? 'lowerCase' : 'unknown';
}

/**
 * One check per row. A row left wholly empty is no row (saving drops it); a half-filled one is
 * refused rather than dropped. A source twice is refused: the back end would keep only the last row
 * while the reflector shows the first.
 */
export function checkMapping(rows: readonly MappingEntry[]): RowCheck[] {
  const seen = new Map<string, number>();
  return rows.map((row, i) => {
    const source = row.source.trim();
    const target = row.mapped.trim();
    if (source === '' && target === '') return { source: null, target: null };
    const check: RowCheck = { source: null, target: targetProblem(target) };
    const key = source.toUpperCase();
    if (source === '') check.source = 'empty';
    else if (!isDeviceSource(source)) check.source = 'unknown';
    else if (seen.has(key)) {
      check.source = 'duplicate';
      check.firstRow = seen.get(key)! + 1;
    } else seen.set(key, i);
    return check;
  });
}

export const mappingValid = (checks: readonly RowCheck[]) =>
  checks.every((c) => c.source === null && c.target === null);
