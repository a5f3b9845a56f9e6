// The reflector's lines: a pulse lights its line's lamp, which stays lit long enough to be seen from a
// distance; each row whose source is an FDS channel shows that cell's battery and signal, and a line
// quiet for long on a live device is marked.
import { batteryGauge, fdsChannel, lineSilent, signalBars, type BatteryGauge, type SignalBars } from '../../lib/cells';
import type { DeviceHealth } from '../../lib/deviceHealth';
import {
  lineForNode,
  normaliseNode,
  reflectorRows,
  timingLines,
  type LineId,
  type MappingEntry,
} from '../../lib/lines';
import type { PulseMessage } from '../../lib/messages';
import { formatPulseTime, type Zone } from '../../lib/pulseZone';
import { Store, type ReadableStore } from '../../lib/store';

/** How long a lamp stays lit after its line's last pulse: long enough to catch with a glance. */
export const lampLitMs = 600;

export interface Lamp {
  ts?: string;
  led: boolean;
  src?: string;
  mapped?: string;
}

/** What a row shows of its line's cell. */
export interface RowGlance {
  /** The FDS channel the row's source names; null for any other source (no cell to show). */
  channel: number | null;
  /** Null while no reading came from that channel. */
  gauge: BatteryGauge | null;
  bars: SignalBars | null;
  silent: boolean;
}

export interface ReflectorState {
  lamps: Record<LineId, Lamp>;
  glance: Record<LineId, RowGlance>;
}

const perLine = <T>(make: () => T) => Object.fromEntries(timingLines.map((l) => [l.id, make()])) as Record<LineId, T>;

const emptyGlance = (): RowGlance => ({ channel: null, gauge: null, bars: null, silent: false });

const sameGlance = (a: RowGlance, b: RowGlance) => JSON.stringify(a) === JSON.stringify(b);

export class ReflectorModel {
  readonly store = new Store<ReflectorState>({ lamps: perLine(() => ({ led: false })), glance: perLine(emptyGlance) });
  private readonly darkTimers = new Map<LineId, ReturnType<typeof setTimeout>>();
  /** When the device's last impulse on each line arrived, on this computer's clock. */
  private readonly impulseAt = new Map<LineId, number>();
  private readonly mapping: ReadableStore<{ mapping: readonly MappingEntry[] }>;
  private readonly health: ReadableStore<{ deviceHealth: DeviceHealth | null }>;
  private readonly now: () => number;

  constructor(deps: {
    mapping: ReadableStore<{ mapping: readonly MappingEntry[] }>;
    health: ReadableStore<{ deviceHealth: DeviceHealth | null }>;
    now?: () => number;
  }) {
    this.mapping = deps.mapping;
    this.health = deps.health;
    this.now = deps.now ?? Date.now;
    // Health answers come twice a second: they carry the cells and move the quiet lines on.
    this.health.subscribe(() => this.refresh());
    this.mapping.subscribe(() => this.refresh());
  }

  /**
   * Lights the pulse's lamp with its time of day written in `zone`; a node outside the lines lights
   * nothing. A test pulse lights it too, but says nothing of the cell: it does not end a quiet spell.
   */
  lightLamp(p: PulseMessage, zone: Zone, test = false): void {
    const line = lineForNode(p.node);
    if (!line) return;
    const n = normaliseNode(p.node);
    const ts = formatPulseTime(p.timeTicks, zone);
    const pending = this.darkTimers.get(line);
    if (pending !== undefined) clearTimeout(pending);
    this.setLamp(line, { ts, led: true, src: n, mapped: n });
    this.darkTimers.set(
      line,
      setTimeout(() => {
        this.darkTimers.delete(line);
        this.setLamp(line, { ...this.store.get().lamps[line], led: false });
      }, lampLitMs),
    );
    if (!test) {
      this.impulseAt.set(line, this.now());
      this.refresh();
    }
  }

  /** Works out every row's cell and quiet mark again; the store changes only where a row's did. */
  refresh(): void {
    const health = this.health.get().deviceHealth;
    const cells = health?.cells ?? [];
    const now = this.now();
    const old = this.store.get().glance;
    const next = perLine(emptyGlance);
    for (const row of reflectorRows(this.mapping.get().mapping)) {
      const channel = fdsChannel(row.entry.source);
      const reading = channel === null ? undefined : cells.find((c) => c.channel === channel);
      const at = this.impulseAt.get(row.id);
      next[row.id] = {
        channel,
        gauge: reading ? batteryGauge(reading) : null,
        bars: reading ? signalBars(reading.rssi) : null,
        silent: lineSilent({
          deviceLive: health?.state === 'connected',
          openMsAgo: health?.openMsAgo ?? null,
          readingMsAgo: reading?.msAgo ?? null,
          impulseMsAgo: at === undefined ? null : now - at,
        }),
      };
    }
    let changed = false;
    for (const l of timingLines) {
      if (sameGlance(old[l.id], next[l.id])) next[l.id] = old[l.id];
      else changed = true;
    }
    if (changed) this.store.set({ glance: next });
  }

  private setLamp(line: LineId, lamp: Lamp): void {
    this.store.set((s) => ({ lamps: { ...s.lamps, [line]: lamp } }));
  }
}
