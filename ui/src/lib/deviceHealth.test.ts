import { describe, expect, it } from 'vitest';
import { describeHealth, judgeHealth, parseDeviceHealth, type DeviceHealth } from './deviceHealth';

const running = (patch: Partial<DeviceHealth>): DeviceHealth => ({
  state: 'connected',
  path: '/dev/ttyACM0',
  cameBackAs: null,
  lastBytesMsAgo: null,
  openMsAgo: 300,
  frames: 0,
  pulses: 0,
  lastError: null,
  cells: [],
  ...patch,
});

describe('device health', () => {
  it.each([
    ['no answer yet', null, null, false, 'off', 'off'],
    ['stopped on purpose', running({ state: 'stopped', path: null, openMsAgo: null }), null, false, 'off', 'off'],
    [
      'start failed',
      running({ state: 'stopped', openMsAgo: null, lastError: 'Serial open error' }),
      null,
      false,
      'error',
      'failed',
    ],
    ['just opened, nothing yet', running({}), 1000, false, 'ok', 'waiting'],
    ['open and quiet past the tick', running({ openMsAgo: 2600 }), 1000, false, 'warn', 'silent'],
    ['open and quiet, no ticks expected', running({ openMsAgo: 600_000 }), null, false, 'ok', 'waiting'],
    ['bytes just now', running({ lastBytesMsAgo: 40 }), 100, false, 'ok', 'live'],
    ['last tick within the period and margin', running({ lastBytesMsAgo: 2400 }), 1000, false, 'ok', 'quiet'],
    ['ticks stopped', running({ lastBytesMsAgo: 1700 }), 100, false, 'warn', 'silent'],
    ['a text device quiet for minutes', running({ lastBytesMsAgo: 300_000 }), null, false, 'ok', 'quiet'],
    ['a one-minute tick is not late at 61 s', running({ lastBytesMsAgo: 61_000 }), 60_000, false, 'ok', 'quiet'],
    [
      'outage',
      running({ state: 'reconnecting', openMsAgo: null, lastError: 'End of file' }),
      1000,
      false,
      'warn',
      'reconnecting',
    ],
    ['back end not answering', running({ lastBytesMsAgo: 10 }), 1000, true, 'warn', 'unknown'],
  ] as const)('%s', (_name, health, tick, unknown, level, key) => {
    const h = judgeHealth(health, tick, unknown);
    expect([h.level, h.key]).toEqual([level, key]);
  });

  it('carries the reason of an outage or a failed start', () => {
    expect(judgeHealth(running({ state: 'reconnecting', lastError: 'Input/output error' }), null).error).toBe(
      'Input/output error',
    );
    expect(judgeHealth(running({ state: 'stopped', lastError: 'busy' }), null).error).toBe('busy');
  });

  it('says under which device a re-enumerated adapter came back, and only while running', () => {
    const t = (key: string, v?: Record<string, unknown>) => `${key}${v ? JSON.stringify(v) : ''}`;
    const line = (health: DeviceHealth) => describeHealth(judgeHealth(health, null), t, String, '1 s');
    expect(line(running({ lastBytesMsAgo: 10, cameBackAs: '/dev/ttyUSB1' }))).toContain(
      'deviceHealth.cameBackAs{"device":"/dev/ttyUSB1"}',
    );
    expect(line(running({ lastBytesMsAgo: 10 }))).not.toContain('cameBackAs');
    expect(line(running({ state: 'stopped', openMsAgo: null, cameBackAs: '/dev/ttyUSB1' }))).not.toContain(
      'cameBackAs',
    );
  });

  it('reads an answer and refuses anything else', () => {
    const answer = {
      state: 'reconnecting',
      path: '/dev/pts/4',
      cameBackAs: '/dev/pts/7',
      lastBytesMsAgo: 12,
      openMsAgo: null,
      frames: 3,
      pulses: 1,
      lastError: 'End of file',
    } as const;
    expect(parseDeviceHealth(answer)).toEqual(running(answer));
    for (const bad of [null, 'connected', {}, { state: 'running' }]) expect(parseDeviceHealth(bad)).toBeNull();
  });
});
