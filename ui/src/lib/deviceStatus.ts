// The timing device's health as the window shows it, judged from the back end's connector_status answer.

export interface DeviceStatus {
  state: 'stopped' | 'connected' | 'reconnecting';
  path: string | null;
  /** The device node it came back under after an outage, when not the one first opened. */
  cameBackAs: string | null;
  lastBytesMsAgo: number | null;
  openMsAgo: number | null;
  frames: number;
  pulses: number;
  lastError: string | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);

/** A connector_status answer, or null when it is not one. */
export function parseDeviceStatus(value: unknown): DeviceStatus | null {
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
  };
}

export type HealthLevel = 'ok' | 'warn' | 'error' | 'off';

export type HealthKey = 'off' | 'live' | 'waiting' | 'quiet' | 'silent' | 'reconnecting' | 'failed' | 'unknown';

export interface DeviceHealth {
  level: HealthLevel;
  /** The text key under deviceStatus. */
  key: HealthKey;
  /** Milliseconds since the last byte (or since the port opened when none came). */
  silenceMs?: number;
  error?: string;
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
 * @param unknown the last status request failed while the window believes it is connected
 */
export function deviceHealth(
  status: DeviceStatus | null,
  expectedTickMs: number | null,
  unknown = false,
): DeviceHealth {
  if (unknown) return { level: 'warn', key: 'unknown' };
  if (!status) return { level: 'off', key: 'off' };
  const counts = {
    frames: status.frames,
    pulses: status.pulses,
    ...(status.cameBackAs ? { cameBackAs: status.cameBackAs } : {}),
  };
  if (status.state === 'stopped') {
    return status.lastError ? { level: 'error', key: 'failed', error: status.lastError } : { level: 'off', key: 'off' };
  }
  if (status.state === 'reconnecting') {
    return { level: 'warn', key: 'reconnecting', error: status.lastError ?? '', ...counts };
  }
  const silenceMs = status.lastBytesMsAgo ?? status.openMsAgo ?? 0;
  if (expectedTickMs !== null && silenceMs > expectedTickMs + tickMarginMs) {
    return { level: 'warn', key: 'silent', silenceMs, ...counts };
  }
  if (status.lastBytesMsAgo === null) return { level: 'ok', key: 'waiting', ...counts };
  return { level: 'ok', key: silenceMs <= liveWindowMs ? 'live' : 'quiet', silenceMs, ...counts };
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** The status line's text, in the current language; `seconds` writes a duration the language's way. */
export function describeHealth(
  h: DeviceHealth,
  t: Translate,
  seconds: (ms: number) => string,
  tickLabel: string,
): string {
  const main = t(`deviceStatus.${h.key}`, {
    ago: h.silenceMs === undefined ? '' : seconds(h.silenceMs),
    tick: tickLabel,
    error: h.error ?? '',
  });
  if (h.frames === undefined || h.level === 'off') return main;
  const counts = `${main} · ${t('deviceStatus.counts', { frames: h.frames, pulses: h.pulses ?? 0 })}`;
  return h.cameBackAs ? `${counts} · ${t('deviceStatus.cameBackAs', { device: h.cameBackAs })}` : counts;
}
