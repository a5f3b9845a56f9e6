// The reflector's lamps: a pulse lights its line's lamp, which goes dark 150 ms after the last pulse.
import { lineForNode, normaliseNode, timingLines, type LineId } from '../../lib/lines';
import type { PulseMessage } from '../../lib/messages';
import { formatPulseTime, type Zone } from '../../lib/pulseZone';
import { Store } from '../../lib/store';

export interface Lamp {
  ts?: string;
  led: boolean;
  src?: string;
  mapped?: string;
}

export interface ReflectorState {
  lamps: Record<LineId, Lamp>;
}

const darkLamps = () => Object.fromEntries(timingLines.map((l) => [l.id, { led: false }])) as Record<LineId, Lamp>;

export class ReflectorModel {
  readonly store = new Store<ReflectorState>({ lamps: darkLamps() });
  private readonly darkTimers = new Map<LineId, ReturnType<typeof setTimeout>>();

  /** Lights the pulse's lamp with its time of day written in `zone`; a node outside the lines lights nothing. */
  lightLamp(p: PulseMessage, zone: Zone): void {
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
      }, 150),
    );
  }

  private setLamp(line: LineId, lamp: Lamp): void {
    this.store.set((s) => ({ lamps: { ...s.lamps, [line]: lamp } }));
  }
}
