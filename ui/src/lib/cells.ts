// The timing cells as the FDS records tell of them: battery, signal and how long a line has been quiet.

/** The last reading of one FDS channel, as device_health gives it. */
export interface CellReading {
  channel: number;
  /** Battery level, 0 (empty) … 15. */
  level: number;
  usbPower: boolean;
  charging: boolean;
  /** Received signal strength in dBm. */
  rssi: number;
  /** Age of the reading. */
  msAgo: number;
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The readings of a device_health answer's `cells`; a malformed entry is left out. */
export function parseCells(value: unknown): CellReading[] {
  if (!Array.isArray(value)) return [];
  const out: CellReading[] = [];
  for (const v of value as Record<string, unknown>[]) {
    if (typeof v !== 'object' || v === null) continue;
    if (!isNum(v.channel) || !isNum(v.level) || !isNum(v.rssi) || !isNum(v.msAgo)) continue;
    out.push({
      channel: v.channel,
      level: v.level,
      usbPower: v.usbPower === true,
      charging: v.charging === true,
      rssi: v.rssi,
      msAgo: v.msAgo,
    });
  }
  return out;
}

/** The channel a mapping source names when it is an FDS channel number ("3", " 12 "); null otherwise. */
export function fdsChannel(source: string): number | null {
  const s = source.trim();
  if (!/^\d{1,3}$/.test(s)) return null;
  const n = Number(s);
  return n >= 1 && n <= 255 ? n : null;
}

export type CellTone = 'ok' | 'low' | 'critical';

export const batteryFull = 15;
/**
 * The device reports 10 and above for a healthy cell (its own 0–5 scale stops at 10), so the useful range
 * is 0–10: at 5, half of it, a cell should be changed between rounds; at 2 it may stop within a round.
 */
export const batteryLow = 5;
export const batteryCritical = 2;

export interface BatteryGauge {
  level: number;
  /** The filled part of the gauge, 0 … 1. */
  fill: number;
  tone: CellTone;
  usbPower: boolean;
  charging: boolean;
}

export function batteryGauge(c: CellReading): BatteryGauge {
  const level = Math.min(batteryFull, Math.max(0, Math.round(c.level)));
  // A cell on USB power does not run down, whatever its level.
  const tone: CellTone = c.usbPower ? 'ok' : level <= batteryCritical ? 'critical' : level <= batteryLow ? 'low' : 'ok';
  return { level, fill: level / batteryFull, tone, usbPower: c.usbPower, charging: c.charging };
}

/** The floor in dBm of 4, 3, 2 and 1 bars; weaker than the last is no bar. */
export const signalFloors = [-65, -75, -85, -95] as const;

export interface SignalBars {
  bars: 0 | 1 | 2 | 3 | 4;
  tone: CellTone;
  rssi: number;
}

/**
 * Bars from the signal strength: -65 dBm and better is a sure link, each 10 dB weaker one bar less; one
 * bar is a link that may lose a resend, none one that may lose an impulse. Zero or above is no radio
 * reading at all (a wired input): no bars are shown.
 */
export function signalBars(rssi: number): SignalBars | null {
  if (!Number.isFinite(rssi) || rssi >= 0) return null;
  const above = signalFloors.findIndex((floor) => rssi >= floor);
  const bars = (above === -1 ? 0 : 4 - above) as SignalBars['bars'];
  return { bars, tone: bars === 0 ? 'critical' : bars === 1 ? 'low' : 'ok', rssi };
}

/** No impulse and no reading for this long on a live device marks a line: a cell asleep, off or out of range. */
export const silentAfterMs = 10 * 60_000;

export interface LineQuiet {
  /** The device is connected (not stopped, not lost). */
  deviceLive: boolean;
  /** Since the port opened; quiet cannot be longer. */
  openMsAgo: number | null;
  /** Age of the line's cell reading, when there is one. */
  readingMsAgo: number | null;
  /** Since the last impulse from the device on the line, when there was one. */
  impulseMsAgo: number | null;
}

export function lineSilent(q: LineQuiet): boolean {
  if (!q.deviceLive) return false;
  const ages = [q.openMsAgo, q.readingMsAgo, q.impulseMsAgo].filter(isNum);
  return ages.length > 0 && Math.min(...ages) >= silentAfterMs;
}
