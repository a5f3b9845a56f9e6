// The passages log as CSV for a spreadsheet: one row per recorded pulse, in time order.
import { fileStamp } from './download';

export interface PassageRow {
  timeTicks?: unknown;
  time?: unknown;
  node?: unknown;
  rider?: unknown;
  horse?: unknown;
  competitionId?: unknown;
}

const text = (v: unknown) => (v === undefined || v === null ? '' : String(v));

/**
 * One CSV cell. Rider and horse names come from outside: a leading =, +, -, @, tab or CR would
 * make a spreadsheet run it as a formula, so such a cell starts with an apostrophe.
 */
export function csvCell(v: unknown): string {
  let s = text(v);
  if (/^[=+\-@\t\r]/.test(s)) s = `'${s}`;
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

export const csvHeader = ['time', 'timeTicks', 'line', 'rider', 'horse', 'competition'];

export function passagesCsv(rows: readonly PassageRow[]): string {
  const sorted = [...rows].sort((a, b) => Number(a.timeTicks) - Number(b.timeTicks));
  const lines = [csvHeader.join(',')];
  for (const r of sorted) {
    lines.push([r.time, r.timeTicks, r.node, r.rider, r.horse, r.competitionId].map(csvCell).join(','));
  }
  return csvText(lines);
}

/** CRLF lines after a byte order mark, so a spreadsheet reads the accents of names right. */
export const csvText = (lines: readonly string[]): string => `\uFEFF${lines.join('\r\n')}\r\n`;

/** passages-2026-12-16-1432.csv for a local date and time. */
export const csvFileName = (now: Date): string => `passages-${fileStamp(now)}.csv`;
