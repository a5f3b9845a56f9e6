// The timing device's health: the back end's device_health answer, and the verdict the window shows of it.
import { quotedError, splitOpenError } from './errorText';
import { extractPortName } from './portName';
import { parseCells, type CellReading } from './cells';

export interface DeviceHealth {
  state: 'stopped' | 'connected' | 'reconnecting';
  path: string | null;
  /** The device node it came back under after an outage, when not the one first opened. */
  cameBackAs: string | null;
  lastBytesMsAgo: number | null;
  openMsAgo: number | null;
  frames: number;
  pulses: number;
  lastError: string | null;
  /** The last battery and signal reading of each FDS channel heard from; always set by parseDeviceHealth. */
  cells?: CellReading[];
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);

/** A device_health answer, or null when it is not one. */
export function parseDeviceHealth(value: unknown): DeviceHealth | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v.state !== 'stopped' && v.state !== 'connected' && v.state !== 'reconnecting') return null;
  return {
    state: v.state,
    path: text(v.path),
    cameBackAs: text(v.cameBackAs),
    lastBytesMsAgo: num(v.lastBytesMsAgo),
    openMsAgo: num(v.openMsAgo),
    frames: num(v.frames) ?? 0,
    pulses: num(v.pulses) ?? 0,
    lastError: text(v.lastError),
    cells: parseCells(v.cells),
  };
}

export type HealthLevel = 'ok' | 'warn' | 'error' | 'off';

export type HealthKey = 'off' | 'live' | 'waiting' | 'quiet' | 'silent' | 'reconnecting' | 'failed' | 'unknown';

/** How the window judges the device's health: the colour and text of the status line and badge. */
export interface HealthVerdict {
  level: HealthLevel;
  /** The text key under deviceHealth. */
  key: HealthKey;
  /** Milliseconds since the last byte (or since the port opened when none came). */
  silenceMs?: number;
  /** The operating system's words, without the back end's frame. */
  error?: string;
  /** The port that would not open. */
  port?: string;
  frames?: number;
  pulses?: number;
  cameBackAs?: string;
}

/** Bytes within this long read as a device talking right now. */
export const liveWindowMs = 2000;
/** A tick may be this late before the silence counts as trouble (transfer, polling, a busy device). */
export const tickMarginMs = 1500;

/**
 * Green while bytes arrive, or while the port is open and quiet for less than
 * the expected tick period plus a margin; amber during an outage or a silence
 * the ticks rule out; red when a start failed.
 * @param expectedTickMs the device's tick period when it was set up to send ticks, else null
 * @param unknown the last device_health request failed while the window believes it is connected
 */
export function judgeHealth(
  health: DeviceHealth | null,
  expectedTickMs: number | null,
  unknown = false,
): HealthVerdict {
  if (unknown) return { level: 'warn', key: 'unknown' };
  if (!health) return { level: 'off', key: 'off' };
  const counts = {
    frames: health.frames,
    pulses: health.pulses,
    ...(health.cameBackAs ? { cameBackAs: health.cameBackAs } : {}),
  };
  if (health.state === 'stopped') {
    if (!health.lastError) return { level: 'off', key: 'off' };
    const { port, os } = splitOpenError(health.lastError);
    const named = port ?? health.path;
    return { level: 'error', key: 'failed', error: os, port: named === null ? '' : extractPortName(named) };
  }
  if (health.state === 'reconnecting') {
    return { level: 'warn', key: 'reconnecting', error: health.lastError ?? '', ...counts };
  }
  const silenceMs = health.lastBytesMsAgo ?? health.openMsAgo ?? 0;
  if (expectedTickMs !== null && silenceMs > expectedTickMs + tickMarginMs) {
    return { level: 'warn', key: 'silent', silenceMs, ...counts };
  }
  if (health.lastBytesMsAgo === null) return { level: 'ok', key: 'waiting', ...counts };
  return { level: 'ok', key: silenceMs <= liveWindowMs ? 'live' : 'quiet', silenceMs, ...counts };
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

/**
 * The status line's text, in the current language; `seconds` writes a duration the language's way,
 * `errorAs` the error inside the sentence (quoted, unless the caller shows it apart).
 */
export function describeHealth(
  h: HealthVerdict,
  t: Translate,
  seconds: (ms: number) => string,
  tickLabel: string,
  errorAs: (error: string) => string = quotedError,
): string {
  const main = t(`deviceHealth.${h.key}`, {
    ago: h.silenceMs === undefined ? '' : seconds(h.silenceMs),
    tick: tickLabel,
    error: errorAs(h.error ?? ''),
    port: h.port ?? '',
  });
  if (h.frames === undefined || h.level === 'off') return main;
  const counts = `${main} · ${t('deviceHealth.counts', { frames: h.frames, pulses: h.pulses ?? 0 })}`;
  return h.cameBackAs ? `${counts} · ${t('deviceHealth.cameBackAs', { device: h.cameBackAs })}` : counts;
}
