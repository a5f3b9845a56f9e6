// The rider on course as Equipe's output messages describe it, with the local clock between them.
import { applyOutput, emptyRider, RunningClock, tickRecord, type RiderRecord } from '../../lib/riderRecord';
import { Store } from '../../lib/store';

export interface RiderState {
  rider: RiderRecord;
}

export class RiderModel {
  readonly store = new Store<RiderState>({ rider: emptyRider });
  private readonly clock = new RunningClock((e) => this.store.set((s) => ({ rider: tickRecord(s.rider, e) })));

  applyOutput(payload: Record<string, unknown>): void {
    const { record, clock } = applyOutput(this.store.get().rider, payload);
    this.store.set({ rider: record });
    this.clock.apply(clock);
  }

  /** Stops the local clock; the record keeps the last time shown. */
  stopClock(): void {
    this.clock.stop();
  }
}
