// The window's own record of test impulses. The event log cannot say which passages were tests, so the
// window keeps the bus triggers' pulses it saw, by time and line, and the passages log looks them up.
import type { PulseMessage } from './messages';
import { prefKeys, readStored, writeText } from './prefs';

/** The RSSI text the back end gives the pulse of a bus trigger (a device's pulse has another). */
export const triggerRssi = '95';

export const isTriggerPulse = (p: Pick<PulseMessage, 'RSSI'>): boolean => p.RSSI === triggerRssi;

export interface TestPulse {
  timeTicks: number;
  node: string;
}

/** The newest this many are kept: a day's tests, well within web storage. */
export const testPulsesKept = 200;

const keyOf = (p: { timeTicks?: unknown; node?: unknown }) => `${String(p.timeTicks)}|${String(p.node)}`;

function readList(storage: Storage): TestPulse[] {
  const text = readStored(storage, prefKeys.testPulses);
  if (text === null) return [];
  try {
    const list: unknown = JSON.parse(text);
    if (!Array.isArray(list)) return [];
    return list.filter(
      (p): p is TestPulse =>
        typeof p === 'object' && p !== null && typeof p.timeTicks === 'number' && typeof p.node === 'string',
    );
  } catch {
    return [];
  }
}

export class TestPulseRecord {
  private list: TestPulse[];
  private keys: Set<string>;

  constructor(private readonly storage: Storage) {
    this.list = readList(storage);
    this.keys = new Set(this.list.map(keyOf));
  }

  add(p: TestPulse): void {
    if (this.keys.has(keyOf(p))) return;
    this.list = [...this.list, { timeTicks: p.timeTicks, node: p.node }].slice(-testPulsesKept);
    this.keys = new Set(this.list.map(keyOf));
    writeText(this.storage, prefKeys.testPulses, JSON.stringify(this.list));
  }

  /** Whether a passage (an event log row, any member types) is a recorded test. */
  has = (row: { timeTicks?: unknown; node?: unknown }): boolean => this.keys.has(keyOf(row));
}
