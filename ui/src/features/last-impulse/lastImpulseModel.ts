// The last impulse off the bus, for the block that holds it large: its line, its time and when it came.
import { normaliseNode } from '../../lib/lines';
import type { PulseMessage } from '../../lib/messages';
import { formatPulseTime, type Zone } from '../../lib/pulseZone';
import { Store } from '../../lib/store';

/** How long the last impulse stays large; it stays after, smaller. */
export const heldMs = 8000;

export interface LastImpulse {
  node: string;
  time: string;
  /** Arrival on this computer's clock: the age counts from it, not from the device's time. */
  atMs: number;
  /** A bus trigger's, not the device's. */
  test: boolean;
  /** Moves on with every impulse, so the same line and time twice still reads as new. */
  seq: number;
}

export interface LastImpulseState {
  last: LastImpulse | null;
}

/** The age as the block writes it: seconds for the first minute, then minutes, then hours. */
export function ageParts(ms: number): { key: 'seconds' | 'minutes' | 'hours'; n: number } {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return { key: 'seconds', n: s };
  if (s < 3600) return { key: 'minutes', n: Math.floor(s / 60) };
  return { key: 'hours', n: Math.floor(s / 3600) };
}

export class LastImpulseModel {
  readonly store = new Store<LastImpulseState>({ last: null });
  private readonly now: () => number;

  constructor(deps: { now?: () => number } = {}) {
    this.now = deps.now ?? Date.now;
  }

  show(p: PulseMessage, zone: Zone, test: boolean): void {
    const seq = (this.store.get().last?.seq ?? 0) + 1;
    this.store.set({
      last: { node: normaliseNode(p.node), time: formatPulseTime(p.timeTicks, zone), atMs: this.now(), test, seq },
    });
  }
}
