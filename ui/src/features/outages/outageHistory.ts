// The outage history as the back end keeps it, what of it is still going on, and its CSV form.
import { fileStamp } from '../../lib/download';
import { csvCell, csvText } from '../../lib/passagesCsv';

export const outageCauses = ['device', 'competitionSoftware', 'bus'] as const;
export type OutageCause = (typeof outageCauses)[number];

export interface Outage {
  id: number;
  cause: OutageCause;
  /** UTC epoch milliseconds. */
  startMs: number;
  /** Null while it lasts. */
  endMs: number | null;
  detail: string;
  /** Seen by this window only: the back end has not recorded it (yet). */
  unsaved?: boolean;
}

/** One alarm line: a cause that is out now, since its earliest outage still going on. */
export interface OutageAlarm {
  cause: OutageCause;
  sinceMs: number;
  detail: string;
}

/** What the window reports of its own bus link: the back end cannot see the link it lost. */
export interface BusOutage {
  cause: 'bus';
  startMs: number;
  endMs: number;
}

const isCause = (v: unknown): v is OutageCause => outageCauses.includes(v as OutageCause);
const isTime = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** An outage_history answer; an entry of another shape is left out, an answer that is no list gives none. */
export function parseOutages(value: unknown): Outage[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((v: unknown) => {
    if (typeof v !== 'object' || v === null) return [];
    const o = v as Record<string, unknown>;
    if (!isTime(o.id) || !isCause(o.cause) || !isTime(o.startMs)) return [];
    if (o.endMs !== null && !isTime(o.endMs)) return [];
    return [{ id: o.id, cause: o.cause, startMs: o.startMs, endMs: o.endMs, detail: String(o.detail ?? '') }];
  });
}

/**
 * The causes out now, one alarm each, in a fixed order (the device first: it is what the timekeeper
 * can act on). The window's own lost link counts as a bus outage from `linkDownSinceMs`.
 */
export function ongoingAlarms(rows: readonly Outage[], linkDownSinceMs: number | null): OutageAlarm[] {
  const ongoing: Outage[] = rows.filter((r) => r.endMs === null);
  if (linkDownSinceMs !== null)
    ongoing.push({ id: 0, cause: 'bus', startMs: linkDownSinceMs, endMs: null, detail: '' });
  return outageCauses.flatMap((cause) => {
    const first = ongoing.filter((r) => r.cause === cause).sort((a, b) => a.startMs - b.startMs)[0];
    return first ? [{ cause, sinceMs: first.startMs, detail: first.detail }] : [];
  });
}

/**
 * The window's bus link came back at `upMs` after going down at `downSinceMs`: an outage to record when
 * it lasted the grace at least (a shorter drop passed unseen), else null.
 */
export function busOutageToReport(downSinceMs: number | null, upMs: number, graceMs: number): BusOutage | null {
  if (downSinceMs === null || upMs - downSinceMs < graceMs) return null;
  return { cause: 'bus', startMs: downSinceMs, endMs: upMs };
}

/**
 * Newest first: the back end's rows with the window's unrecorded ones among them, and the window's own
 * lost link while it lasts (recorded once it is back).
 */
export function historyRows(
  recorded: readonly Outage[],
  unsaved: readonly Outage[],
  linkDownSinceMs: number | null,
): Outage[] {
  const own: Outage[] =
    linkDownSinceMs === null
      ? []
      : [{ id: 0, cause: 'bus', startMs: linkDownSinceMs, endMs: null, detail: '', unsaved: true }];
  return [...recorded, ...unsaved, ...own].sort((a, b) => b.startMs - a.startMs);
}

const two = (n: number) => String(n).padStart(2, '0');

/** 14:02:11, local time. */
export function clockText(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** 2026-12-18 14:02:11, local time. */
export function dateTimeText(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${clockText(ms)}`;
}

/** 12 s, 3 min 05 s, 2 h 07 min: seconds count only while minutes are few. */
export function durationText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${two(s % 60)} s`;
  return `${Math.floor(s / 3600)} h ${two(Math.floor(s / 60) % 60)} min`;
}

export const outagesCsvHeader = ['start', 'end', 'seconds', 'cause', 'detail', 'recorded'];

/**
 * Oldest first, local times; an outage still going on has no end and no length. `recorded` says
 * whether the back end holds it, so a row only this window saw is not taken for the back end's.
 */
export function outagesCsv(rows: readonly Outage[]): string {
  const lines = [outagesCsvHeader.join(',')];
  for (const r of [...rows].sort((a, b) => a.startMs - b.startMs)) {
    const end = r.endMs === null ? '' : dateTimeText(r.endMs);
    const seconds = r.endMs === null ? '' : ((r.endMs - r.startMs) / 1000).toFixed(1);
    const recorded = r.unsaved ? 'no' : 'yes';
    lines.push([dateTimeText(r.startMs), end, seconds, r.cause, r.detail, recorded].map(csvCell).join(','));
  }
  return csvText(lines);
}

export const outagesFileName = (now: Date): string => `outages-${fileStamp(now)}.csv`;
