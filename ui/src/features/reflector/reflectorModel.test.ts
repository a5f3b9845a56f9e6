import { describe, expect, it } from 'vitest';
import type { CellReading } from '../../lib/cells';
import type { DeviceHealth } from '../../lib/deviceHealth';
import { defaultMapping, type MappingEntry } from '../../lib/lines';
import { Store } from '../../lib/store';
import { ReflectorModel } from './reflectorModel';

const min = 60_000;

const health = (patch: Partial<DeviceHealth> = {}): DeviceHealth => ({
  state: 'connected',
  path: '/dev/ttyACM0',
  cameBackAs: null,
  lastBytesMsAgo: 100,
  openMsAgo: 30 * min,
  frames: 10,
  pulses: 2,
  lastError: null,
  cells: [],
  ...patch,
});

const reading = (channel: number, patch: Partial<CellReading> = {}): CellReading => ({
  channel,
  level: 13,
  usbPower: false,
  charging: false,
  rssi: -60,
  msAgo: 1000,
  ...patch,
});

function setUp(mapping: readonly MappingEntry[] = defaultMapping) {
  let now = 1_000_000;
  const healthStore = new Store<{ deviceHealth: DeviceHealth | null }>({ deviceHealth: null });
  const mappingStore = new Store<{ mapping: readonly MappingEntry[] }>({ mapping });
  const m = new ReflectorModel({ mapping: mappingStore, health: healthStore, now: () => now });
  return {
    m,
    glance: () => m.store.get().glance,
    answer: (h: DeviceHealth | null) => healthStore.set({ deviceHealth: h }),
    remap: (next: readonly MappingEntry[]) => mappingStore.set({ mapping: next }),
    later: (ms: number) => (now += ms),
  };
}

describe('the reflector rows’ cells', () => {
  it('shows each channel row its own cell, a dash where none read, nothing for other sources', () => {
    const r = setUp([
      { source: '1', mapped: 'A' },
      { source: '3', mapped: '1' },
      { source: 'C0', mapped: '2' },
    ]);
    r.answer(health({ cells: [reading(1, { level: 4, rssi: -91 }), reading(5)] }));
    const g = r.glance();
    expect(g.L1_A).toMatchObject({ channel: 1, gauge: { level: 4, tone: 'low' }, bars: { bars: 1, tone: 'low' } });
    expect(g.L3_E1).toMatchObject({ channel: 3, gauge: null, bars: null });
    expect(g.L4_E2).toMatchObject({ channel: null, gauge: null, bars: null });

    // The battery falls: the next answer turns the gauge red.
    r.answer(health({ cells: [reading(1, { level: 2 })] }));
    expect(r.glance().L1_A.gauge?.tone).toBe('critical');

    // A new mapping moves the cell with its source.
    r.remap([{ source: '1', mapped: '3' }]);
    expect(r.glance().L5_E3.channel).toBe(1);
    expect(r.glance().L1_A.channel).toBeNull();
  });

  it('keeps the store as it is while the answers bring nothing new', () => {
    const r = setUp();
    r.answer(health({ cells: [reading(1)] }));
    const before = r.m.store.get();
    r.answer(health({ cells: [reading(1, { msAgo: 1500 })], lastBytesMsAgo: 20 }));
    expect(r.m.store.get()).toBe(before);
  });

  it('marks a line quiet for long on a live device; a device impulse clears it, a test impulse does not', () => {
    const r = setUp([{ source: '3', mapped: '1' }]);
    r.answer(health({ openMsAgo: 30 * min, cells: [reading(3, { msAgo: 12 * min })] }));
    expect(r.glance().L3_E1.silent).toBe(true);

    r.m.lightLamp({ timeTicks: 1, node: '1', RSSI: '95' }, 'utc', true);
    expect(r.glance().L3_E1.silent).toBe(true);

    r.m.lightLamp({ timeTicks: 2, node: '1', RSSI: '79' }, 'utc');
    expect(r.glance().L3_E1.silent).toBe(false);
    r.later(10 * min);
    r.answer(health({ openMsAgo: 40 * min, cells: [reading(3, { msAgo: 22 * min })] }));
    expect(r.glance().L3_E1.silent).toBe(true);

    // Lost or stopped, the device is not said to be quiet: the outage is another sign's business.
    r.answer(health({ state: 'reconnecting', openMsAgo: null, cells: [reading(3, { msAgo: 22 * min })] }));
    expect(r.glance().L3_E1.silent).toBe(false);
    r.answer(null);
    expect(r.glance().L3_E1.silent).toBe(false);
  });
});
