// Whether pulse times are shown in UTC or local time, judged from the device's running time.

export type Zone = 'utc' | 'local';

function hourDistance(x: number, y: number): number {
  const d = Math.abs(x - y) % 24;
  return d > 12 ? 24 - d : d;
}

/**
 * The zone whose hour of the instant `ticks` lies nearer to the hour written in
 * `time`; undefined when `time` does not start with two digits. A tie picks local time.
 */
export function chooseZone(time: string, localHour: number, utcHour: number): Zone | undefined {
  if (!/^\d\d/.test(time)) return undefined;
  const written = Number(time.slice(0, 2));
  return hourDistance(utcHour, written) < hourDistance(localHour, written) ? 'utc' : 'local';
}

export function zoneForRunningTime(time: string, ticks: number): Zone | undefined {
  const at = new Date(ticks);
  return chooseZone(time, at.getHours(), at.getUTCHours());
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** HH:MM:SS.mmm of the instant in the chosen zone. */
export function formatPulseTime(ticks: number, zone: Zone): string {
  const d = new Date(ticks);
  if (Number.isNaN(d.getTime())) return '—';
  return zone === 'utc'
    ? `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}.${pad(d.getUTCMilliseconds(), 3)}`
    : `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}
