import { describe, expect, it } from 'vitest';
import { consoleAnswers } from '../test/contracts';
import { batteryGauge, fdsChannel, lineSilent, parseCells, signalBars, silentAfterMs, type CellReading } from './cells';

const cell = (patch: Partial<CellReading>): CellReading => ({
  channel: 1,
  level: 15,
  usbPower: false,
  charging: false,
  rssi: -60,
  msAgo: 0,
  ...patch,
});

describe('cells', () => {
  it.each([
    // level, usb, charging → tone
    [15, false, false, 'ok'],
    [10, false, false, 'ok'],
    [6, false, false, 'ok'],
    [5, false, false, 'low'],
    [3, false, false, 'low'],
    [2, false, false, 'critical'],
    [0, false, false, 'critical'],
    [1, true, true, 'ok'],
    [2, true, false, 'ok'],
    [2, false, true, 'critical'],
    // Out of the field's range: held to it.
    [-3, false, false, 'critical'],
    [40, false, false, 'ok'],
  ] as const)('battery level %i usb %s charging %s reads %s', (level, usbPower, charging, tone) => {
    const g = batteryGauge(cell({ level, usbPower, charging }));
    expect(g.tone).toBe(tone);
    expect(g.fill).toBeGreaterThanOrEqual(0);
    expect(g.fill).toBeLessThanOrEqual(1);
    expect([g.usbPower, g.charging]).toEqual([usbPower, charging]);
  });

  it('fills the gauge in proportion to the 0–15 scale', () => {
    expect([0, 5, 15].map((level) => batteryGauge(cell({ level })).fill)).toEqual([0, 1 / 3, 1]);
  });

  it.each([
    [-40, 4, 'ok'],
    [-65, 4, 'ok'],
    [-66, 3, 'ok'],
    [-75, 3, 'ok'],
    [-80, 2, 'ok'],
    [-85, 2, 'ok'],
    [-91, 1, 'low'],
    [-95, 1, 'low'],
    [-96, 0, 'critical'],
    [-128, 0, 'critical'],
  ] as const)('a signal of %i dBm is %i bars (%s)', (rssi, bars, tone) => {
    expect(signalBars(rssi)).toEqual({ bars, tone, rssi });
  });

  it('shows no bars without a radio reading', () => {
    expect(signalBars(0)).toBeNull();
    expect(signalBars(12)).toBeNull();
    expect(signalBars(Number.NaN)).toBeNull();
  });

  const min = 60_000;
  it.each([
    ['live, an impulse a minute ago', true, 30 * min, 30 * min, 1 * min, false],
    ['live, only a fresh reading', true, 30 * min, 2 * min, null, false],
    ['live, nothing for the threshold', true, 30 * min, silentAfterMs, silentAfterMs, true],
    ['live, never heard of since the port opened long ago', true, 30 * min, null, null, true],
    ['live, opened just now: not yet judged', true, 1 * min, null, 40 * min, false],
    ['live, one minute short of it', true, 30 * min, silentAfterMs - min, null, false],
    ['device not live', false, 30 * min, 30 * min, 30 * min, false],
    ['nothing known at all', true, null, null, null, false],
  ])('%s → silent %s', (_name, deviceLive, openMsAgo, readingMsAgo, impulseMsAgo, silent) => {
    expect(lineSilent({ deviceLive, openMsAgo, readingMsAgo, impulseMsAgo })).toBe(silent);
  });

  it.each([
    ['3', 3],
    [' 12 ', 12],
    ['255', 255],
    ['0', null],
    ['256', null],
    ['A', null],
    ['c1', null],
    ['1.5', null],
    ['', null],
  ] as const)('source %j is channel %s', (source, channel) => {
    expect(fdsChannel(source)).toBe(channel);
  });

  it('reads the shared sample answer and leaves out a malformed reading', () => {
    const health = consoleAnswers.device_health as { cells: unknown[] };
    expect(parseCells(health.cells)).toEqual([
      { channel: 1, level: 13, usbPower: false, charging: false, rssi: -58, msAgo: 1500 },
      { channel: 3, level: 4, usbPower: true, charging: true, rssi: -91, msAgo: 720000 },
    ]);
    expect(parseCells([{ channel: 2, level: '4', rssi: -50, msAgo: 1 }, null, ...health.cells])).toHaveLength(2);
    expect(parseCells(undefined)).toEqual([]);
  });
});
